#pragma once

#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// The per-field state of the application object that other behaviours leave, for tests that start
// from a given state (a ghost partly accepted, say) and read what came of it: static readers, or an
// accessor over one object.
struct AppTestAccess {
    static void dismissText(MurmurelleAppDelegate& app, std::string text) { app.ghost_.dismissText(std::move(text)); }
    static const std::optional<std::string>& dismissedForText(const MurmurelleAppDelegate& app) {
        return app.ghost_.dismissedForText_;
    }
    static const AXSnapshot& lastSnapshot(const MurmurelleAppDelegate& app) { return app.lastSnapshot_; }
    static bool textFieldFocused(MurmurelleAppDelegate& app) { return app.statusItem().textFieldFocused(); }
    static const std::string& partialAcceptedSoFar(const MurmurelleAppDelegate& app) {
        return app.ghost_.partial_.soFar;
    }
    explicit AppTestAccess(MurmurelleAppDelegate& app) : app(app) {}
    std::string& partialRemainder() { return app.ghost_.partial_.remainder; }
    std::string& partialAcceptedSoFar() { return app.ghost_.partial_.soFar; }
    std::string& partialAcceptedAtPrefix() { return app.ghost_.partial_.atPrefix; }
    std::optional<std::string>& partialAcceptedAtBundleID() { return app.ghost_.partial_.atBundleID; }
    const std::string& ghostAnchorFull() const { return app.ghost_.ghostAnchorFull_.text(); }
    void setGhostAnchorFull(std::string full) { app.ghost_.ghostAnchorFull_.set(std::move(full)); }
    bool ghostRefillInFlight() const { return app.ghost_.ghostRefillInFlight_; }
    std::optional<std::string>& dismissedForText() { return app.ghost_.dismissedForText_; }
    std::optional<std::string>& lastEnrichedVisible() { return app.screenContext_.visible_; }
    std::string& cachedEnrichmentPrefix() { return app.screenContext_.prefix_; }
    std::optional<std::string>& lastEnrichedBundleID() { return app.screenContext_.bundleID_; }
    void iconTextFieldFocused(bool focused) { app.statusItem().noteTextFieldFocused(focused); }
    void iconCapturingNow(bool capturing) { app.statusItem().noteCapturing(capturing); }
    MurmurelleAppDelegate& app;
};

}  // namespace murmurelle
