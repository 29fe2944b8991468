#pragma once

// Qt on the tests' headless X session: one QApplication on Xvfb's display, made once the session is
// up, waits that keep Qt's event loop turning, and screenshots of the session for a person to look at.

#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QRect>

#include <chrono>
#include <functional>
#include <string>

namespace murmurelle::testing {

// The program's QApplication, on the session's display (starting the session first).
QApplication& sessionApplication();

// The home of a user who went through the welcome window once and has a suggestion model (`model`, the
// tests' tiny one): the program then starts without a window of its own taking the focus.
void prepareReturningUser(const char* model);
// The same user, with personalisation on and one sentence in the typing history, so that the ghost for
// "Oui, je te confirme que la " is known: "réunion de jeudi". `forgetHistory` takes the history away.
inline constexpr const char* kMeetingTyped = "Oui, je te confirme que la ";
inline constexpr const char* kMeetingGhost = "réunion de jeudi";
bool prepareUserWhoWroteOfTheMeeting(const char* model);
void forgetHistory(const char* model);

// Turns Qt's event loop until `condition` holds or `limit` passes.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kSessionLimit);
// Turns Qt's event loop for `span`, for what has no event to wait on (nothing must happen).
void pumpFor(std::chrono::milliseconds span);

// The session's screen, or a part of it, as X shows it now.
QImage grabScreen(const QRect& area);
// Writes `image` to the test program's pictures folder; the path written.
std::string savePicture(const QImage& image, const std::string& name);

}  // namespace murmurelle::testing

#define REQUIRE_SESSION()                                                                 \
    do {                                                                                  \
        if (!::murmurelle::testing::DesktopSession::shared().skipReason().empty())        \
            GTEST_SKIP() << ::murmurelle::testing::DesktopSession::shared().skipReason(); \
    } while (0)
