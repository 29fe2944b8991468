#pragma once

namespace murmurelle {

// Whether the desktop starts this program when the user logs in. `requiresApproval`: registered, but
// the desktop waits for the user to allow it (some desktops ask; the autostart folder never does).
enum class LoginItemStatus { enabled, notRegistered, requiresApproval };

// The login item of this program. Main thread; every call is synchronous. A failed call changes
// nothing and answers false.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};

}  // namespace murmurelle
