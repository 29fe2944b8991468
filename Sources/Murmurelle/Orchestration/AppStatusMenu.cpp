#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/KeyEvent.h"

namespace murmurelle {

namespace {

// Where the rows that change stand in the menu.
constexpr std::size_t enabledRow = 0;
constexpr std::size_t enrichmentRow = 2;
constexpr std::size_t captureRow = 3;

std::string enabledTitle(bool on) { return on ? "Activée ✓" : "Désactivée"; }
std::string enrichmentTitle(bool on) { return on ? "Enrichissement contextuel ✓" : "Enrichissement contextuel"; }
std::string captureTitle(bool on) {
    return on ? "  ↳ Inclure capture d'écran ✓" : "  ↳ Inclure capture d'écran";
}

}  // namespace

void MurmurelleAppDelegate::installStatusItem() {
    statusItem_ = parts_.surfaces.makeStatusMenu();
    refreshLivingIcon();

    // Each action holds the object weakly: the menu may outlive it.
    auto action = [weak = weak()](void (MurmurelleAppDelegate::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) ((*self).*member)();
        };
    };
    constexpr std::uint64_t hotkey = keyflag::control | keyflag::option | keyflag::command;
    auto& items = statusMenu_.items;
    items.clear();
    items.push_back(MenuItem::command(enabledTitle(store_.enabled.get()), action(&MurmurelleAppDelegate::toggleEnabled),
                                      KeyEquivalent{"s", hotkey}));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command(enrichmentTitle(store_.enrichmentEnabled.get()),
                                      action(&MurmurelleAppDelegate::toggleEnrichment)));
    items.push_back(MenuItem::command(captureTitle(store_.captureEnabled.get()),
                                      action(&MurmurelleAppDelegate::toggleCapture)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::label("Carnet de la murmurelle — aujourd'hui"));
    // The day's four usage lines, filled when the menu opens.
    carnetRepliquesItem_ = items.size();
    carnetFrappesItem_ = items.size() + 1;
    carnetTempsItem_ = items.size() + 2;
    carnetActesItem_ = items.size() + 3;
    for (int i = 0; i < 4; ++i) items.push_back(MenuItem::label(""));
    items.push_back(MenuItem::command("Ouvrir le carnet…", action(&MurmurelleAppDelegate::openCarnet)));
    items.push_back(MenuItem::separator());
    items.push_back(
        MenuItem::command("Instructions personnalisées…", action(&MurmurelleAppDelegate::openCustomInstructions)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command("Préférences…", action(&MurmurelleAppDelegate::openPreferences),
                                      KeyEquivalent{",", keyflag::command}));
    items.push_back(MenuItem::command("Permissions…", action(&MurmurelleAppDelegate::openOnboarding)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command("Quitter", action(&MurmurelleAppDelegate::quit), KeyEquivalent{"q", keyflag::command}));
    statusMenu_.willOpen = action(&MurmurelleAppDelegate::menuNeedsUpdate);

    if (!statusItem_->install(statusMenu_)) Log::info(LogModule::ui, "status_item_unavailable");
}

void MurmurelleAppDelegate::refreshStatusItem() {
    if (!statusItem_) return;
    auto& items = statusMenu_.items;
    if (items.size() > enabledRow) items[enabledRow].title = enabledTitle(store_.enabled.get());
    if (items.size() > enrichmentRow) items[enrichmentRow].title = enrichmentTitle(store_.enrichmentEnabled.get());
    if (items.size() > captureRow) items[captureRow].title = captureTitle(store_.captureEnabled.get());
    statusItem_->refresh(statusMenu_);
}

void MurmurelleAppDelegate::menuNeedsUpdate() {
    refreshStatusItem();
    refreshCarnet();
}

void MurmurelleAppDelegate::toggleEnabled() { store_.enabled.set(!store_.enabled.get()); }

void MurmurelleAppDelegate::toggleEnrichment() { store_.enrichmentEnabled.set(!store_.enrichmentEnabled.get()); }

void MurmurelleAppDelegate::toggleCapture() {
    const bool enabled = !store_.captureEnabled.get();
    store_.captureEnabled.set(enabled);
    applyCaptureToggle(enabled, true);
}

void MurmurelleAppDelegate::disableEnrichmentNow() {
    if (!store_.enrichmentEnabled.get()) return;
    store_.enrichmentEnabled.set(false);
    cachedEnrichmentPrefix_.clear();
    lastEnrichedVisible_.reset();
    lastEnrichedBundleID_.reset();
    main_.post([weak = weak()] {
        if (auto self = weak.lock()) self->enricher_.invalidate();
    });
    refreshStatusItem();
    if (parts_.beep) parts_.beep();
}

void MurmurelleAppDelegate::openCarnet() {
    if (carnet_->isVisible()) {
        carnet_->hide();
        return;
    }
    showCurrentCarnet();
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
        preferences_ = parts_.surfaces.makePreferences(PreferencesSetup{
            .store = store_,
            .hasCapturePermission =
                [weak] {
                    auto self = weak.lock();
                    return self && self->enricher_.hasCapturePermission();
                },
            .forcePermissionPrompt =
                [weak](std::function<void()> done) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->enricher_.forcePermissionPrompt([done = std::move(done)] {
                        if (done) done();
                    });
                },
            .onCaptureToggle =
                [weak](bool enabled) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->store_.captureEnabled.set(enabled);
                    self->applyCaptureToggle(enabled, true);
                },
            .onOpenOnboarding =
                [weak] {
                    if (auto self = weak.lock()) self->openOnboarding();
                },
            .onOpenHistoryViewer =
                [weak] {
                    if (auto self = weak.lock()) self->openHistoryViewer();
                },
            .onClearPersonalization =
                [weak] {
                    if (auto self = weak.lock()) self->clearPersonalization();
                },
        });
    }
    preferences_->show();
}

void MurmurelleAppDelegate::openHistoryViewer() {
    if (!historyViewer_) historyViewer_ = parts_.surfaces.makeHistoryViewer(store_.history());
    historyViewer_->show();
}

void MurmurelleAppDelegate::clearPersonalization() {
    // The job holds the store and the predictor, which live as long as the program.
    auto& history = store_.history();
    auto& predictor = predictor_;
    history.clear(main_, [&predictor] { predictor.rebuildPersonalization({}, nullptr); });
}

}  // namespace murmurelle
