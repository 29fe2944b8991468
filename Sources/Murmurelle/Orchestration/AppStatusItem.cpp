#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"

namespace murmurelle {

namespace {

// The ghost's look stays this long after it left the screen, so that the icon does not flicker
// between two suggestions.
constexpr auto murmureHold = std::chrono::milliseconds(450);

// Virtual key codes of the hotkeys' letters.
constexpr std::int64_t keyS = 1;
constexpr std::int64_t keyE = 14;
// Every flag that does not tell the key's side or the device: the hotkeys want exactly their three.
constexpr std::uint64_t deviceIndependentFlags = 0xFFFF0000;
constexpr std::uint64_t hotkeyModifiers = keyflag::control | keyflag::option | keyflag::command;

}  // namespace

void MurmurelleAppDelegate::refreshLivingIcon() {
    const MonotonicTime now = parts_.clock.monotonicNow();
    IconState state = IconState::coulisse;
    if (!store_.enabled.get()) {
        state = IconState::disabled;
    } else if (iconTextFieldFocused_ && iconCapturingNow_) {
        state = IconState::capturing;
    } else if (overlay_ && overlay_->isVisible()) {
        murmureHoldUntil_ = now + murmureHold;
        state = IconState::murmure;
    } else if (murmureHoldUntil_ && *murmureHoldUntil_ > now) {
        state = IconState::murmure;
    } else if (iconTextFieldFocused_ && predictor_.isModelReady()) {
        state = IconState::listening;
    }
    applyIconState(state);
}

void MurmurelleAppDelegate::applyIconState(IconState state) {
    // Without a status item the state is not recorded, so that the next call tries again.
    if (!statusItem_) return;
    if (currentIconState_ == state) return;
    currentIconState_ = state;
    statusItem_->setIcon(state);
}

void MurmurelleAppDelegate::installGlobalHotkey() {
    if (!parts_.keyMonitor) return;
    hotkeyMonitor_ = parts_.keyMonitor->observeKeyDowns([weak = weak()](const KeyEvent& event) {
        if ((event.flags & deviceIndependentFlags) != hotkeyModifiers) return;
        if (event.keyCode != keyS && event.keyCode != keyE) return;
        auto self = weak.lock();
        if (!self) return;
        const bool toggle = event.keyCode == keyS;
        self->main_.post([weak, toggle] {
            auto self = weak.lock();
            if (!self) return;
            if (toggle) {
                self->toggleEnabled();
            } else {
                self->disableEnrichmentNow();
            }
        });
    });
}

}  // namespace murmurelle
