#pragma once

#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// The per-field state of the application object that other behaviours leave, for tests that start
// from a given state (a ghost partly accepted, say) and read what came of it: static readers, or an
// accessor over one object.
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
    explicit AppTestAccess(MurmurelleAppDelegate& app) : app(app) {}
    std::string& partialRemainder() { return app.partialRemainder_; }
    std::string& partialAcceptedSoFar() { return app.partialAcceptedSoFar_; }
    std::string& partialAcceptedAtPrefix() { return app.partialAcceptedAtPrefix_; }
    std::optional<std::string>& partialAcceptedAtBundleID() { return app.partialAcceptedAtBundleID_; }
    std::string& ghostAnchorFull() { return app.ghostAnchorFull_; }
    bool ghostRefillInFlight() const { return app.ghostRefillInFlight_; }
    std::optional<std::string>& dismissedForText() { return app.dismissedForText_; }
    std::optional<std::string>& lastEnrichedVisible() { return app.lastEnrichedVisible_; }
    std::string& cachedEnrichmentPrefix() { return app.cachedEnrichmentPrefix_; }
    std::optional<std::string>& lastEnrichedBundleID() { return app.lastEnrichedBundleID_; }
    bool& iconTextFieldFocused() { return app.iconTextFieldFocused_; }
    bool& iconCapturingNow() { return app.iconCapturingNow_; }
    MurmurelleAppDelegate& app;
};

}  // namespace murmurelle
