/*
 * Pins down how a half-typed word gets completed: whether a candidate extends it, how a word
 * broken into pieces is joined again, and when a proposal may be shown. A greedy word can be
 * settled from its probability alone, or put to a vote with the lead words of several branches,
 * whose agreement bar comes from an Environment. The fixture's spelling checker decides what
 * counts as a word, so words added to it change what the same policy answers.
 */
#include "MurmurelleCore/MidWordFastDecision.h"
#include "MurmurelleCore/SuggestionPolicy.h"

#include "PolicyTestSupport.h"

#include "MurmurelleBase/Environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

using MidWordTest = PolicyTest;
using Decision = SuggestionPolicy::MidWordFastDecision;
using Verdict = SuggestionPolicy::MidWordBranchVerdict;

// Two conditions must hold together: the modal text begins with the partial, ignoring case, and
// its last word is in the dictionary. ‘bonjour zz’ meets the first but ends in an unknown word. An
// empty partial is a prefix of anything, so ‘chat’ passes on the dictionary alone.
TEST_F(MidWordTest, ValidExtensionRestatesThePartialAndEndsWithAWord) {
    const struct {
        const char* partial;
        const char* modal;
        bool extends;
    } kCases[] = {
        {"Bonj", "bonjour", true},  // case ignored
        {"bonj", "Bonjour", true},     {"Bonj", "bonsoir", false}, {"Bonj", "", false},
        {"bonj", "bonjour à", true},  // the trailing word is ‘à’
        {"bonj", "bonjour zz", false}, {"bonj", "bonjo", false},   {"", "chat", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.partial) + " → " + c.modal);
        EXPECT_EQ(policy_.midWordValidExtends(c.partial, c.modal), c.extends);
    }
}

// Pieces are joined until the result is a known word that extends the partial; if no join
// succeeds, the first piece comes back alone. With ‘ab cd ef gh’ and ‘abc’, the result is
// ‘abcdefgh’, made of four pieces.
TEST_F(MidWordTest, DefragRejoinsAWordTheModelSplit) {
    spelling_.addWords("fr", {"abcdefgh", "abcdefghij"});
    const struct {
        const char* text;
        const char* partial;
        const char* word;
    } kCases[] = {
        {" bonjour tout", "bonj", "bonjour"},
        {"bon jour à", "bon", "bon"},  // the lead alone already extends
        {"bon jour à", "bonj", "bonjour"},
        {"  bon jour", "bonj", "bonjour"},
        {"aujour d hui", "aujour", "aujour"},  // neither ‘aujourd’ nor ‘aujourdhui’ is a word
        {"ab cd ef gh ij", "ab", "abcdefgh"},  // at most four pieces
        {"ab cd ef gh", "abc", "abcdefgh"},
        {"bon, jour", "bonj", "bon"},  // a comma ends the word
        {"bon 1our", "bonj", "bon"},   // the next piece must start with a letter
        {"", "bonj", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.partial);
        EXPECT_EQ(policy_.midWordLeadWordDefrag(c.text, c.partial), c.word);
    }
    // Five pieces would give ‘abcdefghij’, a known word that extends the partial, and six would
    // give the word added here. Getting ‘ab’ back shows that the four-piece limit wins over a
    // longer match.
    spelling_.addWords("fr", {"abcdefghijkl"});
    EXPECT_EQ(policy_.midWordLeadWordDefrag("ab cd ef gh ij kl", "abcdefghi"), "ab");
    EXPECT_EQ(SuggestionPolicy::midWordLeadWord("  aujourd'hui, oui"), "aujourd'hui");
}

// A greedy word that does not validly extend the partial is rejected whatever its probability,
// even a missing one. Acceptance needs at least four typed characters and a probability of 0.85 or
// more; otherwise the answer stays uncertain.
TEST_F(MidWordTest, FastDecisionOnTheGreedyWord) {
    const struct {
        const char* partial;
        const char* greedy;
        std::optional<double> p;
        Decision decision;
    } kCases[] = {
        {"bonj", "bonjour", 0.9, Decision::fastAccept("bonjour")},
        {"bonj", "bonjour", 0.85, Decision::fastAccept("bonjour")},
        {"Bonj", "Bonjour", 0.99, Decision::fastAccept("Bonjour")},
        {"bonj", "bonjour", 0.84, Decision::uncertain()},
        {"bonj", "bonjour", std::nullopt, Decision::uncertain()},
        {"bon", "bonjour", 0.99, Decision::uncertain()},  // three characters are too few
        {"bonj", "bonsoir", 0.99, Decision::fastReject()},
        {"bonj", "bonjo", std::nullopt, Decision::fastReject()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.partial) + " → " + c.greedy);
        EXPECT_EQ(policy_.midWordFastDecision(c.partial, c.greedy, c.p), c.decision);
    }
}

// The greedy word adds one vote, so shares are out of the leads plus one: two spellings of
// ‘bonjour’ and the greedy word make 3 of 4, or 0.75. In the second row both forms have two votes,
// and ‘bonsoir’ wins because the leads come before the greedy word. Showing needs both the
// agreement bar, 0.6 inclusive, and a valid extension.
TEST_F(MidWordTest, BranchesVoteWithTheGreedyWord) {
    const FakeEnvironment defaults;
    const struct {
        std::vector<std::string> leads;
        Verdict verdict;
    } kCases[] = {
        {{"Bonjour", "bonjour", "bonsoir"}, {true, "Bonjour", 0.75}},  // the first lead of the winning form
        {{"bonsoir", "bonsoir", "bonjour"}, {false, "bonsoir", 0.5}},
        {{}, {true, "bonjour", 1.0}},
        {{"bonjour", "bonjour", "bonsoir", "bonsoir"}, {true, "bonjour", 0.6}},  // 3 of 5
        {{"bonsoir", "bonsoir", "bonsoir"}, {false, "bonsoir", 0.75}},           // agreed, but not an extension
        {{"bonjo", "bonsoir", "bonsai"}, {false, "bonjo", 0.25}},                // equal counts: the first form met
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.leads.size());
        EXPECT_EQ(policy_.midWordBranchDecision("bonj", "bonjour", c.leads, defaults), c.verdict);
    }
    // Full agreement, 1 of 1, still shows nothing when the word is unknown. The parentheses keep
    // the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(policy_.midWordBranchDecision("bonj", "bonjo", {}, defaults), (Verdict{false, "bonjo", 1.0}));
}

TEST_F(MidWordTest, AgreementThresholdComesFromTheEnvironment) {
    FakeEnvironment environment;
    // One lead plus the greedy word gives ‘bonjour’ two votes of four: below the default 0.6, but
    // exactly on a bar of 0.5.
    const std::vector<std::string> twoOfFour = {"bonjour", "bonsoir", "bonsai"};
    EXPECT_FALSE(policy_.midWordBranchDecision("bonj", "bonjour", twoOfFour, environment).show);
    environment.set("MW_AGREE", "0.5");
    EXPECT_EQ(policy_.midWordBranchDecision("bonj", "bonjour", twoOfFour, environment),
              (Verdict{true, "bonjour", 0.5}));
    environment.set("MW_AGREE", "beaucoup");  // unreadable: the default holds
    EXPECT_FALSE(policy_.midWordBranchDecision("bonj", "bonjour", twoOfFour, environment).show);
}

// The chunk's text before its first space is glued to the partial, and the result must be a known
// word: ‘bonj’ and ‘our’ pass, ‘bonj’ and ‘ou’ do not.
TEST_F(MidWordTest, StreamedChunkTestsOnThePartialWord) {
    EXPECT_TRUE(policy_.healingMidWordAdmits("bonj", "our à tous"));
    EXPECT_FALSE(policy_.healingMidWordAdmits("bonj", " à tous"));
    EXPECT_FALSE(policy_.healingMidWordAdmits("bonj", "ou"));
    EXPECT_FALSE(policy_.healingMidWordAdmits("bonj", ""));
    EXPECT_TRUE(policy_.healingMidWordAdmits("le", "s chats"));

    // Only the ghost's first run counts, and it may hold one or two characters, apostrophe or
    // digit included: ‘s noirs’ passes, ‘our’ does not. The tail must end inside a word. No
    // dictionary is consulted, as the call is static.
    const struct {
        const char* ghost;
        const char* tail;
        bool micro;
    } kCases[] = {
        {"s", "chat", true},       {"s noirs", "chat", true}, {"ur", "bonjo", true},
        {"our", "bonj", false},    {"s", "chat ", false},     {"s", "", false},
        {" noirs", "chat", false}, {"'s", "chat", true},      {"1", "12", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.ghost) + " | " + c.tail);
        EXPECT_EQ(SuggestionPolicy::isMicroCorpusCompletion(c.ghost, c.tail), c.micro);
    }
}

}  // namespace
}  // namespace murmurelle
