/*
 * Builds the menu once as a fixed list of rows, then keeps it current by changing titles and
 * hidden flags in `menu_` and handing the whole model to the surface again. Rows and hotkeys end
 * in the same kind of small members: the switches write to the store, the rest goes through the
 * commands given to `install`. That call has to come first, since the refreshes find neither
 * surface nor row positions before it. The icon runs apart from the menu: each pass derives one
 * state from the noted flags and draws it only when it changed.
 */
#include "Murmurelle/Orchestration/StatusItem.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleInput/KeyBindings.h"
#include "MurmurelleInput/KeyNames.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePlatform/GlobalKeyMonitor.h"
#include "MurmurellePlatform/KeyEvent.h"

namespace murmurelle {

namespace {

// The ghost's look stays this long after it left the screen, so that the icon does not flicker
// between two suggestions.
constexpr auto murmureHold = std::chrono::milliseconds(450);

// Every flag that does not tell the key's side or the device: the hotkeys want exactly their three.
constexpr std::uint64_t deviceIndependentFlags = 0xFFFF0000;

// The check mark is part of the text, so a switch's row shows its new state only once the title is
// built again and the surface refreshed.
std::string enabledTitle(bool on) {
    return on ? "Activée ✓" : "Désactivée";
}
std::string enrichmentTitle(bool on) {
    return on ? "Enrichissement contextuel ✓" : "Enrichissement contextuel";
}
std::string captureTitle(bool on) {
    return on ? "  ↳ Inclure capture d'écran ✓" : "  ↳ Inclure capture d'écran";
}

}  // namespace

StatusItem::StatusItem(Executor& main, const Clock& clock, PreferencesStore& store, const UsageLedger& ledger,
                       SurfaceFactory& surfaces)
    : main_(main),
      clock_(clock),
      store_(store),
      ledger_(ledger),
      surfaces_(surfaces),
      carnet_(surfaces.makeUsageCard()) {}

void StatusItem::install(Commands commands) {
    MURMURELLE_CHECK_THREAD(thread_);
    commands_ = std::move(commands);
    surface_ = surfaces_.makeStatusMenu();

    // The menu's rows may be triggered after this part went: each holds it weakly.
    auto own = [weak = weakFactory_.weakPtr()](void (StatusItem::*member)()) { return bindWeak(member, weak); };
    // Each row keeps its own copy of the function, and one left empty makes a row that does
    // nothing when triggered.
    auto command = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    auto& items = menu_.items;
    items.clear();
    // The order down to the usage rows is bound to the header's constants: this row is 0,
    // enrichment 2 after the separator, capture 3. A row inserted among them without changing the
    // constants would make `refreshTitles` write over the wrong rows.
    items.push_back(MenuItem::command(enabledTitle(store_.enabled.get()), own(&StatusItem::toggleEnabled),
                                      KeyEquivalent{"s", toggleEnabledHotkey.flagsRaw}));
    items.push_back(MenuItem::separator());
    items.push_back(
        MenuItem::command(enrichmentTitle(store_.enrichmentEnabled.get()), own(&StatusItem::toggleEnrichment)));
    items.push_back(MenuItem::command(captureTitle(store_.captureEnabled.get()), command(commands_.toggleCapture)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::label("Carnet de la murmurelle — aujourd'hui"));
    // Taken before the four rows are added, so the size is the position of the first: six rows
    // stand above, which gives 6, 7, 8 and 9.
    carnetRepliquesItem_ = items.size();
    carnetFrappesItem_ = items.size() + 1;
    carnetTempsItem_ = items.size() + 2;
    carnetActesItem_ = items.size() + 3;
    for (int i = 0; i < 4; ++i) items.push_back(MenuItem::label(""));
    items.push_back(MenuItem::command("Ouvrir le carnet…", own(&StatusItem::toggleCarnet)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command("Instructions personnalisées…", command(commands_.openCustomInstructions)));
    items.push_back(MenuItem::separator());
    // Position 14 in this layout. The row exists from the start and is only hidden, so that a
    // refusal appearing later shifts no other row.
    refusedKeysItem_ = items.size();
    auto refusedKeys = MenuItem::command("", own(&StatusItem::openRefusedKeysTab));
    refusedKeys.hidden = true;
    items.push_back(std::move(refusedKeys));
    items.push_back(
        MenuItem::command("Préférences…", command(commands_.openPreferences), KeyEquivalent{",", keyflag::control}));
    items.push_back(MenuItem::command("Permissions…", command(commands_.openOnboarding)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command("Quitter", command(commands_.quit), KeyEquivalent{"q", keyflag::control}));
    menu_.willOpen = own(&StatusItem::menuNeedsUpdate);

    if (!surface_->install(menu_)) Log::info(LogModule::ui, "status_item_unavailable");
}

// Without a monitor there are no hotkeys and the menu works alone.
void StatusItem::installHotkeys(GlobalKeyMonitor* monitor) {
    if (!monitor) return;
    // The monitor calls on its own thread: the key is only posted, and this part is looked at on the
    // main thread alone.
    hotkeys_ = monitor->observeKeyDowns([weak = weakFactory_.weakPtr(), &main = main_](const KeyEvent& event) {
        // The low 16 bits are dropped before comparing: flags 0x00120005 become 0x00120000. A
        // further modifier in the upper bits stays and keeps the key from matching.
        const Binding pressed{event.keyCode, event.flags & deviceIndependentFlags};
        if (pressed != toggleEnabledHotkey && pressed != enrichmentOffHotkey) return;
        const bool toggle = pressed == toggleEnabledHotkey;
        main.post(bindWeak(toggle ? &StatusItem::toggleEnabled : &StatusItem::disableEnrichmentNow, weak));
    });
}

// Runs as a posted task and reads the command only then, so a hotkey pressed before `install` does
// nothing.
void StatusItem::disableEnrichmentNow() {
    if (commands_.disableEnrichmentNow) commands_.disableEnrichmentNow();
}

// Comes after `install`: earlier, the keys would be recorded but no row would tell them until the
// next change.
void StatusItem::watchRefusedKeys(RefusedKeys& refused) {
    MURMURELLE_CHECK_THREAD(thread_);
    // The callback holds a bare `this`, so the subscription lives in a member and must not outlast
    // this object.
    refusedKeys_ = refused.observe([this](const auto& keys) { showRefusedKeys(keys); });
    showRefusedKeys(refused.get());
}

void StatusItem::showRefusedKeys(const std::vector<KeyInterceptor::Refusal>& refused) {
    // Kept even when there is no row yet, because `openRefusedKeysTab` chooses its tab from this
    // list.
    refusedShown_ = refused;
    if (!refusedKeysItem_ || *refusedKeysItem_ >= menu_.items.size()) return;
    auto& row = menu_.items[*refusedKeysItem_];
    std::string names;
    for (const auto& refusal : refused) names += (names.empty() ? "" : ", ") + keyName(refusal.binding);
    row.hidden = refused.empty();
    if (refused.empty())
        row.title.clear();
    else if (refused.size() == 1)
        row.title = "⚠ Touche prise par le bureau : " + names + " — en choisir une autre…";
    else
        row.title = "⚠ Touches prises par le bureau : " + names + " — en choisir d'autres…";
    if (surface_) surface_->refresh(menu_);
}

// The tab on which the first key refused is chosen: the accept-all key on Murmure, the commit keys on
// Traduction. Tab and Esc are not chosen anywhere; Murmure tells of them.
void StatusItem::openRefusedKeysTab() {
    if (!commands_.openPreferencesOn) return;
    using Key = KeyInterceptor::Key;
    // Only the first refusal decides: a commit key listed second, behind another key, still opens
    // Murmure.
    const bool translation = !refusedShown_.empty() && (refusedShown_.front().key == Key::commit ||
                                                        refusedShown_.front().key == Key::cycleTarget);
    commands_.openPreferencesOn(translation ? "Traduction" : "Murmure");
}

// The first condition that holds wins, so disabled hides everything else and capturing in a
// focused field hides the ghost's look. No timer ends the hold: the icon changes at the next call
// after it ran out. With a ghost last seen at 1000 ms, a call at 1300 ms still gives murmure, one
// at 1450 ms no longer does.
void StatusItem::refreshIcon(bool ghostVisible, bool modelReady) {
    MURMURELLE_CHECK_THREAD(thread_);
    const MonotonicTime now = clock_.monotonicNow();
    IconState state = IconState::coulisse;
    if (!store_.enabled.get()) {
        state = IconState::disabled;
    } else if (textFieldFocused_ && capturingNow_) {
        state = IconState::capturing;
    } else if (ghostVisible) {
        murmureHoldUntil_ = now + murmureHold;
        state = IconState::murmure;
    } else if (murmureHoldUntil_ && *murmureHoldUntil_ > now) {
        state = IconState::murmure;
    } else if (textFieldFocused_ && modelReady) {
        state = IconState::listening;
    }
    applyIconState(state);
}

void StatusItem::applyIconState(IconState state) {
    // Without a status item the state is not recorded, so that the next call tries again.
    if (!surface_) return;
    // Empty until the first drawing, so the first state is drawn whatever it is.
    if (iconState_ == state) return;
    iconState_ = state;
    surface_->setIcon(state);
}

void StatusItem::refreshTitles() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!surface_) return;
    auto& items = menu_.items;
    // The size checks keep the fixed positions from reaching past a menu that is not filled.
    if (items.size() > enabledRow) items[enabledRow].title = enabledTitle(store_.enabled.get());
    if (items.size() > enrichmentRow) items[enrichmentRow].title = enrichmentTitle(store_.enrichmentEnabled.get());
    if (items.size() > captureRow) items[captureRow].title = captureTitle(store_.captureEnabled.get());
    surface_->refresh(menu_);
}

void StatusItem::menuNeedsUpdate() {
    refreshTitles();
    refreshCarnet();
}

CarnetText::MenuLines StatusItem::carnetMenuLines() const {
    return CarnetText::menuLines(ledger_);
}

CarnetData StatusItem::currentCarnetData() const {
    return CarnetText::cardData(ledger_, clock_.wallNow());
}

void StatusItem::refreshCarnet() {
    const auto lines = carnetMenuLines();
    // Gives null for a position not yet set or outside the menu, which lets the usage rows be
    // refreshed at any time.
    const auto item = [&](const std::optional<std::size_t>& index) -> MenuItem* {
        return index && *index < menu_.items.size() ? &menu_.items[*index] : nullptr;
    };
    if (auto* repliques = item(carnetRepliquesItem_)) repliques->title = lines.repliques;
    if (auto* frappes = item(carnetFrappesItem_)) frappes->title = lines.frappes;
    if (auto* temps = item(carnetTempsItem_)) temps->title = lines.temps;
    if (auto* actes = item(carnetActesItem_)) {
        // Without this line the row is hidden, not removed, so the positions recorded for the rows
        // below it stay right.
        actes->hidden = !lines.actes;
        if (lines.actes) actes->title = *lines.actes;
    }
    // The menu on screen holds its own copy of the rows.
    if (surface_) surface_->refresh(menu_);
}

// The figures are gathered at the moment the card opens; a second call hides it.
void StatusItem::toggleCarnet() {
    if (carnet_->isVisible()) {
        carnet_->hide();
        return;
    }
    carnet_->show(currentCarnetData());
}

// Only the setting is written here. The row's title follows when `refreshTitles` next runs, for
// instance as the menu opens.
void StatusItem::toggleEnabled() {
    store_.enabled.set(!store_.enabled.get());
}

void StatusItem::toggleEnrichment() {
    store_.enrichmentEnabled.set(!store_.enrichmentEnabled.get());
}

}  // namespace murmurelle
