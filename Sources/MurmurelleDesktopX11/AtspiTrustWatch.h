#pragma once

// Whether the accessibility bus answers changes when its launcher comes or goes on the session bus,
// or when someone switches it off: the session bus says so. Not for use outside this folder.

#include <atomic>

using GDBusConnection = struct _GDBusConnection;

namespace murmurelle::atspi_backend {

class TrustWatch {
public:
    // Sets `due` at each change, from the thread whose default main context is current when made.
    explicit TrustWatch(std::atomic<bool>& due);
    ~TrustWatch();
    TrustWatch(const TrustWatch&) = delete;
    TrustWatch& operator=(const TrustWatch&) = delete;

private:
    std::atomic<bool>& due_;
    GDBusConnection* session_ = nullptr;
    unsigned owner_ = 0, status_ = 0;
};

}  // namespace murmurelle::atspi_backend
