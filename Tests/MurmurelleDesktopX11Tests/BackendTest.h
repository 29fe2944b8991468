#pragma once

// What every test of the X11 backend on the headless session opens with: the session and its hosts,
// what the tests drive them with, the names they use, and the skip when no session could start.

#include "DesktopSession.h"

#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>

namespace murmurelle {

using namespace std::chrono_literals;
using testing::DesktopSession;
using testing::eventually;
using testing::HostField;
using testing::HostToolkit;
using testing::ScopedHost;

// The shared session ends with the test program, once, whichever files it is built from.
class SessionEnder : public ::testing::Environment {
public:
    void TearDown() override { DesktopSession::endShared(); }
};
inline const auto* const sessionEnder = ::testing::AddGlobalTestEnvironment(new SessionEnder);

}  // namespace murmurelle

#define REQUIRE_SESSION()                                                        \
    do {                                                                         \
        if (!::murmurelle::DesktopSession::shared().skipReason().empty())        \
            GTEST_SKIP() << ::murmurelle::DesktopSession::shared().skipReason(); \
    } while (0)
