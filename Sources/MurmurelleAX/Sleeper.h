#pragma once

#include <chrono>

namespace murmurelle {

// The short pauses between synthetic key events, which hosts need to keep up. Tests put one that
// moves virtual time in its place, so the timeline of posted events can be checked exactly.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;

    // Sleeps the calling thread.
    static Sleeper& thread();
};

}  // namespace murmurelle
