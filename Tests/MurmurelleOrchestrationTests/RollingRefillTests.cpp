#include "PartsHarness.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

constexpr const char* bundle = "com.example.notes";

// The ghost "je pense que soleil " drawn after "Bonjour, ", of which "je pense que " was accepted by
// Tab: the part is made from its constructor, and the accept's state set through its own interface.
struct RefillBench {
    void start(std::string remainder = "soleil ") {
        p.install();
        p.showGhost("Bonjour, ", "je pense que " + remainder);
        partial().atBundleID = bundle;
        partial().atPrefix = "Bonjour, ";
        partial().soFar = "je pense que ";
        partial().remainder = remainder;
        p.loadSuggestionModel();
        p.predictor.setMaxTokens(40);
        p.predictor.setMaxWords(6);
    }

    void spawn() { p.ghost.maybeSpawnRollingRefill("Bonjour, je pense que ", bundle); }
    PartialAcceptance& partial() { return p.ghost.partial(); }
    bool inFlight() const { return p.ghost.rollingRefillInFlight(); }
    const std::string& anchor() const { return p.ghost.ghostAnchorFull(); }
    void settleReads() { p.settleReads(); }

    PartsHarness p;
    AppHarness& h = p.h;
};

class RollingRefill : public ::testing::Test, protected RefillBench {};

TEST_F(RollingRefill, AShortRemainderIsTopedUpToTheDepth) {
    start("soleil ");
    h.engine->script({" brille", " fort", " sur", " la", " ville", " ce", " matin"});
    spawn();
    EXPECT_TRUE(inFlight());
    settleReads();

    // One whole word left, a depth of six: five more words, one space between.
    EXPECT_EQ(partial().remainder, "soleil brille fort sur la ville");
    EXPECT_EQ(anchor(), "Bonjour, je pense que soleil brille fort sur la ville");
    EXPECT_FALSE(inFlight());
    EXPECT_EQ(h.log.count("ghost_rolling_refill"), 1u);
}

TEST_F(RollingRefill, NothingIsAskedWhenEnoughIsLeftOrTheSwitchesSaySo) {
    struct Case {
        const char* name;
        std::string remainder;
        std::vector<std::pair<std::string, std::string>> environment;
    };
    const std::vector<Case> cases = {
        {"two whole words", "soleil brille", {}},
        {"depth zero", "soleil ", {{"MW_ROLL_DEPTH", "0"}}},
        {"negative depth", "soleil ", {{"MW_ROLL_DEPTH", "-3"}}},
        {"rolling off", "soleil ", {{"MURMURELLE_ROLLING_OFF", ""}}},
        {"long ghost off", "soleil ", {{"MURMURELLE_LONGGHOST_OFF", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefillBench fixture;
        for (const auto& [name, value] : c.environment) fixture.h.environment.set(name, value);
        fixture.start(c.remainder);
        const auto calls = fixture.h.engine->calls.size();
        fixture.spawn();
        EXPECT_FALSE(fixture.inFlight());
        fixture.settleReads();
        EXPECT_EQ(fixture.h.engine->calls.size(), calls);
        EXPECT_EQ(fixture.partial().remainder, c.remainder);
    }
}

TEST_F(RollingRefill, AnInvalidDepthFallsBackToTheWordLimit) {
    h.environment.set("MW_ROLL_DEPTH", "beaucoup");
    start("soleil ");
    p.predictor.setMaxWords(3);
    h.engine->script({" brille", " fort", " sur", " la"});
    spawn();
    settleReads();
    EXPECT_EQ(partial().remainder, "soleil brille fort");
}

TEST_F(RollingRefill, ATabDuringTheRefillStillGetsTheWords) {
    start("soleil brille");
    h.environment.set("MW_ROLL_MIN", "3");
    h.engine->script({" fort", " sur", " la", " ville"});
    spawn();
    // The user accepts "soleil " before the answer arrives.
    partial().soFar += "soleil ";
    partial().remainder = "brille";
    settleReads();
    EXPECT_EQ(partial().remainder, "brille fort sur la ville");
}

TEST_F(RollingRefill, AStaleAnswerIsDroppedAndTheFlagsCleared) {
    struct Case {
        const char* name;
        std::function<void(AppHarness&, PartialAcceptance&)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"other application",
         [](AppHarness& h, PartialAcceptance&) {
             const auto other = h.desktop.launch("com.example.chat", "Chat");
             h.desktop.focusField(h.desktop.addField(h.desktop.openWindow(other, "Discussion"), {}));
         }},
        {"another prefix", [](AppHarness&, PartialAcceptance& a) { a.atPrefix = "Salut, "; }},
        {"diverged", [](AppHarness&, PartialAcceptance& a) { a.remainder = "lune "; }},
        {"accepted text replaced", [](AppHarness&, PartialAcceptance& a) { a.soFar = "tu "; }},
        {"ghost used up", [](AppHarness&, PartialAcceptance& a) { a.remainder.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefillBench fixture;
        fixture.start("soleil ");
        fixture.h.engine->script({" brille", " fort"});
        fixture.spawn();
        c.meanwhile(fixture.h, fixture.partial());
        const std::string before = fixture.partial().remainder;
        fixture.settleReads();
        EXPECT_EQ(fixture.partial().remainder, before);
        EXPECT_EQ(fixture.anchor(), "Bonjour, je pense que soleil ");
        EXPECT_FALSE(fixture.inFlight());
    }
}

TEST_F(RollingRefill, ACancelledRefillLeavesTheNextOneInFlight) {
    start("soleil ");
    h.engine->script({" brille", " fort"});
    h.engine->script({" brille", " fort"});
    spawn();
    p.ghost.cancelRollingRefill();
    EXPECT_FALSE(inFlight());
    spawn();
    EXPECT_TRUE(inFlight());
    settleReads();
    // Only the second refill's words, once.
    EXPECT_EQ(partial().remainder, "soleil brille fort");
    EXPECT_FALSE(inFlight());
}

// A model whose answer does not fit the ghost gives the same answer for the same ghost: the passes over
// it ask no more, until the user takes some of it.
TEST_F(RollingRefill, AnAnswerThatDidNotFitIsNotAskedForAgainUntilTheUserTakesMore) {
    start("soleil");
    h.engine->script(std::vector<std::string>{});
    spawn();
    settleReads();
    ASSERT_EQ(partial().remainder, "soleil");
    const auto calls = h.engine->calls.size();
    ASSERT_GT(calls, 0u);
    for (int pass = 0; pass < 3; ++pass) {
        spawn();
        settleReads();
    }
    EXPECT_EQ(h.engine->calls.size(), calls);
    EXPECT_FALSE(inFlight());

    // The user types along: what is left is shorter, and worth topping up again.
    partial().soFar += "so";
    partial().remainder = "leil";
    h.engine->script({" brille", " fort"});
    spawn();
    settleReads();
    EXPECT_EQ(h.engine->calls.size(), calls + 1);
    EXPECT_EQ(partial().remainder, "leil brille fort");
}

TEST_F(RollingRefill, WithoutALoadedModelTheFlagsJustClear) {
    p.install();
    partial().remainder = "soleil ";
    p.ghost.maybeSpawnRollingRefill("je pense que ", bundle);
    EXPECT_TRUE(inFlight());
    settleReads();
    EXPECT_FALSE(inFlight());
    EXPECT_EQ(partial().remainder, "soleil ");
}

// A busy machine: the model answers long after it was asked. The user types along a ghost from the
// history; near its end the program asks for more words. Where the history goes on, its own next
// words come at the join, and a model's words that arrive first never stand in their place.
TEST(RollingRefillBesideTheHistory, TheHistoryGoesOnWhereAModelAnswersLate) {
    AppHarness h;
    h.environment.set("MURMURELLE_AX_PUSH_OFF", "");
    h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
    h.spellChecker.addWords("fr", {"Je", "te", "confirme", "que", "la", "réunion", "de", "jeudi", "est", "maintenue"});
    h.build();
    h.store->typoEnabled.set(false);
    h.store->personalizationEnabled.set(true);
    h.launch();
    h.loadSuggestionModel();
    h.app->predictor().setMaxWords(3);
    h.app->predictor().setHistorySnapshot({TypingHistoryEntry{
        {}, "", "Je te confirme que la réunion de jeudi est maintenue", bundle, false, EntrySource::prose}});
    for (int i = 0; i < 40; ++i)
        h.engine->script(ScriptedSuggestionEngine::Run{{" zorglub", " zorg"}, {}, {}, std::nullopt, true});
    const auto typeAlong = [&](const std::string& typed) {
        for (const auto& key : text::graphemes(typed)) {
            h.desktop.type(std::string(key));
            h.passes(2);
        }
    };

    typeAlong("Je te conf");
    ASSERT_EQ(h.surfaces.record.ghostText, "irme que la");
    typeAlong("irme que");
    ASSERT_EQ(h.app->partialRemainder(), " la");
    h.engine->releaseHeld();  // the model's late answers, the refill's among them if it was asked
    h.passes(2);
    EXPECT_EQ(h.app->partialRemainder(), " la");

    typeAlong(" la ");
    EXPECT_EQ(h.surfaces.record.ghostText, "réunion de jeudi");
    EXPECT_TRUE(h.surfaces.record.ghostVisible);
    h.engine->releaseHeld();
    h.passes(2);
    EXPECT_EQ(h.surfaces.record.ghostText, "réunion de jeudi");
}

// The user types along a model's ghost until one word is left: the refill's words join it, and the
// passes that follow show the whole rest, the refill's words after the ghost's own.
TEST(RollingRefillAlongTheGhost, TheWordsJoinWhatIsLeftOfTheGhost) {
    AppHarness h;
    h.spellChecker.addWords("fr", {"Il", "fait", "beau", "le", "soleil", "brille"});
    h.build();
    h.store->typoEnabled.set(false);
    h.launch();
    h.loadSuggestionModel();
    h.app->predictor().setMaxWords(4);
    h.passes();
    h.engine->script({" soleil", " brille"});
    h.desktop.type("Il fait beau, le ");
    h.passes(12);
    ASSERT_EQ(h.surfaces.record.ghostText, "soleil brille");

    h.engine->script({" fort", " ce", " matin"});
    const std::string typed = "soleil ";
    for (const auto& key : text::graphemes(typed)) {
        h.desktop.type(std::string(key));
        h.passes(2);
    }
    h.settleReads();
    h.passes(2);
    EXPECT_EQ(h.app->partialRemainder(), "brille fort ce matin");
    EXPECT_EQ(h.surfaces.record.ghostText, "brille fort ce matin");

    h.desktop.type("b");
    h.passes(2);
    EXPECT_EQ(h.surfaces.record.ghostText, "rille fort ce matin");
}

TEST(WholeWordCount, CountsRunsOfNonBlanks) {
    EXPECT_EQ(GhostFollowing::wholeWordCount(""), 0);
    EXPECT_EQ(GhostFollowing::wholeWordCount("  \n "), 0);
    EXPECT_EQ(GhostFollowing::wholeWordCount("mot "), 1);
    EXPECT_EQ(GhostFollowing::wholeWordCount(" l'été\tdernier, déjà "), 3);
}

}  // namespace
}  // namespace murmurelle::testing
