#pragma once

#include "MurmurelleBase/Text.h"

#include <string>
#include <string_view>

namespace murmurelle {

// An application identifier as the stores keep and compare it. One read from X11 is raw bytes and may
// not be UTF-8; stored as it came, it would make every later save of the whole file fail. So it is
// repaired as window titles are, on the way in and in every lookup alike.
inline std::string storableBundleID(std::string_view bundleID) {
    return text::validUtf8(bundleID);
}

}  // namespace murmurelle
