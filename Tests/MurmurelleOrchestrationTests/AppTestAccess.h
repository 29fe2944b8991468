#pragma once

#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// The per-field state of the application object that other behaviours leave, for tests that start
// from a given state (a ghost partly accepted, say) and read what came of it.
struct AppTestAccess {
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
