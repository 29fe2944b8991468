#include "AppHarness.h"

#include "MurmurellePlatform/KeyEvent.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t hotkey = keyflag::control | keyflag::option | keyflag::command;
constexpr std::int64_t keyS = 1;
constexpr std::int64_t keyE = 14;

class StatusItem : public ::testing::Test {
protected:
    void SetUp() override { h.launch(); }

    MurmurelleAppDelegate& app() { return *h.app; }
    const MenuModel& shown() const { return *h.surfaces.record.statusMenu; }
    std::string title(std::size_t row) const { return shown().items.at(row).title; }

    AppHarness h;
};

TEST_F(StatusItem, TheMenuHasItsRowsInOrder) {
    using Kind = MenuItem::Kind;
    struct Row {
        Kind kind;
        std::string title;
        std::optional<KeyEquivalent> shortcut;
    };
    const std::vector<Row> expected = {
        {Kind::command, "Activée ✓", KeyEquivalent{"s", hotkey}},
        {Kind::separator, "", std::nullopt},
        {Kind::command, "Enrichissement contextuel ✓", std::nullopt},
        {Kind::command, "  ↳ Inclure capture d'écran", std::nullopt},
        {Kind::separator, "", std::nullopt},
        {Kind::label, "Carnet de la murmurelle — aujourd'hui", std::nullopt},
        {Kind::label, "", std::nullopt},
        {Kind::label, "", std::nullopt},
        {Kind::label, "", std::nullopt},
        {Kind::label, "", std::nullopt},
        {Kind::command, "Ouvrir le carnet…", std::nullopt},
        {Kind::separator, "", std::nullopt},
        {Kind::command, "Instructions personnalisées…", std::nullopt},
        {Kind::separator, "", std::nullopt},
        {Kind::command, "", std::nullopt},  // the keys another program holds, hidden while there is none
        {Kind::command, "Préférences…", KeyEquivalent{",", keyflag::control}},
        {Kind::command, "Permissions…", std::nullopt},
        {Kind::separator, "", std::nullopt},
        {Kind::command, "Quitter", KeyEquivalent{"q", keyflag::control}},
    };
    ASSERT_EQ(h.surfaces.record.statusMenusInstalled, 1);
    ASSERT_EQ(shown().items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& item = shown().items[i];
        EXPECT_EQ(item.kind, expected[i].kind);
        EXPECT_EQ(item.title, expected[i].title);
        EXPECT_EQ(item.shortcut, expected[i].shortcut);
        EXPECT_EQ(item.kind == Kind::command, item.enabled);
        EXPECT_EQ(item.kind == Kind::command, static_cast<bool>(item.action));
    }
    EXPECT_EQ(murmurelle::StatusItem::carnetFirstRow, 6u);
    EXPECT_TRUE(shown().items[14].hidden);
}

// The desktop will not let the interceptor have some keys: the menu names them, the log tells each
// once, and the row opens the preferences where another can be chosen.
TEST_F(StatusItem, KeysAnotherProgramHoldsAreToldInTheMenuAndTheLog) {
    using Key = KeyInterceptor::Key;
    const Binding superShiftRight{keycode::rightArrow, keyflag::command | keyflag::shift};
    const Binding superReturn{keycode::returnKey, keyflag::command};
    const auto refuse = [&](std::vector<KeyInterceptor::Refusal> refused) {
        h.keys.refused = std::move(refused);
        ASSERT_TRUE(h.keys.refusalNotice);
        h.keys.refusalNotice();
        h.settle();
    };
    refuse({{Key::cycleTarget, superShiftRight}});
    const auto& row = shown().items[14];
    EXPECT_FALSE(row.hidden);
    EXPECT_EQ(row.title, "⚠ Touche prise par le bureau : Super+Maj+→ — en choisir une autre…");
    EXPECT_EQ(h.log.count("key_grab_refused_cycle_target"), 1u);

    refuse({{Key::commit, superReturn}, {Key::cycleTarget, superShiftRight}});
    EXPECT_EQ(shown().items[14].title,
              "⚠ Touches prises par le bureau : Super+Entrée, Super+Maj+→ — en choisir d'autres…");
    EXPECT_EQ(h.log.count("key_grab_refused_cycle_target"), 1u) << "told once while it lasts";
    EXPECT_EQ(h.log.count("key_grab_refused_commit"), 1u);

    // On the tab where the first key refused is chosen.
    shown().items[14].action();
    EXPECT_EQ(h.surfaces.record.preferencesShows, 1);
    EXPECT_EQ(h.surfaces.record.preferencesTabs, std::vector<std::string>{"Traduction"});
    refuse({{Key::acceptAll, superShiftRight}});
    shown().items[14].action();
    EXPECT_EQ(h.surfaces.record.preferencesTabs, (std::vector<std::string>{"Traduction", "Murmure"}));

    refuse({});
    EXPECT_TRUE(shown().items[14].hidden);
}

TEST_F(StatusItem, OpeningTheMenuRewritesTheSwitchesFromTheSettings) {
    // Changed elsewhere (the preferences window), seen at the next opening.
    h.store->enabled.set(false);
    h.store->enrichmentEnabled.set(false);
    h.store->captureEnabled.set(true);
    shown().willOpen();
    EXPECT_EQ(title(0), "Désactivée");
    EXPECT_EQ(title(2), "Enrichissement contextuel");
    EXPECT_EQ(title(3), "  ↳ Inclure capture d'écran ✓");
    EXPECT_GE(h.surfaces.record.statusMenuRefreshes, 1);
}

TEST_F(StatusItem, TheSwitchesFlipTheirSettings) {
    shown().items[0].action();
    EXPECT_FALSE(h.store->enabled.get());
    shown().items[0].action();
    EXPECT_TRUE(h.store->enabled.get());
    shown().items[2].action();
    EXPECT_FALSE(h.store->enrichmentEnabled.get());
    shown().items[3].action();
    EXPECT_TRUE(h.store->captureEnabled.get());
}

TEST_F(StatusItem, OnlyExactlyTheThreeModifiersMakeAHotkey) {
    struct Case {
        const char* name;
        std::int64_t keyCode;
        std::uint64_t flags;
        bool toggles;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Alt+Super+S", keyS, hotkey, true},
        {"with the key's side bits", keyS, hotkey | 0x0001 | 0x0008, true},
        {"with Shift", keyS, hotkey | keyflag::shift, false},
        {"with Caps Lock", keyS, hotkey | keyflag::capsLock, false},
        {"with Fn", keyS, hotkey | keyflag::function, false},
        {"without Super", keyS, keyflag::control | keyflag::option, false},
        {"without Ctrl", keyS, keyflag::option | keyflag::command, false},
        {"another letter", 2, hotkey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool before = h.store->enabled.get();
        h.desktop.pressKey(c.keyCode, c.flags);
        h.main.runUntilIdle();
        EXPECT_EQ(h.store->enabled.get() != before, c.toggles);
    }
    // The monitor only watches: the host still got the keys.
    EXPECT_FALSE(h.desktop.pressKey(keyS, hotkey).swallowed);
}

TEST_F(StatusItem, TheEnrichmentHotkeyOnlySwitchesItOffWithABeep) {
    // What the enricher read for the field in front.
    h.desktop.type("Salut");
    h.passes();
    h.screenContext.answerContexts("Discussion avec Léa", "Tu viens ce soir ?");
    ASSERT_EQ(app().screenContext().prefix(), "Discussion avec Léa");
    ASSERT_EQ(app().screenContext().visible(), "Tu viens ce soir ?");

    h.desktop.pressKey(keyE, hotkey);
    h.main.runUntilIdle();
    EXPECT_FALSE(h.store->enrichmentEnabled.get());
    EXPECT_EQ(app().screenContext().prefix(), "");
    EXPECT_FALSE(app().screenContext().visible());
    // The hotkey drops the screen text at once, and the settings observer drops it again on seeing
    // the switch go off.
    EXPECT_EQ(h.screenContext.invalidations, 2);
    EXPECT_EQ(title(2), "Enrichissement contextuel");
    EXPECT_EQ(h.beeps, 1);

    // Already off: nothing, not even the beep; and the hotkey never switches it back on.
    h.desktop.pressKey(keyE, hotkey);
    h.main.runUntilIdle();
    EXPECT_FALSE(h.store->enrichmentEnabled.get());
    EXPECT_EQ(h.beeps, 1);
    EXPECT_EQ(h.screenContext.invalidations, 2);
}

TEST_F(StatusItem, TheIconFollowsTheProgramOnTheClock) {
    auto& record = h.surfaces.record;
    auto now = [&] {
        app().refreshLivingIcon();
        return *app().statusItem().iconState();
    };
    EXPECT_EQ(now(), IconState::coulisse);

    // A usable field without a model is still backstage; with the model it listens.
    app().statusItem().noteTextFieldFocused(true);
    EXPECT_EQ(now(), IconState::coulisse);
    h.loadSuggestionModel();
    EXPECT_EQ(now(), IconState::listening);

    // The ghost shows, then goes: the murmuring look holds 0.45 s.
    record.ghostVisible = true;
    EXPECT_EQ(now(), IconState::murmure);
    record.ghostVisible = false;
    h.clock.advance(300ms);
    EXPECT_EQ(now(), IconState::murmure);
    h.clock.advance(151ms);
    EXPECT_EQ(now(), IconState::listening);

    // Capturing wins over the ghost, and being switched off over everything.
    app().statusItem().noteCapturing(true);
    record.ghostVisible = true;
    EXPECT_EQ(now(), IconState::capturing);
    h.store->enabled.set(false);
    EXPECT_EQ(now(), IconState::disabled);

    // Without a field, capture does not show.
    h.store->enabled.set(true);
    app().statusItem().noteTextFieldFocused(false);
    record.ghostVisible = false;
    h.clock.advance(1s);
    EXPECT_EQ(now(), IconState::coulisse);

    // Drawn once per change of state.
    const std::vector<IconState> drawn = {IconState::coulisse,  IconState::listening, IconState::murmure,
                                          IconState::listening, IconState::capturing, IconState::disabled,
                                          IconState::coulisse};
    EXPECT_EQ(record.icons, drawn);
}

TEST_F(StatusItem, EachWindowIsMadeOnceAndShownAgain) {
    // The first launch made and showed the onboarding window; the menu shows that same one.
    ASSERT_EQ(h.surfaces.record.onboardings.size(), 1u);
    app().statusMenu().find("Permissions…")->action();
    app().statusMenu().find("Permissions…")->action();
    EXPECT_EQ(h.surfaces.record.onboardings.size(), 1u);
    EXPECT_EQ(h.surfaces.record.onboardingShows, 3);
    EXPECT_TRUE(h.flag("onboardingDone"));

    app().statusMenu().find("Préférences…")->action();
    app().statusMenu().find("Préférences…")->action();
    ASSERT_EQ(h.surfaces.record.preferences.size(), 1u);
    EXPECT_EQ(h.surfaces.record.preferencesShows, 2);

    // The preferences window's callbacks reach back into the application object.
    auto& setup = h.surfaces.record.preferences[0];
    setup.onOpenHistoryViewer();
    setup.onOpenHistoryViewer();
    EXPECT_EQ(h.surfaces.record.historyViewersMade, 1);
    EXPECT_EQ(h.surfaces.record.historyViewerShows, 2);
    setup.onOpenOnboarding();
    EXPECT_EQ(h.surfaces.record.onboardingShows, 4);
    setup.onCaptureToggle(true);
    EXPECT_TRUE(h.store->captureEnabled.get());
    EXPECT_EQ(&setup.store, h.store.get());
}

TEST_F(StatusItem, TheCarnetItemHidesAShownCard) {
    h.surfaces.record.carnetVisible = true;
    app().statusMenu().find("Ouvrir le carnet…")->action();
    EXPECT_FALSE(h.surfaces.record.carnetVisible);
    EXPECT_EQ(h.surfaces.record.carnetHides, 1);
}

TEST(StatusItemWithoutTray, TheIconIsNotRecordedSoTheNextPassTriesAgain) {
    AppHarness h;
    h.build();
    // Before the status item exists nothing is drawn and no state is kept.
    h.app->statusItem().applyIconState(IconState::listening);
    EXPECT_FALSE(h.app->statusItem().iconState());
    EXPECT_TRUE(h.surfaces.record.icons.empty());
}

}  // namespace
}  // namespace murmurelle::testing
