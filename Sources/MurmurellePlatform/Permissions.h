#pragma once

namespace murmurelle {

// The state of a permission the user grants in the desktop's settings; `unknown` when the user was
// never asked (or the system will not say).
enum class PermissionState { granted, denied, unknown };

// The permission checks that belong to no other service. Screen Recording is asked of WindowCapture
// (preflightAccess, requestAccess) and Accessibility of AccessibilityBackend (isProcessTrusted), where
// the calls they guard live. Any thread; answers are read at every call, never cached.
class Permissions {
public:
    virtual ~Permissions() = default;
    // Whether this process may watch the keyboard (the key tap and the global key monitor need it).
    virtual PermissionState inputMonitoring() = 0;
    // Whether this process may record the screen: the same answer as WindowCapture::preflightAccess,
    // for the windows that show the state without holding a capture service.
    virtual bool screenRecording() = 0;
};

}  // namespace murmurelle
