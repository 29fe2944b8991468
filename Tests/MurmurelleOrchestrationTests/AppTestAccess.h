#pragma once

#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// What the tests set and read of the application object's per-field state, which the key commands
// and the pass otherwise own.
struct AppTestAccess {
    static void dismissText(MurmurelleAppDelegate& app, std::string text) { app.dismissedForText_ = std::move(text); }
    static const std::optional<std::string>& dismissedForText(const MurmurelleAppDelegate& app) {
        return app.dismissedForText_;
    }
    static bool textFieldFocused(const MurmurelleAppDelegate& app) { return app.iconTextFieldFocused_; }
    static bool capturingNow(const MurmurelleAppDelegate& app) { return app.iconCapturingNow_; }
    static const std::string& partialAcceptedSoFar(const MurmurelleAppDelegate& app) {
        return app.partialAcceptedSoFar_;
    }
};

}  // namespace murmurelle
