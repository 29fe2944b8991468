/*
 * Connects the status menu and the windows it opens to the application object. Installing the item
 * hands the menu one weakly bound command per entry, and a chosen command runs the method of that
 * name here. The toggles write the preferences store before they act on the change, while the
 * window methods build their window on first use and then show the kept one. The preferences
 * window gets callbacks that lead back into these same methods.
 */
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

void MurmurelleAppDelegate::installStatusItem() {
    // Each command holds the object weakly: the menu may outlive it.
    auto action = [weak = weak()](void (MurmurelleAppDelegate::*member)()) {
        // The check runs at each choice, so a command chosen after the object is gone does
        // nothing.
        return [weak, member] {
            if (auto* self = weak.get()) ((*self).*member)();
        };
    };
    statusItem_.install(StatusItem::Commands{
        .toggleCapture = action(&MurmurelleAppDelegate::toggleCapture),
        .disableEnrichmentNow = action(&MurmurelleAppDelegate::disableEnrichmentNow),
        .openCustomInstructions = action(&MurmurelleAppDelegate::openCustomInstructions),
        .openPreferences = action(&MurmurelleAppDelegate::openPreferences),
        .openOnboarding = action(&MurmurelleAppDelegate::openOnboarding),
        .quit = action(&MurmurelleAppDelegate::quit),
    });
    statusItem_.watchRefusedKeys(keyCommands_.refusedKeys());
    refreshLivingIcon();
}

void MurmurelleAppDelegate::refreshLivingIcon() {
    statusItem_.refreshIcon(ghost_.visible(), predictor_.isModelReady());
}

void MurmurelleAppDelegate::toggleCapture() {
    // Flips what the store holds: capture on gives false, which is stored first and then applied.
    const bool enabled = !parts_.store.captureEnabled.get();
    parts_.store.captureEnabled.set(enabled);
    applyCaptureToggle(enabled, true);
}

void MurmurelleAppDelegate::disableEnrichmentNow() {
    // One way only: with enrichment already off, nothing is dropped and no beep sounds.
    if (!parts_.store.enrichmentEnabled.get()) return;
    parts_.store.enrichmentEnabled.set(false);
    screenContext_.dropScreenText();
    statusItem_.refreshTitles();
    if (parts_.beep) parts_.beep();
}

void MurmurelleAppDelegate::openCustomInstructions() { customInstructions_->show(); }

void MurmurelleAppDelegate::openOnboarding() {
    // The first window built, at launch or here, is the one shown from then on.
    if (!onboarding_) onboarding_ = makeOnboardingWindow();
    onboarding_->show();
}

void MurmurelleAppDelegate::openPreferences() {
    if (!preferences_) {
        auto weak = this->weak();
        // The setup holds the store and the refused keys by reference, so both must outlive the
        // window. Its callbacks stay with the kept window, hence the weak pointer in each.
        preferences_ = parts_.surfaces.makePreferences(PreferencesSetup{
            .store = parts_.store,
            .refusedKeys = keyCommands_.refusedKeys(),
            .hasCapturePermission =
                [weak] {
                    auto* self = weak.get();
                    // With the object gone, the permission reads as missing.
                    return self && self->screenContext_.enricher().hasCapturePermission();
                },
            .forcePermissionPrompt =
                [weak](std::function<void()> done) {
                    auto* self = weak.get();
                    if (!self) return;
                    self->screenContext_.enricher().forcePermissionPrompt([done = std::move(done)] {
                        if (done) done();
                    });
                },
            .onCaptureToggle =
                [weak](bool enabled) {
                    auto* self = weak.get();
                    if (!self) return;
                    // The window passes the wanted value, so it is stored as given, not flipped as
                    // in toggleCapture.
                    self->parts_.store.captureEnabled.set(enabled);
                    self->applyCaptureToggle(enabled, true);
                },
            .onOpenOnboarding =
                [weak] {
                    if (auto* self = weak.get()) self->openOnboarding();
                },
            .onOpenHistoryViewer =
                [weak] {
                    if (auto* self = weak.get()) self->openHistoryViewer();
                },
            .onClearPersonalization =
                [weak] {
                    if (auto* self = weak.get()) self->clearPersonalization();
                },
        });
    }
    preferences_->show();
}

void MurmurelleAppDelegate::openHistoryViewer() {
    // The viewer works on the store's own history, taken by reference.
    if (!historyViewer_) historyViewer_ = parts_.surfaces.makeHistoryViewer(parts_.store.history());
    historyViewer_->show();
}

void MurmurelleAppDelegate::clearPersonalization() { learning_.clearPersonalization(); }

}  // namespace murmurelle
