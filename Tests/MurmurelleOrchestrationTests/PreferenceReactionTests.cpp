/*
 * Changes preferences in a launched application and checks what reaches the key interceptor, the
 * translation runtime, the predictor and the screen context. A test sets a value in the store,
 * calls settle() to run the work queued on the main thread, then reads the recording fakes or the
 * live objects. Checks made before settle() would still see the old state. Since changes are
 * gathered until that work runs, several tests set more than one value in a turn and look at the
 * combined result.
 */
#include "AppHarness.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

using Strings = std::vector<std::string>;

class PreferenceReaction : public ::testing::Test {
protected:
    PreferenceReaction() { h.launch(); }

    MurmurelleAppDelegate& app() { return *h.app; }
    PreferencesStore& store() { return *h.store; }
    // Runs the main executor until nothing is queued, which includes work that the reactions
    // themselves post there.
    void settle() { h.main.runUntilIdle(); }

    AppHarness h;
};

TEST_F(PreferenceReaction, EachKeyBindingReachesTheInterceptorAtOnce) {
    store().targetCycleKey.set(TargetCycleKey::ctrlRight);
    settle();
    EXPECT_EQ(h.keys.cycle, TargetCycleKey::ctrlRight);
    // Changing one binding leaves the interceptor's accept-all key equal to the stored one.
    EXPECT_EQ(h.keys.acceptAll, store().acceptAllKey.get());

    // Two bindings changed in the same turn must both arrive after a single settle().
    store().acceptAllKey.set(AcceptAllKey::disabled);
    store().commitKey.set(CommitKey::optionReturn);
    settle();
    EXPECT_EQ(h.keys.acceptAll, AcceptAllKey::disabled);
    EXPECT_EQ(h.keys.commit, CommitKey::optionReturn);
}

TEST_F(PreferenceReaction, AnotherTranslationModelGoesToTheRuntime) {
    // Picks whichever model is not selected now, so that the set below is a real change whatever
    // the default is.
    const InstructModel other =
        store().translationModel.get() == InstructModel::gemma1b ? InstructModel::qwen1_5b : InstructModel::gemma1b;
    store().translationModel.set(other);
    settle();
    EXPECT_EQ(h.translation->model(), other);
}

TEST_F(PreferenceReaction, AnotherSuggestionModelIsSwappedIn) {
    const auto catalogue = GGUFModelOption::catalogue();
    ASSERT_GE(catalogue.size(), 2u);
    // The swap can only be seen if the predictor starts on an entry other than the one chosen
    // below.
    ASSERT_EQ(app().predictor().ggufModelID(), catalogue[0].id);
    app().predictor().suggestion.set(" bonjour");

    // Two choices before the job runs: the swap takes the one standing when it runs.
    store().ggufModelID.set(catalogue[1].id);
    // With only two entries in the catalogue this repeats the same choice, which is why the check
    // below compares with the store and not with a fixed entry.
    store().ggufModelID.set(catalogue.size() > 2 ? catalogue[2].id : catalogue[1].id);
    settle();
    EXPECT_EQ(app().predictor().ggufModelID(), store().ggufModelID.get());
    EXPECT_EQ(app().predictor().suggestion.get(), "") << "the shown ghost goes with the old model";
}

TEST_F(PreferenceReaction, CompletionLengthChangesBothLimitsTogether) {
    store().completionLength.set(CompletionLength::medium);  // the value it has: no wake-up
    settle();
    EXPECT_EQ(app().predictor().maxTokens(), 14);
    EXPECT_EQ(app().predictor().maxWords(), 3);

    // The order matters: starting from medium, each step differs from the one before, so each set
    // wakes the observer. Medium comes last to show that its limits also come back by a change,
    // not only at launch.
    const struct {
        CompletionLength length;
        std::int64_t tokens, words;
    } cases[] = {
        {CompletionLength::long_, 40, 20}, {CompletionLength::short_, 10, 2}, {CompletionLength::medium, 14, 3}};
    for (const auto& c : cases) {
        store().completionLength.set(c.length);
        settle();
        EXPECT_EQ(app().predictor().maxTokens(), c.tokens);
        EXPECT_EQ(app().predictor().maxWords(), c.words);
    }
}

TEST_F(PreferenceReaction, PersonalisationOffZeroesTheStrengthWithoutTouchingTheStoredOne) {
    store().personalizationStrength.set(0.7);
    settle();
    EXPECT_EQ(app().predictor().personalizationStrength(), 0.0f) << "personalisation is off by default";

    store().personalizationEnabled.set(true);
    settle();
    // The store holds a double and the predictor a float, hence 0.7f here and 0.7 for the stored
    // value further down.
    EXPECT_EQ(app().predictor().personalizationStrength(), 0.7f);

    store().personalizationEnabled.set(false);
    settle();
    EXPECT_EQ(app().predictor().personalizationStrength(), 0.0f);
    EXPECT_EQ(store().personalizationStrength.get(), 0.7);

    // The strength is not set again: 0.7 comes back from the store, which kept it while the
    // predictor was at zero.
    store().personalizationEnabled.set(true);
    settle();
    EXPECT_EQ(app().predictor().personalizationStrength(), 0.7f);
}

TEST_F(PreferenceReaction, PrefixCorrectionFollowsTheSetting) {
    ASSERT_TRUE(app().predictor().prefixCorrectionEnabled());
    store().prefixCorrectionEnabled.set(false);
    settle();
    EXPECT_FALSE(app().predictor().prefixCorrectionEnabled());
}

TEST_F(PreferenceReaction, CaptureOnAsksForThePermissionOnlyWhenItIsMissing) {
    // Forgets any switch recorded during the launch, so that the lists below hold only what this
    // test caused.
    h.screenContext.captureSwitches.clear();
    h.screenContext.permission = false;
    store().captureEnabled.set(true);
    settle();
    EXPECT_EQ(h.screenContext.prompts, 1);
    // The missing permission brings a prompt but does not hold the switch back: capture is turned
    // on all the same.
    EXPECT_EQ(h.screenContext.captureSwitches, std::vector<bool>{true});

    store().captureEnabled.set(false);
    settle();
    EXPECT_EQ(h.screenContext.prompts, 1) << "switching off never prompts";
    EXPECT_EQ(h.screenContext.captureSwitches, (std::vector<bool>{true, false}));

    h.screenContext.permission = true;
    store().captureEnabled.set(true);
    settle();
    EXPECT_EQ(h.screenContext.prompts, 1);
    EXPECT_EQ(h.screenContext.captureSwitches, (std::vector<bool>{true, false, true}));

    // The menu and the preferences window call it directly; without asking, nothing prompts.
    h.screenContext.permission = false;
    app().screenContext().applyCaptureToggle(true, false);
    settle();
    EXPECT_EQ(h.screenContext.prompts, 1);
}

TEST_F(PreferenceReaction, RecognitionLanguagesAreSentOnlyWhenTheListChanges) {
    // The launch itself sent one list, so the later checks look at the last entry or at how many
    // there are.
    ASSERT_EQ(h.screenContext.languages, (std::vector<Strings>{{"fr-FR", "en-US"}}));

    store().ocrLangFR.set(false);
    settle();
    EXPECT_EQ(h.screenContext.languages.back(), (Strings{"en-US"}));

    store().ocrLangEN.set(false);
    settle();
    EXPECT_EQ(h.screenContext.languages.back(), (Strings{"fr-FR"})) << "none on means French alone";
    const auto sent = h.screenContext.languages.size();

    // French alone was already in use as the fallback. Ticking it gives the same {"fr-FR"}, so
    // nothing is sent.
    store().ocrLangFR.set(true);
    settle();
    EXPECT_EQ(h.screenContext.languages.size(), sent) << "the list did not change";
}

TEST_F(PreferenceReaction, ChangesMadeInOneTurnAreHandledTogether) {
    const auto sent = h.screenContext.languages.size();
    store().ocrLangEN.set(false);
    store().ocrLangES.set(true);
    store().targetCycleKey.set(TargetCycleKey::optionRight);
    settle();
    // Two language settings changed but one list went out. A reaction per change would have sent
    // {"fr-FR"} first and then {"fr-FR", "es-ES"}.
    ASSERT_EQ(h.screenContext.languages.size(), sent + 1);
    EXPECT_EQ(h.screenContext.languages.back(), (Strings{"fr-FR", "es-ES"}));
    EXPECT_EQ(h.keys.cycle, TargetCycleKey::optionRight);

    // And the observer is armed again afterwards.
    store().ocrLangES.set(false);
    settle();
    EXPECT_EQ(h.screenContext.languages.back(), (Strings{"fr-FR"}));
}

TEST_F(PreferenceReaction, EnrichmentOffDropsTheContextOnceAndOnSilently) {
    store().enrichmentEnabled.set(false);
    settle();
    EXPECT_EQ(h.screenContext.invalidations, 1);

    store().enrichmentEnabled.set(true);
    settle();
    EXPECT_EQ(h.screenContext.invalidations, 1) << "switching on needs nothing";
}

TEST_F(PreferenceReaction, SwitchingOffStandsEverythingDown) {
    h.surfaces.record.ghostVisible = true;
    // The fake badge counts a hide only while it is visible, so it has to be shown for the
    // switch-off to be counted.
    h.surfaces.record.presenceVisible = true;
    h.keys.active = true;
    app().predictor().suggestion.set(" bonjour");
    app().predictor().cache().store("Je voulais", " te dire");
    const int presenceHides = h.surfaces.record.presenceHides;

    store().enabled.set(false);
    settle();
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
    EXPECT_EQ(h.surfaces.record.presenceHides, presenceHides + 1);
    EXPECT_EQ(app().predictor().suggestion.get(), "");
    // The stored completions go too, so none of them can be offered again after the switch comes
    // back on.
    EXPECT_FALSE(app().predictor().cache().lookup("Je voulais"));

    // Switching on again stands nothing down.
    const int ghostHides = h.surfaces.record.ghostHides;
    store().enabled.set(true);
    settle();
    EXPECT_EQ(h.surfaces.record.ghostHides, ghostHides);
}

TEST(PreferenceReactionLifetime, AChangeAfterTheObjectIsGoneDoesNothing) {
    AppHarness h;
    h.launch();
    h.store->targetCycleKey.set(TargetCycleKey::ctrlRight);
    // The application goes while its reaction to the change is still queued. Running the queue
    // afterwards must neither touch the destroyed object nor pass the new key on.
    h.app.reset();
    h.main.runUntilIdle();
    EXPECT_NE(h.keys.cycle, TargetCycleKey::ctrlRight);
}

}  // namespace
}  // namespace murmurelle::testing
