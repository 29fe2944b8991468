#pragma once

// Which process owns the window the window manager calls active (EWMH _NET_ACTIVE_WINDOW), kept
// current from the root window's property changes. Not for use outside this folder.

#include "MurmurellePlatform/DesktopIds.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace murmurelle::x11 {

class ActiveWindowOwner {
public:
    // Nothing when no X server answers.
    static std::unique_ptr<ActiveWindowOwner> open();
    ~ActiveWindowOwner();

    struct Changes {
        bool activeWindow = false;  // another window, or another process, is active
        // The user pressed a key or a button (a scroll wheel's notch is one), or the active window moved
        // or changed size: what stood where on the screen may stand elsewhere now.
        bool screenMayHaveMoved = false;
    };
    // Reads the events that arrived since the last call. One thread at a time; the two answers below may
    // be read from any thread meanwhile.
    Changes refresh();
    // The connection's socket, to wait on: once it has input, refresh() has something to read.
    int connectionNumber() const;
    // Whether a window manager says which window is active at all (without one, nothing can be told).
    bool known() const { return known_; }
    // The active window's process; nothing when no window is active or it names no process.
    std::optional<ProcessId> pid() const {
        const auto pid = pid_.load();
        return pid < 0 ? std::nullopt : std::optional<ProcessId>(ProcessId(pid));
    }

private:
    struct Connection;
    explicit ActiveWindowOwner(std::unique_ptr<Connection> connection);
    void read();

    std::unique_ptr<Connection> connection_;
    std::atomic<bool> known_{false};
    unsigned long window_ = 0;           // the refreshing thread's
    std::atomic<std::int64_t> pid_{-1};  // -1: none
};

}  // namespace murmurelle::x11
