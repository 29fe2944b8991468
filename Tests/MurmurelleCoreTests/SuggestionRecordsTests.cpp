/*
 * Checks the small value types that carry a suggestion: its score, the ghost update, the mid-word
 * decision, the generation token, the request and the end reason. A Score multiplies three
 * factors, and that product is what the gate and the replacement test compare with their bars.
 * Equality and printed text are pinned exactly, so a change in rounding, field set or tag spelling
 * shows up here.
 */
#include "MurmurelleCore/GhostUpdate.h"
#include "MurmurelleCore/LifecycleEndReason.h"
#include "MurmurelleCore/MidWordFastDecision.h"
#include "MurmurelleCore/PredictRequest.h"
#include "MurmurelleCore/Score.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmurelle {
namespace {

// 0.6f and 0.85f both lie slightly above their decimal values, so their product rounds to the
// float just above 0.51f. Multiplying in decimal or comparing with a tolerance would hide that.
TEST(ScoreTest, ValueIsASinglePrecisionProductInOrder) {
    const Score score{0.6f, 1.0f, 0.85f};
    EXPECT_EQ(score.value(), 0.51000005f);
    EXPECT_NE(score.value(), 0.51f);
}

// Whole numbers keep their ‘.0’, and small values switch to an exponent between 0.0001 and
// 0.00001. The product is printed with its float rounding, hence 0.22500001 for 0.75 times 0.3.
TEST(ScoreTest, DescriptionUsesTheShortestTextThatReadsBack) {
    const struct {
        Score score;
        std::string_view description;
    } kCases[] = {
        {{0.6f, 1.0f, 0.85f}, "Score(src=0.6 pref=1.0 len=0.85 \u2192 0.51000005)"},
        {{0.0f, 0.0f, 0.0f}, "Score(src=0.0 pref=0.0 len=0.0 \u2192 0.0)"},
        {{0.75f, 1.0f, 0.3f}, "Score(src=0.75 pref=1.0 len=0.3 \u2192 0.22500001)"},
        {{0.0001f, 1.0f, 1.0f}, "Score(src=0.0001 pref=1.0 len=1.0 \u2192 0.0001)"},
        {{0.00001f, 1.0f, 2.0f}, "Score(src=1e-05 pref=1.0 len=2.0 \u2192 2e-05)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.score.description(), c.description);
    }
}

TEST(ScoreTest, GateAndReplacementBarsAreInclusive) {
    EXPECT_FALSE((Score{0.6f, 0.0f, 1.0f}).passesGate());
    EXPECT_TRUE((Score{0.25f, 1.0f, 1.0f}).passesGate());
    // nextafter gives the largest float below the bar, so this and the line above fix the limit at
    // exactly 0.25.
    EXPECT_FALSE((Score{std::nextafter(0.25f, 0.0f), 1.0f, 1.0f}).passesGate());

    // A shown score of 1 makes the bar 1.15f itself, with no rounding from the multiplication.
    const Score shown{1.0f, 1.0f, 1.0f};
    EXPECT_TRUE((Score{1.15f, 1.0f, 1.0f}).beats(shown));  // exactly 1.15 times
    EXPECT_FALSE((Score{std::nextafter(1.15f, 0.0f), 1.0f, 1.0f}).beats(shown));
}

// One differing factor inside the nested score is enough to make two updates unequal. Accepted
// words compare with case, unlike the branch vote, which pools spellings.
TEST(SuggestionRecordsTest, EqualityLooksAtEveryField) {
    const GhostUpdate ghost{"demain", SuggestionSource::llm, {0.6f, 1.0f, 1.0f}};
    EXPECT_EQ(ghost, (GhostUpdate{"demain", SuggestionSource::llm, {0.6f, 1.0f, 1.0f}}));
    EXPECT_NE(ghost, (GhostUpdate{"demain", SuggestionSource::llm, {0.6f, 1.0f, 0.85f}}));

    using Decision = SuggestionPolicy::MidWordFastDecision;
    EXPECT_EQ(Decision::fastAccept("Bonjour"), Decision::fastAccept("Bonjour"));
    EXPECT_NE(Decision::fastAccept("Bonjour"), Decision::fastAccept("bonjour"));
    EXPECT_EQ(Decision::fastReject(), Decision::fastReject());
    EXPECT_NE(Decision::fastReject(), Decision::uncertain());

    EXPECT_EQ(GenerationToken{7}, GenerationToken{7});
    EXPECT_NE(GenerationToken{7}, GenerationToken{8});
}

// The tags for none, history and undoCache differ from their enumerator names, so they cannot be
// derived from them.
TEST(SuggestionRecordsTest, SourceTagsAreThoseOfTheGateReasons) {
    const struct {
        SuggestionSource source;
        std::string_view tag;
    } kCases[] = {{SuggestionSource::none, "vide"},
                  {SuggestionSource::wordComplete, "wordComplete"},
                  {SuggestionSource::learnedWord, "learnedWord"},
                  {SuggestionSource::history, "corpus"},
                  {SuggestionSource::cache, "cache"},
                  {SuggestionSource::undoCache, "undo"},
                  {SuggestionSource::llm, "llm"}};
    for (const auto& c : kCases) EXPECT_EQ(tag(c.source), c.tag);
}

TEST(SuggestionRecordsTest, RequestWithoutSnapshotHasNoFieldDescription) {
    PredictRequest request;
    request.prefix = request.userTail = request.llmTail = "Bonjour";
    request.maxTokens = 12;
    request.token = GenerationToken{3};
    EXPECT_FALSE(request.axSnapshotPlaceholder || request.axSnapshotHelp || request.axSnapshotRole ||
                 request.axSnapshotSubrole || request.axTextAfterCaret);
    EXPECT_TRUE(request.fieldContextSlot.empty());
    EXPECT_TRUE(request.afterCursorSlot.empty());
    EXPECT_FALSE(request.ngramSnapshot.has_value());

    // An empty snapshot that is present still differs from no snapshot at all, so the copy must
    // compare unequal although its contents are default.
    PredictRequest copy = request;
    copy.ngramSnapshot = NgramSnapshot{};
    EXPECT_NE(copy, request);

    const auto partial = LifecycleEndReason::acceptedPartial(3);
    EXPECT_EQ(partial.kind, LifecycleEndReason::Kind::acceptedPartial);
    EXPECT_EQ(partial.chunks, 3);
}

}  // namespace
}  // namespace murmurelle
