#include "AppHarness.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;
using LoadState = PredictorViewModel::LoadState;

ChunkFilter::Result emitAsIs(std::string_view accumulated, std::string_view, bool, std::int64_t, std::string_view) {
    return {ChunkVerdict::emit(std::string(accumulated)), std::nullopt, false, false};
}

class Warmth : public ::testing::Test {
protected:
    Warmth() {
        h.launch();
        states = predictor().loadState.observe([this](const LoadState& state) { seen.push_back(state); });
    }
    PredictorViewModel& predictor() { return h.app->predictor(); }
    // The field holds what was typed, so that the passes the clock runs see the same text (and show
    // the field's presence once it changed since the focus).
    void typed(const std::string& prefix) {
        h.desktop.setFieldValue(h.field, prefix);
        h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(prefix)));
        h.app->warmth().textBeforeCaret(prefix);
        h.settleReads();
    }

    AppHarness h;
    std::vector<LoadState> seen;
    Subscription states;
};

TEST_F(Warmth, FirstChangedTextLoadsTheModelOnce) {
    EXPECT_FALSE(predictor().isModelReady());
    h.app->warmth().textBeforeCaret("B");
    h.app->warmth().textBeforeCaret("Bo");  // the load already runs
    h.main.runUntilIdle();
    typed("Bon");  // loaded: nothing more to load
    EXPECT_TRUE(predictor().isModelReady());
    EXPECT_EQ(seen, (std::vector<LoadState>{PredictorViewModel::Loading{0}, PredictorViewModel::Ready{}}));
    EXPECT_EQ(h.engine->loadedPaths.size(), 1u);
    EXPECT_EQ(h.log.count("ghost_warm_reload"), 1u);
}

// The user types a few words while the model loads, then waits: the ghost comes once it is loaded,
// without another key.
TEST_F(Warmth, TextTypedWhileTheModelLoadsIsPredictedOnceItIsLoaded) {
    h.engine->holdLoads = true;
    h.passes();  // the field as it was at the focus
    h.desktop.type("Je pense que ");
    h.advance(500ms);
    ASSERT_EQ(predictor().loadState.get(), LoadState{PredictorViewModel::Loading{0}});
    EXPECT_EQ(h.app->lastPredictedPrefix(), "Je pense que ");
    EXPECT_TRUE(h.engine->calls.empty());

    h.engine->script({" oui", " bien", " sûr"});
    h.engine->releaseLoads();
    h.advance(500ms);
    EXPECT_TRUE(predictor().isModelReady());
    ASSERT_EQ(h.engine->calls.size(), 1u);
    EXPECT_NE(h.engine->calls[0].prompt.find("Je pense que"), std::string::npos);
    EXPECT_EQ(h.surfaces.record.ghostText, "oui bien sûr");

    // Loaded, it is asked once per text: passes over the same text ask nothing more.
    h.advance(500ms);
    EXPECT_EQ(h.engine->calls.size(), 1u);
}

TEST_F(Warmth, ModelStaysWhileTheUserTypesAndGoesAfterAMinuteOfSilence) {
    std::string text = "B";
    typed(text);
    for (int i = 0; i < 5; ++i) {
        h.advance(30s);
        text += "o";
        typed(text);
    }
    EXPECT_TRUE(predictor().isModelReady());

    h.surfaces.record.ghostVisible = true;
    h.keys.active = true;
    const int presenceHides = h.surfaces.record.presenceHides;
    h.advance(30s);
    typed(text);  // the caret moved, the text did not: no activity
    h.advance(30s);
    h.main.runUntilIdle();

    EXPECT_FALSE(predictor().isModelReady());
    EXPECT_EQ(predictor().loadState.get(), LoadState{PredictorViewModel::Idle{}});
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
    EXPECT_GT(h.surfaces.record.presenceHides, presenceHides);
    EXPECT_EQ(h.log.count("ghost_idle_unload"), 1u);
    EXPECT_EQ(h.engine->unloads, 1);

    typed(text + "n");  // typing again loads it again
    EXPECT_TRUE(predictor().isModelReady());
    EXPECT_EQ(h.log.count("ghost_warm_reload"), 2u);
}

// A ghost left alone for a minute goes with the model, and stays gone while the text stays: the
// passes over the same field do not bring it back. The next key does.
TEST_F(Warmth, AGhostLeftAMinuteGoesWithTheModelUntilTheTextChanges) {
    h.passes();
    h.engine->script({" oui", " bien", " sûr"});
    h.desktop.type("Je pense que ");
    h.advance(500ms);
    ASSERT_EQ(h.surfaces.record.ghostText, "oui bien sûr");
    ASSERT_TRUE(h.surfaces.record.ghostVisible);

    h.advance(61s);
    EXPECT_EQ(h.log.count("ghost_idle_unload"), 1u);
    const int presenceShows = h.surfaces.record.presenceShows;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(h.surfaces.record.ghostVisible) << "pass " << i;
        EXPECT_FALSE(h.keys.active) << "pass " << i;
        h.advance(1s);
    }
    EXPECT_EQ(h.surfaces.record.presenceShows, presenceShows) << "the badge put up and taken down at every pass";

    // A change of the text after the caret is none of the text before it.
    h.desktop.setFieldValue(h.field, "Je pense que  ");
    h.desktop.moveCaret(h.field, 13);
    h.advance(1s);
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(predictor().isModelReady());

    h.engine->script({" bien", " sûr"});
    h.desktop.setFieldValue(h.field, "Je pense que o");
    h.desktop.moveCaret(h.field, 14);
    h.advance(500ms);
    EXPECT_TRUE(predictor().isModelReady());
    EXPECT_TRUE(h.surfaces.record.ghostVisible);
    EXPECT_TRUE(h.keys.active);
}

// The caret moved after the unload: the text before it changed, and the model comes back for it.
TEST_F(Warmth, ACaretMovedAfterTheUnloadBringsTheModelBack) {
    h.passes();
    h.engine->script({" oui"});
    h.desktop.type("Je pense que ");
    h.advance(500ms);
    h.advance(61s);
    ASSERT_EQ(h.log.count("ghost_idle_unload"), 1u);
    h.desktop.moveCaret(h.field, 8);
    h.advance(500ms);
    EXPECT_TRUE(predictor().isModelReady());
}

TEST_F(Warmth, FailedLoadStaysFailedUntilTheDownloadArrives) {
    h.engine->loadSucceeds = false;
    typed("B");
    EXPECT_EQ(predictor().loadState.get(), LoadState{PredictorViewModel::Failed{"load_failed: gguf"}});
    EXPECT_EQ(predictor().lastError.get(), "load_failed: gguf");
    typed("Bo");
    EXPECT_EQ(h.log.count("ghost_warm_reload"), 1u);
    EXPECT_EQ(h.engine->loadedPaths.size(), 1u);  // the same missing file is not tried again

    h.engine->loadSucceeds = true;
    predictor().reloadAfterDownload(nullptr);
    h.main.runUntilIdle();
    EXPECT_TRUE(predictor().isModelReady());
    EXPECT_EQ(predictor().loadState.get(), LoadState{PredictorViewModel::Ready{}});

    // Unloaded after a minute, with nothing shown to hide.
    h.main.advance(60s);
    h.main.runUntilIdle();
    EXPECT_EQ(h.log.count("ghost_idle_unload"), 1u);
}

// No model file: the first key tries it, the next ones neither load nor read the history again, until
// a file lands where the model is looked for.
TEST_F(Warmth, WithoutAModelFileKeysNeitherReloadNorRebuildTheHistory) {
    // The model file is put where the program looks for it: in this test program's own home, never the
    // developer's.
    const std::filesystem::path home = std::filesystem::path(std::getenv("HOME")) / "warmth-without-a-model";
    h.environment.set("HOME", home.string());
    h.environment.set("XDG_DATA_HOME", (home / "data").string());
    h.engine->loadSucceeds = false;
    h.passes();
    const int corpusSets = h.engine->corpusSets;
    const std::string sentence = "Je pense que nous pourrons en parler demain matin vers dix heures.";
    for (std::size_t i = 0; i < 50; ++i) {
        h.desktop.type(sentence.substr(i, 1));
        h.passes();
    }
    EXPECT_EQ(h.engine->loadedPaths.size(), 1u);
    EXPECT_EQ(h.log.count("ghost_warm_reload"), 1u);
    EXPECT_EQ(h.engine->corpusSets, corpusSets) << "the history was handed to an engine that is not there";

    const std::filesystem::path model = h.engine->loadedPaths[0];
    std::filesystem::create_directories(model.parent_path());
    std::ofstream(model) << "GGUF";
    h.engine->loadSucceeds = true;
    h.desktop.type("d");
    h.advance(500ms);
    EXPECT_TRUE(predictor().isModelReady());
    EXPECT_EQ(h.engine->loadedPaths.size(), 2u);
    EXPECT_EQ(h.engine->corpusSets, corpusSets + 1);
    ASSERT_EQ(model.string().rfind(home.string(), 0), 0u) << model;
    std::filesystem::remove_all(home);
}

// The model comes back after an idle unload with the history as it was: the engine gets the corpus
// the predictor holds, and the history is not read again.
TEST_F(Warmth, ReloadAfterTheIdleUnloadKeepsThePersonalDataBuilt) {
    typed("Bonjour");
    h.main.runUntilIdle();
    ASSERT_TRUE(predictor().isModelReady());
    ASSERT_FALSE(predictor().personalizationNeedsHistory());
    const auto snapshot = predictor().historySnapshot();
    TypingHistoryEntry stored;
    stored.accepted = "une entrée écrite à côté";
    stored.bundleID = "com.example.notes";
    bool appended = false;
    h.store->history().append(stored, h.main, [&](bool) { appended = true; });
    h.main.runUntil([&] { return appended; });

    h.advance(61s);
    ASSERT_EQ(h.log.count("ghost_idle_unload"), 1u);
    const int corpusSets = h.engine->corpusSets;
    typed("Bonjour à");
    h.main.runUntilIdle();
    EXPECT_TRUE(predictor().isModelReady());
    EXPECT_EQ(h.engine->corpusSets, corpusSets + 1);
    EXPECT_EQ(predictor().historySnapshot(), snapshot) << "the whole history was read again";
}

TEST_F(Warmth, SwapMidGenerationDropsTheStreamAndHandsTheCorpusOver) {
    typed("B");
    h.environment.set("MURMURELLE_LONGGHOST_OFF", "");
    predictor().runtime().useChunkJudge(&emitAsIs);
    predictor().setHistorySnapshot({TypingHistoryEntry{{}, "Bonjour", " à tous", "com.example.notes", false},
                                    TypingHistoryEntry{{}, "", "Merci beaucoup", "com.example.notes", false}});
    const std::string other = GGUFModelOption::catalogue()[1].id;
    std::vector<std::string> shown;
    auto watch = predictor().suggestion.observe([&](const std::string& s) { shown.push_back(s); });

    ScriptedSuggestionEngine::Run run{{" je", " serai", " là"}, {}, {}, {}};
    run.beforeToken = [&](std::size_t index) {
        if (index == 1) predictor().swapGGUF(other);
    };
    h.engine->script(std::move(run));
    predictor().predict("On se voit demain, ", "", "", std::nullopt);
    h.main.runUntilIdle();

    EXPECT_TRUE(shown.empty()) << shown.front();  // the chunk sent before the swap is stale
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::none);
    EXPECT_EQ(predictor().ggufModelID(), other);
    EXPECT_EQ(predictor().loadState.get(), LoadState{PredictorViewModel::Ready{}});
    EXPECT_EQ(h.engine->loadedPaths.size(), 2u);
    EXPECT_EQ(h.engine->corpus, (std::vector<std::string>{"Bonjour  à tous", "Merci beaucoup"}));
    EXPECT_EQ(predictor().cache().size(), 0u);
    EXPECT_FALSE(h.log.contains("llm_done_stored"));

    predictor().swapGGUF(other);  // the same row: nothing
    h.main.runUntilIdle();
    EXPECT_EQ(h.engine->loadedPaths.size(), 2u);
}

// The warmth on its own, over the predictor and ghost of an application that is built but not
// launched: no pass runs beside it.
class WarmthAlone : public ::testing::Test {
protected:
    WarmthAlone()
        : app(h.build()), warmth(h.main, *h.store, app.predictor(), app.ghost(), prefix, [this] { ++standDowns; }) {}

    // The pass's reading of a field holding `text`, its caret at the end.
    AXSnapshot field(const std::string& text, std::uint64_t revision) {
        AXSnapshot snapshot;
        snapshot.text = text;
        snapshot.caretIndex = static_cast<std::int64_t>(text::utf16Length(text));
        snapshot.textRevision = revision;
        return snapshot;
    }
    void typed(const std::string& text, std::uint64_t revision) {
        if (prefix.update(field(text, revision))) warmth.textBeforeCaret(prefix.text());
        h.main.runUntilIdle();
    }

    AppHarness h;
    MurmurelleAppDelegate& app;
    PrefixAtCaret prefix;
    int standDowns = 0;
    ModelWarmth warmth;
};

TEST_F(WarmthAlone, LoadsOnceForTheChangedTextsAndTriesAFailedModelOnlyOnce) {
    h.engine->holdLoads = true;
    typed("B", 1);
    typed("Bo", 2);  // the load already runs
    EXPECT_EQ(h.engine->loadedPaths.size(), 1u);
    h.engine->loadSucceeds = false;
    h.engine->releaseLoads();
    h.main.runUntilIdle();
    ASSERT_FALSE(app.predictor().isModelReady());

    // Failed: the next texts try the same file no more, nor does the caret moving over the same text.
    typed("Bon", 3);
    typed("Bonj", 4);
    warmth.textBeforeCaret("Bonj");
    h.main.runUntilIdle();
    EXPECT_EQ(h.engine->loadedPaths.size(), 1u);
    EXPECT_EQ(standDowns, 0);
}

TEST_F(WarmthAlone, TheIdleUnloadHoldsTheGhostDownUntilTheTextBeforeTheCaretChanges) {
    typed("Bonjour", 1);
    ASSERT_TRUE(app.predictor().isModelReady());
    EXPECT_FALSE(warmth.holdsField(field("Bonjour", 1)));

    h.main.advance(ModelWarmth::idleDelay - 1s);
    h.main.runUntilIdle();
    typed("Bonjour ", 2);  // activity pushes the unload back
    h.main.advance(ModelWarmth::idleDelay - 1s);
    h.main.runUntilIdle();
    ASSERT_TRUE(app.predictor().isModelReady());
    h.main.advance(1s);
    h.main.runUntilIdle();
    EXPECT_FALSE(app.predictor().isModelReady());
    EXPECT_EQ(standDowns, 1);

    // The field as it was then, or another reading with the same text before the caret, stays down.
    EXPECT_TRUE(warmth.holdsField(field("Bonjour ", 2)));
    EXPECT_FALSE(warmth.holdsField(field("Bonjour ", 3)));
    EXPECT_TRUE(warmth.holdsPrefix("Bonjour ", field("Bonjour ", 3)));
    EXPECT_TRUE(warmth.holdsField(field("Bonjour ", 3)));

    // Another text before the caret lets it go, for good.
    EXPECT_FALSE(warmth.holdsPrefix("Bonjour à", field("Bonjour à", 4)));
    EXPECT_FALSE(warmth.holdsField(field("Bonjour ", 3)));
    EXPECT_FALSE(warmth.holdsPrefix("Bonjour ", field("Bonjour ", 3)));
}

TEST_F(Warmth, InstructionModelGoesThreeMinutesAfterTheLastCommit) {
    h.app->replyCommit().scheduleTranslationIdleUnload();
    h.main.advance(100s);
    h.app->replyCommit().scheduleTranslationIdleUnload();
    h.main.advance(179s);
    EXPECT_FALSE(h.log.contains("translate_idle_unload"));
    h.main.advance(1s);
    h.main.runUntilIdle();
    EXPECT_EQ(h.log.count("translate_idle_unload"), 1u);
    h.main.advance(600s);
    EXPECT_EQ(h.log.count("translate_idle_unload"), 1u);
}

}  // namespace
}  // namespace murmurelle::testing
