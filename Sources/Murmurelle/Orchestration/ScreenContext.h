#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Stores/AllowlistRule.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

class PreferencesStore;

// The context the suggestions are asked with: what the enricher read of the application in front
// (its prefix and the recognised screen text), kept per application and window title, and the capture
// switch and recognition languages as the settings give them. Main thread only.
class ScreenContext {
public:
    ScreenContext(Executor& main, const Clock& clock, PreferencesStore& store, ScreenContextControl& enricher);
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;

    // At launch: the capture switch and languages from the settings, and the permission asked for
    // when capture is on without it.
    void start();

    // The application in front at each pass, also when the pass stands down for it.
    void noteFrontmost(const std::optional<std::string>& bundleID);
    // Reads the context again when the application or its window's title changed.
    void refreshIfNeeded(const AXSnapshot& snapshot, const std::string& bundleID, AllowlistMode mode);
    // Forgets what was read, so that the next pass reads it again; a read on its way is dropped.
    void reset();
    // The same, and the recognised screen text of every application goes too.
    void dropScreenText();

    void applyCaptureToggle(bool on, bool requestPermissionIfNeeded);
    void applyOCRLangsIfNeeded();

    // The prompt's context prefix, empty until a read answered.
    const std::string& prefix() const { return prefix_; }
    // The recognised text of the window in front, when a read brought one.
    const std::optional<std::string>& visible() const { return visible_; }
    // The enricher itself, for what it answers beside the context: the capture state and permission,
    // the caret it locates, and the calibration of the ghost's font.
    ScreenContextControl& enricher() { return enricher_; }

private:
    void takeRead(std::uint64_t read, std::string prefix, std::optional<std::string> visible);
    void applyCaptureSetting();
    void askCapturePermission();
    void forgetScreenText();
    void setCapture(bool on);

    Executor& main_;
    const Clock& clock_;
    PreferencesStore& store_;
    ScreenContextControl& enricher_;
    std::optional<std::string> frontNoted_;  // the last application in front the enricher was told of
    std::optional<std::string> bundleID_;
    std::optional<std::string> windowTitle_;
    MonotonicTime readAt_{};
    // Counts the reads asked for: only the answer to the newest one is kept.
    std::uint64_t read_ = 0;
    std::string prefix_;
    std::optional<std::string> visible_;
    std::vector<std::string> ocrLanguagesApplied_;
    ThreadChecker thread_;
    WeakPtrFactory<ScreenContext> weakFactory_{this};
};

}  // namespace murmurelle
