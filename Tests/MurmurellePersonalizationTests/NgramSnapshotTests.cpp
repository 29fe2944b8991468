/*
 * Checks the scoring of NgramSnapshot on rows written out by hand, apart from the counting that
 * normally produces them. A lookup takes the trigram row of the last two ids and the bigram row of
 * the last id, scores their entries against the row totals, halves the bigram scores and keeps the
 * larger where a token is in both. Hand-made rows also allow states such as a zero total.
 */
#include "MurmurellePersonalization/NgramSnapshot.h"

#include "MurmurellePersonalization/NgramCounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace murmurelle {
namespace {

using ::testing::FloatNear;
using ::testing::IsEmpty;

constexpr float kTolerance = 1e-6f;

std::vector<NgramCandidate> sorted(std::vector<NgramCandidate> candidates) {
    std::sort(candidates.begin(), candidates.end(),
              [](const NgramCandidate& a, const NgramCandidate& b) { return a.token < b.token; });
    return candidates;
}

// The rows that ingesting [5, 7, 9] leaves.
NgramSnapshot rowsOf579() {
    // The arguments are bigram rows, their totals, trigram rows, their totals and the smoothing.
    // Rows and totals must have the same keys.
    return NgramSnapshot({{5, {{7, 1}}}, {7, {{9, 1}}}}, {{5, 1}, {7, 1}}, {{NgramSnapshot::pack2(5, 7), {{9, 1}}}},
                         {{NgramSnapshot::pack2(5, 7), 1}}, 0.01f);
}

TEST(NgramSnapshotTest, ValueOfACountWithTheSmoothing) {
    const struct {
        std::uint32_t count, total;
        float value;
    } kCases[] = {{1, 1, 0.693147f}, {3, 4, 1.040585f}, {0, 5, 0.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.count << "/" << c.total);
        EXPECT_THAT(NgramSnapshot::value(c.count, c.total, 0.01f), FloatNear(c.value, kTolerance));
    }
    EXPECT_THAT(0.5f * NgramSnapshot::value(3, 4, 0.01f), FloatNear(0.520293f, kTolerance));
}

TEST(NgramSnapshotTest, EmptySnapshotHasNoCandidates) {
    const NgramSnapshot empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.laplace(), 0.01f);
    // Contexts shorter and longer than the two ids a lookup uses must all be accepted.
    for (const std::vector<std::int64_t>& context : {std::vector<std::int64_t>{}, {1}, {1, 2}, {5, 7, 9}})
        EXPECT_THAT(empty.candidates(context), IsEmpty());
    EXPECT_TRUE(NgramCounts().snapshot().isEmpty());
}

TEST(NgramSnapshotTest, TrigramValueBeatsHalfTheBigram) {
    const NgramSnapshot snapshot = rowsOf579();
    EXPECT_FALSE(snapshot.isEmpty());

    const auto afterPair = snapshot.candidates(std::vector<std::int64_t>{5, 7});
    // 9 is in both the trigram row and the bigram row of 7 but is listed once, with 0.693 rather
    // than 0.347.
    ASSERT_EQ(afterPair.size(), 1u);
    EXPECT_EQ(afterPair[0].token, 9);
    EXPECT_THAT(afterPair[0].bonus, FloatNear(0.693147f, kTolerance));

    const auto afterOne = snapshot.candidates(std::vector<std::int64_t>{7});
    ASSERT_EQ(afterOne.size(), 1u);
    EXPECT_EQ(afterOne[0].token, 9);
    EXPECT_THAT(afterOne[0].bonus, FloatNear(0.346574f, kTolerance));

    EXPECT_THAT(snapshot.candidates(std::vector<std::int64_t>{}), IsEmpty());
}

TEST(NgramSnapshotTest, BigramRowAddsTokensAndKeepsTheLargerBonus) {
    // After (1, 2): the trigram row saw 3 once in 10; the bigram row of 2 saw 3 nine times in 10 and 4
    // once. Half the bigram value of 3 is larger than its trigram value, so it wins.
    const NgramSnapshot snapshot({{2, {{3, 9}, {4, 1}}}}, {{2, 10}}, {{NgramSnapshot::pack2(1, 2), {{3, 1}, {5, 9}}}},
                                 {{NgramSnapshot::pack2(1, 2), 10}}, 0.01f);
    const auto candidates = sorted(snapshot.candidates(std::vector<std::int64_t>{1, 2}));
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].token, 3);
    // The trigram gives 3 only about 0.070, against about 1.036 from half the bigram.
    EXPECT_THAT(candidates[0].bonus, FloatNear(0.5f * NgramSnapshot::value(9, 10, 0.01f), kTolerance));
    EXPECT_EQ(candidates[1].token, 4);
    EXPECT_THAT(candidates[1].bonus, FloatNear(0.5f * NgramSnapshot::value(1, 10, 0.01f), kTolerance));
    EXPECT_EQ(candidates[2].token, 5);
    // 5 is in the trigram row alone and keeps its full value, about 2.073, with no halving.
    EXPECT_THAT(candidates[2].bonus, FloatNear(NgramSnapshot::value(9, 10, 0.01f), kTolerance));
}

TEST(NgramSnapshotTest, RowWithAZeroTotalGivesNothing) {
    const NgramSnapshot snapshot({{2, {{3, 1}}}}, {{2, 0}}, {{NgramSnapshot::pack2(1, 2), {{4, 1}}}},
                                 {{NgramSnapshot::pack2(1, 2), 0}}, 0.01f);
    // With a total of 0 only the smoothing would be left as divisor, and a count of 1 would score
    // about 70, so such a row is passed over.
    EXPECT_THAT(snapshot.candidates(std::vector<std::int64_t>{1, 2}), IsEmpty());
}

TEST(NgramSnapshotTest, IdsAreTheirLow32Bits) {
    EXPECT_EQ(NgramSnapshot::pack2(-1, 2), NgramSnapshot::pack2(4294967295, 2));
    // A sign-extended -1 in the second place would overwrite the first id in the upper half;
    // cutting it to 32 bits first keeps the 1.
    EXPECT_EQ(NgramSnapshot::pack2(1, -1), NgramSnapshot::pack2(1, 4294967295));
    EXPECT_EQ(NgramSnapshot::pack2(1, 2), (std::uint64_t{1} << 32) | 2);

    const NgramSnapshot snapshot({{4294967295u, {{9, 1}}}}, {{4294967295u, 1}}, {}, {}, 0.01f);
    EXPECT_EQ(snapshot.candidates(std::vector<std::int64_t>{-1}),
              snapshot.candidates(std::vector<std::int64_t>{4294967295}));
    EXPECT_EQ(snapshot.candidates(std::vector<std::int64_t>{-1}).size(), 1u);
}

TEST(NgramSnapshotTest, EqualityComparesContents) {
    EXPECT_EQ(rowsOf579(), rowsOf579());
    // Equality also shows that a default snapshot is the same as four empty maps with a smoothing
    // of 0.01.
    EXPECT_EQ(NgramSnapshot(), NgramSnapshot({}, {}, {}, {}, 0.01f));
    EXPECT_NE(rowsOf579(), NgramSnapshot());
}

}  // namespace
}  // namespace murmurelle
