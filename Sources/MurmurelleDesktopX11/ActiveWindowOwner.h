#pragma once

// Which process owns the window the window manager calls active (EWMH _NET_ACTIVE_WINDOW), kept
// current from the root window's property changes. Not for use outside this folder.

#include "MurmurellePlatform/DesktopIds.h"

#include <memory>
#include <optional>

namespace murmurelle::x11 {

class ActiveWindowOwner {
public:
    // Nothing when no X server answers.
    static std::unique_ptr<ActiveWindowOwner> open();
    ~ActiveWindowOwner();

    // Reads the property changes that arrived since the last call; true when the active window changed.
    // Not thread-safe: one caller at a time.
    bool refresh();
    // Whether a window manager says which window is active at all (without one, nothing can be told).
    bool known() const { return known_; }
    // The active window's process; nothing when no window is active or it names no process.
    std::optional<ProcessId> pid() const { return pid_; }

private:
    struct Connection;
    explicit ActiveWindowOwner(std::unique_ptr<Connection> connection);
    void read();

    std::unique_ptr<Connection> connection_;
    bool known_ = false;
    unsigned long window_ = 0;
    std::optional<ProcessId> pid_;
};

}  // namespace murmurelle::x11
