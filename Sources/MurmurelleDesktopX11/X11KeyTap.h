#pragma once

#include "MurmurellePlatform/KeyTap.h"

namespace murmurelle {

// Key taps as passive grabs on the root window: X shows a client only the keys it grabbed, so a tap
// sees just its intercepted keys, and holds them only while enabled (an idle tap costs the user
// nothing). Each tap owns an X connection and a thread; a passed key is replayed through XTest with
// the grab lifted for the moment.
class X11KeyTapProvider final : public KeyTapProvider {
public:
    // Whether an X server with XTest answers.
    static bool isAvailable();
    std::unique_ptr<KeyTap> createTap(std::string threadName, KeyTapCallback callback) override;
};

}  // namespace murmurelle
