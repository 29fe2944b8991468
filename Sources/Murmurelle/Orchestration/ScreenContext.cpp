#include "Murmurelle/Orchestration/ScreenContext.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleLog/Log.h"

namespace murmurelle {

namespace {

constexpr auto titleRefreshInterval = std::chrono::seconds(2);

}  // namespace

ScreenContext::ScreenContext(Executor& main, const Clock& clock, PreferencesStore& store,
                             ScreenContextControl& enricher)
    : main_(main), clock_(clock), store_(store), enricher_(enricher) {}

void ScreenContext::start() {
    main_.post(bindWeak(&ScreenContext::applyCaptureSetting, weakFactory_.weakPtr()));
    applyOCRLangsIfNeeded();
    if (store_.captureEnabled.get() && !enricher_.hasCapturePermission()) {
        Log::warn(LogModule::input, "screen_recording_permission_missing");
        main_.post(bindWeak(&ScreenContext::askCapturePermission, weakFactory_.weakPtr()));
    }
}

void ScreenContext::noteFrontmost(const std::optional<std::string>& bundleID) {
    MURMURELLE_CHECK_THREAD(thread_);
    // The pass's stand-downs return before the context is read: a password copied in a password
    // manager would otherwise be read as soon as the user is back in a field. Once per application
    // in front is enough, the reader keeps it until its next read.
    if (!bundleID || bundleID == frontNoted_) return;
    frontNoted_ = bundleID;
    enricher_.noteFrontmost(*bundleID);
}

void ScreenContext::reset() {
    MURMURELLE_CHECK_THREAD(thread_);
    ++read_;
    prefix_.clear();
    visible_.reset();
    bundleID_.reset();
    windowTitle_.reset();
}

void ScreenContext::dropScreenText() {
    reset();
    main_.post(bindWeak(&ScreenContext::forgetScreenText, weakFactory_.weakPtr()));
}

void ScreenContext::refreshIfNeeded(const AXSnapshot& snapshot, const std::string& bundleID, AllowlistMode mode) {
    MURMURELLE_CHECK_THREAD(thread_);
    const bool enrichment = store_.enrichmentEnabled.get() && mode != AllowlistMode::suggestionOnly;
    if (!enrichment) return reset();
    const MonotonicTime now = clock_.monotonicNow();
    const bool sameApp = bundleID_ == bundleID;
    const bool sameTitle = windowTitle_ == snapshot.windowTitle;
    if (sameApp && (sameTitle || now - readAt_ < titleRefreshInterval)) return;

    bundleID_ = bundleID;
    windowTitle_ = snapshot.windowTitle;
    readAt_ = now;
    prefix_.clear();
    visible_.reset();
    const auto read = ++read_;

    // The title changed within the application: what was read off its window is stale.
    if (sameApp) enricher_.invalidate();
    const bool captureAllowed = store_.captureEnabled.get() && mode != AllowlistMode::clipboardOnly;
    enricher_.setCaptureEnabled(captureAllowed, nullptr);
    enricher_.snapshot(snapshot.elementRect, bindWeak(&ScreenContext::takeRead, weakFactory_.weakPtr(), read));
}

void ScreenContext::takeRead(std::uint64_t read, std::string prefix, std::optional<std::string> visible) {
    applyCaptureSetting();
    // A read overtaken by a newer one, or by a reset, speaks of a window that is gone.
    if (read != read_) return;
    prefix_ = std::move(prefix);
    visible_ = std::move(visible);
}

void ScreenContext::applyCaptureSetting() {
    enricher_.setCaptureEnabled(store_.captureEnabled.get(), nullptr);
}
void ScreenContext::askCapturePermission() {
    enricher_.forcePermissionPrompt(nullptr);
}
void ScreenContext::forgetScreenText() {
    enricher_.invalidate();
}
void ScreenContext::setCapture(bool on) {
    enricher_.setCaptureEnabled(on, nullptr);
}

void ScreenContext::applyCaptureToggle(bool on, bool requestPermissionIfNeeded) {
    if (on && requestPermissionIfNeeded && !enricher_.hasCapturePermission()) {
        main_.post(bindWeak(&ScreenContext::askCapturePermission, weakFactory_.weakPtr()));
    }
    main_.post(bindWeak(&ScreenContext::setCapture, weakFactory_.weakPtr(), on));
}

void ScreenContext::applyOCRLangsIfNeeded() {
    auto languages = store_.ocrLanguages();
    if (languages == ocrLanguagesApplied_) return;
    ocrLanguagesApplied_ = languages;
    enricher_.setOCRLanguages(std::move(languages));
}

}  // namespace murmurelle
