/*
 * Each test launches the application object in its own AppHarness and reads what the launch left
 * in the recorded surfaces, keys, log and settings. What must be in place beforehand goes in
 * first: files and environment values at any point before the launch, settings between build(),
 * which makes the stores, and launch(), which acts on them. Work posted to the main thread waits
 * in h.main until a test runs it, so a test can look at the state both before and after a queued
 * pass, repaint or key command.
 */
#include "AppHarness.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmurelle::testing {
namespace {

// The two clean-ups log their event even with a count of 0, so one line plus the flag shows that
// each ran, not that it found something to remove.
TEST(AppLaunch, FirstLaunchShowsOnboardingAndRunsEachCleanUpOnce) {
    AppHarness h;
    auto& app = h.launch();

    EXPECT_TRUE(app.launched());
    EXPECT_EQ(h.surfaces.record.onboardingShows, 1);
    EXPECT_TRUE(h.flag("onboardingDone"));
    EXPECT_TRUE(h.flag("corpusPrunedV2"));
    EXPECT_TRUE(h.flag("corpusPrunedV3"));
    EXPECT_EQ(h.log.count("corpus_prune_v2_done"), 1u);
    EXPECT_EQ(h.log.count("corpus_prune_v3_done"), 1u);
    EXPECT_EQ(h.log.lastCount("corpus_prune_v2_done"), 0);
    EXPECT_EQ(h.log.lastCount("corpus_prune_v3_done"), 0);

    // The rest of the sequence: windows made hidden, menu, bindings, languages, no model loaded.
    EXPECT_EQ(h.surfaces.record.ghostsMade, 1);
    EXPECT_EQ(h.surfaces.record.presencesMade, 1);
    EXPECT_EQ(h.surfaces.record.statusMenusInstalled, 1);
    EXPECT_EQ(h.keys.installs, 1);
    // The three keys are compared with the store's own settings rather than with literals, so a
    // changed default does not break this test; a key never handed to the interceptor does.
    EXPECT_EQ(h.keys.acceptAll, h.store->acceptAllKey.get());
    EXPECT_EQ(h.keys.commit, h.store->commitKey.get());
    EXPECT_EQ(h.keys.cycle, h.store->targetCycleKey.get());
    // Comparing the whole vector also fails on a second switch: capture is told its state once,
    // and that state is off.
    EXPECT_EQ(h.screenContext.captureSwitches, std::vector<bool>{false});
    ASSERT_EQ(h.screenContext.languages.size(), 1u);
    EXPECT_EQ(h.screenContext.languages[0], h.store->ocrLanguages());
    EXPECT_EQ(app.predictor().maxTokens(), 14);
    EXPECT_EQ(app.predictor().maxWords(), 3);
    EXPECT_FALSE(app.predictor().isModelReady());
    EXPECT_TRUE(h.engine->loadedPaths.empty());
}

TEST(AppLaunch, LaterLaunchWithPermissionAndModelFileSkipsOnboardingAndCleanUps) {
    AppHarness h;
    const auto model = h.folder / "ghost.gguf";
    std::ofstream(model) << "gguf";
    // Set before anything is built, so whichever step of the launch reads the variable finds a
    // file that exists.
    h.environment.set(std::string(GGUFModelOption::overrideVariable), model.string());
    h.build();
    // All three flags are needed: the first launch shows that a missing one brings its step back.
    h.defaults->set("onboardingDone", true);
    h.defaults->set("corpusPrunedV2", true);
    h.defaults->set("corpusPrunedV3", true);
    h.launch();

    EXPECT_EQ(h.surfaces.record.onboardingShows, 0);
    EXPECT_FALSE(h.log.contains("corpus_prune_v2_done"));
    EXPECT_FALSE(h.log.contains("corpus_prune_v3_done"));
}

TEST(AppLaunch, OnboardingReturnsWhileAccessibilityIsMissing) {
    AppHarness h;
    // The flag set below says onboarding is done, so the missing permission alone must bring it
    // back.
    h.desktop.setAccessibilityTrusted(false);
    h.build();
    h.defaults->set("onboardingDone", true);
    h.launch();
    EXPECT_EQ(h.surfaces.record.onboardingShows, 1);
    EXPECT_GE(h.desktop.trustPrompts(), 1);
}

TEST(AppLaunch, UnknownModelIdentifierFallsBackToTheFirstCatalogueRow) {
    AppHarness h;
    std::ofstream(h.folder / "defaults.json") << R"({"ggufModelID": "no-such-model"})";
    h.launch();
    // The unknown identifier stays in the store as written: the fallback picks a row for use and
    // does not overwrite the setting.
    ASSERT_EQ(h.store->ggufModelID.get(), "no-such-model");

    const auto& first = GGUFModelOption::catalogue().front();
    ASSERT_EQ(h.surfaces.record.onboardings.size(), 1u);
    // The first row may have nothing to download; the download offered is then that of the default
    // option.
    const auto expected = first.downloadable() ? first.downloadable()
                                               : GGUFModelOption::option(GGUFModelOption::defaultID()).downloadable();
    EXPECT_EQ(h.surfaces.record.onboardings[0].ghost, expected);
    EXPECT_EQ(h.surfaces.record.onboardings[0].ghostReady(), first.isResolvable(h.environment));
}

TEST(AppLaunch, RefusedKeyTapLogsOnceAndLaunchCompletes) {
    AppHarness h;
    // Must be set before the launch, which is when the interceptor is installed.
    h.keys.refuseInstall = true;
    auto& app = h.launch();

    EXPECT_EQ(h.log.count("key_interceptor_install_failed"), 1u);
    EXPECT_TRUE(app.launched());
    EXPECT_EQ(h.surfaces.record.statusMenusInstalled, 1);
    EXPECT_EQ(h.surfaces.record.onboardingShows, 1);
    const int before = app.passesRun();
    h.main.advance(std::chrono::milliseconds(150));
    // Three passes in 150 ms, one per 50 ms: the regular passes go on without the key tap.
    EXPECT_EQ(app.passesRun(), before + 3);
}

TEST(AppLaunch, TenPassRequestsInOneTurnGiveOnePass) {
    AppHarness h;
    auto& app = h.launch();
    // Passes are counted from here because the launch may already have run some.
    const int before = app.passesRun();
    for (int i = 0; i < 10; ++i) app.tickThrottled();
    h.main.runUntilIdle();
    EXPECT_EQ(app.passesRun(), before + 1);

    // Requests after that turn give one more pass, at once or, while its read is on its way, once it
    // has answered.
    for (int i = 0; i < 10; ++i) app.tickThrottled();
    ASSERT_TRUE(h.settleReads());
    h.main.runUntilIdle();
    EXPECT_EQ(app.passesRun(), before + 2);
}

// The suggestion is drawn from the field as the last pass read it: the host is not asked again.
TEST(AppLaunch, NewSuggestionAsksForOneRepaintUnlessInstantPaintIsOff) {
    for (const bool off : {false, true}) {
        AppHarness h;
        if (off) h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
        auto& app = h.launch();
        // Passes that stand down before the field, so that no pass changes the suggestion itself.
        h.desktop.setAccessibilityTrusted(false);
        // Two different values in turn: the second shows that every change asks for its own
        // repaint, not just the first one after the launch.
        for (const char* ghost : {"jour", "jours"}) {
            const int before = app.repaintsRun();
            const int passes = app.passesRun();
            app.predictor().suggestion.set(ghost);
            h.main.runUntilIdle();
            EXPECT_EQ(app.repaintsRun(), before + (off ? 0 : 1)) << ghost << (off ? " off" : " on");
            // The pass count must stand still, which shows that the repaint is a path of its own
            // and not a pass under another name.
            EXPECT_EQ(app.passesRun(), passes) << ghost << (off ? " off" : " on");
        }
    }
}

TEST(AppLaunch, DraggedCardStoresAnAnchorOnlyForAKnownApplication) {
    AppHarness h;
    h.launch();
    // Calling an empty std::function throws, so the test stops here if the launch did not connect
    // the callback.
    ASSERT_TRUE(h.surfaces.record.cardMoved);
    h.surfaces.record.cardMoved(std::nullopt, Size{10, 20});
    EXPECT_FALSE(h.store->hudAnchors().anchor("com.example.notes"));

    h.surfaces.record.cardMoved(std::string("com.example.notes"), Size{10, 20});
    // The second drag replaces the first for the same application, and its negative width is kept
    // as it is: the anchor ends as -5, 7, neither clamped to 0 nor added to 10, 20.
    h.surfaces.record.cardMoved(std::string("com.example.notes"), Size{-5, 7});
    const auto anchor = h.store->hudAnchors().anchor("com.example.notes");
    ASSERT_TRUE(anchor);
    EXPECT_EQ(*anchor, (HUDAnchor{"com.example.notes", HUDEdge::left, -5, 7}));
}

TEST(AppLaunch, SwallowedKeyWithNothingToActOnGoesBackToTheHost) {
    // The ghost vanished between the tap swallowing the key and the command running on the main
    // thread: the key must not be lost.
    AppHarness h;
    h.launch();
    ASSERT_TRUE(h.keys.handler);
    const KeyEvent tab{KeyEvent::Type::keyDown, 48, 0, u"\t"};
    // The handler answers true, meaning swallowed, before anyone has checked for a ghost; that
    // check waits for the main thread, which is why a replay has to exist.
    EXPECT_TRUE(h.keys.handler({KeyInterceptor::Key::tab, tab, {}}));
    EXPECT_TRUE(h.keys.replayed.empty());  // nothing happens on the tap's thread
    h.main.runUntilIdle();
    ASSERT_EQ(h.keys.replayed.size(), 1u);
    EXPECT_EQ(h.keys.replayed[0], tab);
    EXPECT_EQ(h.log.count("key_replayed"), 1u);
}

TEST(AppLaunch, TabSwallowedAsTheGhostWentReachesTheHostOnce) {
    // The same race on the simulated desktop's keyboard: the armed tap keeps Tab from the field, the
    // command finds no ghost, and the replayed Tab lands in the field exactly once.
    AppHarness h;
    h.realKeyInterceptor = true;
    auto& app = h.launch();
    h.desktop.type("Bonjour");
    ASSERT_NE(app.interceptor(), nullptr);
    // Armed by hand although there is no ghost, which is the state the race leaves for a moment.
    app.interceptor()->setActive(true);
    const auto delivery = h.desktop.pressKey(48, 0, u"\t");
    EXPECT_TRUE(delivery.swallowed);
    EXPECT_EQ(h.desktop.fieldValue(h.field), u"Bonjour");
    h.main.runUntilIdle();
    // One tab character and no more: the replayed key gets past the tap, and the swallowed
    // original is not delivered as well.
    EXPECT_EQ(h.desktop.fieldValue(h.field), u"Bonjour\t");
    EXPECT_EQ(h.log.count("key_replayed"), 1u);
}

TEST(AppLaunch, KeyHandlerLetsKeysPassOnceTheObjectIsGone) {
    AppHarness h;
    h.launch();
    // The copy plays a tap thread that still holds the callback after the application object is
    // destroyed. It must answer false without touching that object, since nobody is left to act on
    // a swallowed key or replay it.
    auto handler = h.keys.handler;
    h.app.reset();
    EXPECT_FALSE(handler({KeyInterceptor::Key::esc, KeyEvent{}, {}}));
}

TEST(AppLaunch, ScreenCaptureWithoutPermissionWarnsAndPrompts) {
    AppHarness h;
    h.screenContext.permission = false;
    h.build();
    h.store->captureEnabled.set(true);
    h.launch();
    EXPECT_EQ(h.log.count("screen_recording_permission_missing"), 1u);
    EXPECT_EQ(h.screenContext.prompts, 1);
    // Capture is still switched on as the setting asks; the missing permission adds a warning and
    // a prompt but does not change the switch.
    EXPECT_EQ(h.screenContext.captureSwitches, std::vector<bool>{true});
}

TEST(AppLaunch, StatusMenuOpensTheEditorAndQuits) {
    AppHarness h;
    auto& app = h.launch();
    // Items are looked up by their visible French titles, so rewording a title makes find() miss
    // and the assertion below stop the test.
    const auto* editor = app.statusMenu().find("Instructions personnalisées…");
    const auto* quit = app.statusMenu().find("Quitter");
    ASSERT_TRUE(editor && quit);
    editor->action();
    EXPECT_EQ(h.surfaces.record.editorShows, 1);
    quit->action();
    EXPECT_EQ(h.quitRequests, 1);
    // Switched on, no field focused yet, no model loaded.
    EXPECT_EQ(h.surfaces.record.icons, std::vector<IconState>{IconState::coulisse});
}

}  // namespace
}  // namespace murmurelle::testing
