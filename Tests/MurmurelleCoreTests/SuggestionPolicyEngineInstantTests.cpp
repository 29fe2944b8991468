#include "MurmurelleCore/SuggestionPolicyEngine.h"

#include "PolicyTestSupport.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/LearnedLexicon.h"
#include "MurmurelleTyping/WordCompleter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

class InstantRouteTest : public PolicyTest {
protected:
    std::optional<GhostUpdate> route(const std::string& tail, const std::vector<TypingHistoryEntry>& history,
                                     const LearnedLexicon* lexicon = nullptr) {
        return engine_.routeInstant(tail, history, completer_, lexicon);
    }

    static TypingHistoryEntry accepted(std::string text) {
        TypingHistoryEntry entry = prose(std::move(text));
        entry.source = EntrySource::accept;
        return entry;
    }

    FakeClock clock_;
    FakeEnvironment environment_;
    SuggestionPolicyEngine engine_{4, spelling_, clock_, environment_};
    WordCompleter completer_{spelling_};
    LogCapture log_;
};

TEST_F(InstantRouteTest, GhostFromTheTypedProseOfTheHistory) {
    const std::vector<TypingHistoryEntry> history = {accepted("Samedi nous irons au lac"),
                                                     prose("Samedi nous irons au parc avec Marc et Léa")};
    const auto ghost = route("Demain nous irons au ", history);
    ASSERT_TRUE(ghost);
    // Capped at the engine's four words; ‘ nous irons au ’ is 15 characters.
    EXPECT_EQ(*ghost, (GhostUpdate{"parc avec Marc et", SuggestionSource::history, {0.92f, 1.0f, 1.0f}}));
    EXPECT_EQ(log_.lastCount("ghost_corpus_fastpath"), 15);

    // Accepted suggestions are never replayed.
    EXPECT_FALSE(route("Demain nous irons au ", {accepted("Samedi nous irons au parc avec Marc")}));
    // The cap follows the predictor's.
    engine_.updateMaxWords(2);
    EXPECT_EQ(route("Demain nous irons au ", history)->text, "parc avec");
}

TEST_F(InstantRouteTest, HistoryContinuationThatStopsInABrokenWordIsRejected) {
    const auto ghost = route("Demain nous irons au ", {prose("Samedi nous irons au parc Mon")});
    EXPECT_FALSE(ghost);
    EXPECT_EQ(log_.lastCount("ghost_corpus_recall_rejected"), 8);
    EXPECT_FALSE(log_.contains("ghost_corpus_fastpath"));
}

TEST_F(InstantRouteTest, MidWordTakesEightCharactersAndAfterAWordTwelve) {
    const std::vector<TypingHistoryEntry> history = {prose("on se voit le mardi soir"), prose("on se voit le 12 mars")};
    // ‘oit le mar’: 10 characters, enough inside a word.
    const auto midWord = route("Zoit le mar", history);
    ASSERT_TRUE(midWord);
    EXPECT_EQ(midWord->text, "di soir");
    // ‘oit le 12’: 9 characters after a digit, where 12 are needed.
    EXPECT_FALSE(route("Zoit le 12", history));
    environment_.set("MW_STRONG_MINCHARS", "9");
    const auto afterDigit = route("Zoit le 12", history);
    ASSERT_TRUE(afterDigit);
    EXPECT_EQ(afterDigit->text, " mars");
    // Six characters inside a word find nothing in the history.
    EXPECT_FALSE(route("le mar", history));
}

TEST_F(InstantRouteTest, ExactHistoryMatchAfterASpaceNeedsItsBar) {
    const std::vector<TypingHistoryEntry> history = {prose("Je vais bien merci")};
    // Too short for the strong match, whole in the entry.
    const auto ghost = route("Je vais ", history);
    ASSERT_TRUE(ghost);
    EXPECT_EQ(*ghost, (GhostUpdate{"bien merci", SuggestionSource::history, {0.75f, 1.0f, 1.0f}}));
    EXPECT_EQ(log_.lastCount("ghost_history_match"), 10);

    // One word scores 0.75 × 0.6 = 0.45, under the bar of 0.6.
    EXPECT_FALSE(route("Je vais ", {prose("Je vais bien")}));
    // The bar is inclusive, and read at every call.
    environment_.set("MURMURELLE_REPLAY_L1_BAR", "0.75");
    EXPECT_TRUE(route("Je vais ", history));
    environment_.set("MURMURELLE_REPLAY_L1_BAR", "0.76");
    EXPECT_FALSE(route("Je vais ", history));
    // Only after a space.
    environment_.unset("MURMURELLE_REPLAY_L1_BAR");
    EXPECT_FALSE(route("Je vais,", {prose("Je vais, bien merci")}));
}

TEST_F(InstantRouteTest, GhostFromTheLearnedLexiconInsideAWord) {
    const LearnedLexicon lexicon =
        LearnedLexicon::build({prose("je vois Marcel demain"), prose("avec Marcel ce soir"), prose("merci Marcel")},
                              LearnedLexicon::defaultStopwords());
    const auto ghost = route("Je dis bonjour à Mar", {}, &lexicon);
    ASSERT_TRUE(ghost);
    EXPECT_EQ(*ghost, (GhostUpdate{"cel", SuggestionSource::learnedWord, {0.80f, 1.0f, 0.6f}}));
    EXPECT_EQ(log_.lastCount("ghost_learned_word"), 3);
    // The history's words do not count as typed prose for the corpus step.
    EXPECT_FALSE(route("Je dis bonjour à Mar", {}));
    // Two letters are too few for the lexicon.
    EXPECT_FALSE(route("Je dis bonjour à Ma", {}, &lexicon));
}

TEST_F(InstantRouteTest, WordCompleterOnlyWhenSwitchedOn) {
    spelling_.setCompletions("fr", "bonj", {"bonjour"});
    EXPECT_FALSE(route("Je dis bonj", {}));
    environment_.set("MURMURELLE_WORDCOMPLETER", "");
    const auto ghost = route("Je dis bonj", {});
    ASSERT_TRUE(ghost);
    EXPECT_EQ(*ghost, (GhostUpdate{"our", SuggestionSource::wordComplete, {0.55f, 1.0f, 0.6f}}));
    EXPECT_EQ(log_.lastCount("ghost_word_complete"), 3);
    // Completions of fewer than three characters are not worth a ghost.
    spelling_.setCompletions("fr", "bonjo", {"bonjour"});
    EXPECT_FALSE(route("Je dis bonjo", {}));
}

TEST_F(InstantRouteTest, AWholeWordIsLeftToTheModel) {
    const LearnedLexicon lexicon = LearnedLexicon::build({prose("avec Pourcel ce soir"), prose("merci Pourcel")},
                                                         LearnedLexicon::defaultStopwords());
    environment_.set("MURMURELLE_WORDCOMPLETER", "1");
    spelling_.setCompletions("fr", "pour", {"pourquoi"});
    EXPECT_FALSE(route("Je dis pour", {}, &lexicon));
    // The history still answers, before the word is judged.
    const auto ghost = route("Je dis pour", {prose("et je dis pour finir merci")});
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->text, " finir merci");
}

TEST_F(InstantRouteTest, ChangedHistoryIsSearchedAnew) {
    const auto ghostText = [this](const std::vector<TypingHistoryEntry>& history) {
        const auto ghost = route("Demain nous irons au ", history);
        return ghost ? ghost->text : std::string("(none)");
    };
    std::vector<TypingHistoryEntry> history = {prose("Samedi nous irons au parc avec nous")};
    EXPECT_EQ(ghostText(history), "parc avec nous");
    history[0].accepted = "Samedi nous irons au lac";
    EXPECT_EQ(ghostText(history), "lac");
    // A new entry in front: the older one keeps its place behind it, and a longer match wins.
    history.insert(history.begin(), prose("Zirons au cinéma"));
    EXPECT_EQ(ghostText(history), "lac");
    history.insert(history.begin(), prose("nous irons au bois", "et"));
    EXPECT_EQ(ghostText(history), "bois");
    // Told that the two halves make one word, the entry reads ‘etnous irons au bois’.
    history[0].midWordContinuation = true;
    EXPECT_EQ(ghostText(history), "lac");
    history.erase(history.begin() + 1, history.end());
    EXPECT_EQ(ghostText(history), "bois");
    EXPECT_EQ(ghostText({}), "(none)");
}

}  // namespace
}  // namespace murmurelle
