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
    static bool textFieldFocused(MurmurelleAppDelegate& app) { return app.statusItem().textFieldFocused(); }
    static const std::string& partialAcceptedSoFar(const MurmurelleAppDelegate& app) {
        return app.partial_.soFar;
    }
    explicit AppTestAccess(MurmurelleAppDelegate& app) : app(app) {}
    std::string& partialRemainder() { return app.partial_.remainder; }
    std::string& partialAcceptedSoFar() { return app.partial_.soFar; }
    std::string& partialAcceptedAtPrefix() { return app.partial_.atPrefix; }
    std::optional<std::string>& partialAcceptedAtBundleID() { return app.partial_.atBundleID; }
    std::string& ghostAnchorFull() { return app.ghostAnchorFull_; }
    bool ghostRefillInFlight() const { return app.ghostRefillInFlight_; }
    std::optional<std::string>& dismissedForText() { return app.dismissedForText_; }
    std::optional<std::string>& lastEnrichedVisible() { return app.screenContext_.visible_; }
    std::string& cachedEnrichmentPrefix() { return app.screenContext_.prefix_; }
    std::optional<std::string>& lastEnrichedBundleID() { return app.screenContext_.bundleID_; }
    void iconTextFieldFocused(bool focused) { app.statusItem().noteTextFieldFocused(focused); }
    void iconCapturingNow(bool capturing) { app.statusItem().noteCapturing(capturing); }
    MurmurelleAppDelegate& app;
};

}  // namespace murmurelle
