#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace murmurelle::testing {

// A desktop keyring of the tests' own: gnome-keyring's Secret Service, with a "login" keyring created
// and unlocked from a test password, on a session bus that starts nothing by itself. The bus is the
// test program's, started at first use and named by the process's DBUS_SESSION_BUS_ADDRESS and
// XDG_RUNTIME_DIR until the program ends (GLib keeps its connection to the first session bus for the
// process); each keyring daemon lives as long as its object. Every process is ended by pid, and dies
// with the test program too.
class PrivateKeyring {
public:
    // `folder`: the bus's socket and runtime folder, for the whole program.
    explicit PrivateKeyring(const std::filesystem::path& folder);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty when the keyring answers; else why not (a program missing, a daemon that did not start).
    const std::string& skipReason() const { return skipReason_; }

    // Locks the login keyring, as a session does after a while or on the user's request.
    bool lock();
    // Ends the keyring daemon; the bus stays, with no Secret Service on it any more.
    void endDaemon();

private:
    bool start(const std::filesystem::path& folder);

    std::string skipReason_;
    pid_t daemon_ = 0;
};

}  // namespace murmurelle::testing
