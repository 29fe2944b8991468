/*
 * Covers the counting of bigrams and trigrams in NgramCounts and the asynchronous NgramModel
 * around it. Ingested ids raise pair and triple counts together with per-context rows and totals;
 * candidates and bonus turn these into scores, and a snapshot freezes them. The tokenizer tag
 * decides whether counts survive, since ids from another tokenizer mean other words. The model
 * tests then check that requests run in the order they were made and that answers arrive through
 * the caller's executor.
 */
#include "MurmurellePersonalization/NgramModel.h"

#include "MurmurellePersonalization/NgramCounts.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/SerialQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace murmurelle {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using Ids = std::vector<std::int64_t>;

constexpr float kTolerance = 1e-6f;
// The lowest bit that a 21-bit field would lose.
constexpr std::int64_t k2to21 = std::int64_t{1} << 21;

// Puts candidates in token order, so that checks by index don't depend on the order in which the
// rows were merged.
std::vector<NgramCandidate> sorted(std::vector<NgramCandidate> candidates) {
    std::sort(candidates.begin(), candidates.end(),
              [](const NgramCandidate& a, const NgramCandidate& b) { return a.token < b.token; });
    return candidates;
}

// One id has no successor, so it leaves neither a count nor an empty row.
TEST(NgramCountsTest, FewerThanTwoIdsChangeNothing) {
    NgramCounts counts;
    counts.ingest(Ids{});
    counts.ingest(Ids{5});
    EXPECT_TRUE(counts.isEmpty());
    EXPECT_TRUE(counts.snapshot().isEmpty());
}

TEST(NgramCountsTest, IngestKeepsCountsRowsAndTotalsTogether) {
    NgramCounts counts;
    counts.ingest(Ids{5, 7});
    EXPECT_EQ(counts.bigramCount(5, 7), 1u);
    EXPECT_EQ(counts.bigramTotal(), 1u);
    EXPECT_EQ(counts.trigramTotal(), 0u);
    EXPECT_THAT(counts.snapshot().bigramRowEntries().at(5), ElementsAre(NgramEntry{7, 1}));
    EXPECT_EQ(counts.snapshot().bigramRowTotal().at(5), 1u);
    EXPECT_THAT(counts.snapshot().trigramRowTotal(), IsEmpty());

    counts.clear();
    // The pairs are 5-7, 7-5, 5-7 and the triples 5-7-5, 7-5-7: totals of 3 and 2, with the
    // repeated pair raising one row entry to 2 instead of adding a second. The clear above
    // matters, or the earlier 5-7 would make it 3.
    counts.ingest(Ids{5, 7, 5, 7});
    const NgramSnapshot rows = counts.snapshot();
    EXPECT_EQ(counts.bigramCount(5, 7), 2u);
    EXPECT_EQ(counts.bigramCount(7, 5), 1u);
    EXPECT_EQ(counts.trigramCount(5, 7, 5), 1u);
    EXPECT_EQ(counts.trigramCount(7, 5, 7), 1u);
    EXPECT_EQ(counts.bigramTotal(), 3u);
    EXPECT_EQ(counts.trigramTotal(), 2u);
    EXPECT_THAT(rows.bigramRowEntries().at(5), ElementsAre(NgramEntry{7, 2}));
    EXPECT_THAT(rows.bigramRowEntries().at(7), ElementsAre(NgramEntry{5, 1}));
    EXPECT_EQ(rows.bigramRowTotal().at(5), 2u);
    EXPECT_THAT(rows.trigramRowEntries().at(NgramSnapshot::pack2(5, 7)), ElementsAre(NgramEntry{5, 1}));
    EXPECT_EQ(rows.trigramRowTotal().at(NgramSnapshot::pack2(7, 5)), 1u);
}

TEST(NgramCountsTest, SuccessorsKeepTheirOrderOfFirstAppearance) {
    NgramCounts counts;
    // After 1 come 3, 2 and 3 again. The row keeps 3 before 2, not sorted by id, and the second 3
    // raises the entry where it stands.
    counts.ingest(Ids{1, 3, 1, 2, 1, 3});
    EXPECT_THAT(counts.snapshot().bigramRowEntries().at(1), ElementsAre(NgramEntry{3, 2}, NgramEntry{2, 1}));
}

TEST(NgramCountsTest, NoNgramSpansTwoTexts) {
    NgramCounts counts;
    counts.ingest(Ids{1, 2});
    counts.ingest(Ids{3, 4});
    // Joining the two texts would have counted the pair (2, 3) and two triples.
    EXPECT_EQ(counts.bigramCount(2, 3), 0u);
    EXPECT_EQ(counts.bigramTotal(), 2u);
    EXPECT_EQ(counts.trigramTotal(), 0u);
}

TEST(NgramCountsTest, CandidatesAndBonusAfter579) {
    NgramCounts counts;
    counts.ingest(Ids{5, 7, 9});
    const auto candidates = counts.candidates(Ids{5, 7});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].token, 9);
    EXPECT_THAT(candidates[0].bonus, FloatNear(0.693147f, kTolerance));

    // A known pair gives the full value. The unseen pair (1, 7) falls back to its last id and gets
    // half the bigram value, the same as 7 alone. No context, or a successor not seen after 7,
    // gives 0.
    const struct {
        Ids context;
        std::int64_t next;
        float bonus;
    } kCases[] = {
        {{5, 7}, 9, 0.693147f}, {{7}, 9, 0.346574f}, {{}, 9, 0.0f}, {{7}, 5, 0.0f}, {{1, 7}, 9, 0.346574f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.context));
        EXPECT_THAT(counts.bonus(c.next, c.context), FloatNear(c.bonus, kTolerance));
    }
}

TEST(NgramCountsTest, BonusPrefersTheTrigramWhereCandidatesKeepTheLarger) {
    // After (1, 2), 3 came once; after 2 alone it came nine times out of ten.
    NgramCounts counts;
    counts.ingest(Ids{1, 2, 3});
    for (int i = 0; i < 8; ++i) counts.ingest(Ids{2, 3});
    counts.ingest(Ids{2, 4});
    const float trigram = NgramSnapshot::value(1, 1, 0.01f);
    const float halfBigram = 0.5f * NgramSnapshot::value(9, 10, 0.01f);
    ASSERT_GT(halfBigram, trigram);

    // The two calls differ on purpose here. For token 3 the trigram is worth about 0.693 and half
    // the bigram about 1.036: bonus answers with the trigram since it exists, while candidates
    // takes the larger. Making one follow the other's rule breaks this test.
    EXPECT_THAT(counts.bonus(3, Ids{1, 2}), FloatNear(trigram, kTolerance));
    const auto candidates = sorted(counts.candidates(Ids{1, 2}));
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].token, 3);
    EXPECT_THAT(candidates[0].bonus, FloatNear(halfBigram, kTolerance));
    // 4 has no trigram after (1, 2) and gets in through the bigram row of 2.
    EXPECT_EQ(candidates[1].token, 4);
}

TEST(NgramCountsTest, TokenizerTagKeepsOrEmptiesTheCounts) {
    NgramCounts untagged;
    untagged.ingest(Ids{1, 2});
    untagged.setTokenizerTag("gemma");  // no tag yet: the ids may be anybody's
    EXPECT_TRUE(untagged.isEmpty());
    EXPECT_EQ(untagged.tokenizerTag(), "gemma");

    untagged.ingest(Ids{1, 2});
    // The same tag again is not a change and keeps the counts; a different one empties them before
    // any new ids are mixed in.
    untagged.setTokenizerTag("gemma");
    EXPECT_FALSE(untagged.isEmpty());

    untagged.setTokenizerTag("qwen");
    EXPECT_TRUE(untagged.isEmpty());
    EXPECT_EQ(untagged.tokenizerTag(), "qwen");

    untagged.ingest(Ids{1, 2});
    // clear drops the counts but not the tag, so ids from the same tokenizer can be ingested again
    // without losing them.
    untagged.clear();
    EXPECT_TRUE(untagged.isEmpty());
    EXPECT_EQ(untagged.tokenizerTag(), "qwen");
}

TEST(NgramCountsTest, IdsAreTheirLow32Bits) {
    NgramCounts counts;
    counts.ingest(Ids{-1, 2});
    // -1 and 4294967295 have the same low 32 bits, so both texts raise one row, keyed by the
    // unsigned value.
    counts.ingest(Ids{4294967295, 2});
    EXPECT_EQ(counts.bigramCount(-1, 2), 2u);
    EXPECT_THAT(counts.snapshot().bigramRowEntries().at(4294967295u), ElementsAre(NgramEntry{2, 2}));
}

TEST(NgramCountsTest, LargeIdsKeepTrigramsApart) {
    // 21 bits per id would merge these: 3 and 3 + 2^21 must stay two tokens in every position.
    NgramCounts counts;
    counts.ingest(Ids{3, 4, 5});
    counts.ingest(Ids{3 + k2to21, 4, 5});
    counts.ingest(Ids{3, 4, 5 + k2to21});
    EXPECT_EQ(counts.trigramCount(3, 4, 5), 1u);
    EXPECT_EQ(counts.trigramCount(3 + k2to21, 4, 5), 1u);
    EXPECT_EQ(counts.trigramCount(3, 4, 5 + k2to21), 1u);
    EXPECT_EQ(counts.trigramTotal(), 3u);

    const NgramSnapshot rows = counts.snapshot();
    EXPECT_THAT(rows.trigramRowEntries().at(NgramSnapshot::pack2(3, 4)),
                ElementsAre(NgramEntry{5, 1}, NgramEntry{static_cast<std::uint32_t>(5 + k2to21), 1}));
    EXPECT_THAT(rows.trigramRowEntries().at(NgramSnapshot::pack2(3 + k2to21, 4)), ElementsAre(NgramEntry{5, 1}));
    const auto candidates = sorted(counts.candidates(Ids{3, 4}));
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].token, 5);
    // The large id must also come back whole from candidates, not reduced to 5.
    EXPECT_EQ(candidates[1].token, 5 + k2to21);
    // The pair (3, 4) was followed by two different tokens, so this one is 1 out of 2, about
    // 0.348. The pair with the large first id has its own row with a total of 1, so 5 gets about
    // 0.693 there.
    EXPECT_THAT(counts.bonus(5 + k2to21, Ids{3, 4}), FloatNear(NgramSnapshot::value(1, 2, 0.01f), kTolerance));
    EXPECT_THAT(counts.bonus(5, Ids{3 + k2to21, 4}), FloatNear(NgramSnapshot::value(1, 1, 0.01f), kTolerance));
}

TEST(NgramCountsTest, SnapshotKeepsWhatItSaw) {
    NgramCounts counts;
    counts.ingest(Ids{5, 7});
    const NgramSnapshot before = counts.snapshot();
    const NgramSnapshot copy = before;
    // Later ingests raise the live row of 5 to 2 and add new rows, but neither the old snapshot
    // nor its copy may move, so a snapshot can be read while counting goes on.
    counts.ingest(Ids{5, 7, 9});
    counts.ingest(Ids{1, 2});

    EXPECT_THAT(before.bigramRowEntries().at(5), ElementsAre(NgramEntry{7, 1}));
    EXPECT_FALSE(before.bigramRowEntries().contains(1));
    EXPECT_THAT(before.trigramRowTotal(), IsEmpty());
    EXPECT_EQ(copy, before);

    const NgramSnapshot after = counts.snapshot();
    EXPECT_THAT(after.bigramRowEntries().at(5), ElementsAre(NgramEntry{7, 2}));
    EXPECT_NE(after, before);

    // Clearing must not reach into snapshots already handed out either.
    counts.clear();
    EXPECT_THAT(after.bigramRowEntries().at(5), ElementsAre(NgramEntry{7, 2}));
}

// The model's operations run on its queue and answer on the caller's executor, never inside the call.
TEST(NgramModelTest, AnswersArePostedToTheCaller) {
    FakeClock clock(WallTime{});
    ManualExecutor main(clock);
    // The model's own work runs inline, so a callback that fires before main is pumped can only
    // have skipped the caller's executor.
    InlineExecutor queue;
    NgramModel model(queue, "gemma");

    bool ingested = false;
    std::vector<NgramCandidate> candidates;
    std::optional<std::string> tag;
    model.ingest(Ids{5, 7, 9}, main, [&] { ingested = true; });
    model.candidates(Ids{5, 7}, main, [&](std::vector<NgramCandidate> result) { candidates = std::move(result); });
    model.tokenizerTag(main, [&](std::optional<std::string> result) { tag = std::move(result); });
    EXPECT_FALSE(ingested);
    main.runUntilIdle();
    EXPECT_TRUE(ingested);
    EXPECT_EQ(tag, "gemma");
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].token, 9);
}

TEST(NgramModelTest, RunsInOrderOnItsOwnQueue) {
    FakeClock clock(WallTime{});
    ManualExecutor main(clock);
    SerialQueue queue("ngram-test");
    NgramModel model(queue);

    // 99 ingests here and one through ingestTexts make 100 occurrences of the same triple, which
    // both the bonus and the row total rely on.
    for (int i = 0; i < 99; ++i) model.ingest(Ids{1, 2, 3}, main);
    bool tokenizedOnQueue = false;
    model.ingestTexts(
        {"un deux trois"},
        [&](std::string_view) {
            // Texts are turned into ids on the model's queue, not on the calling thread, so a
            // tokenizer passed here must be usable from that thread.
            tokenizedOnQueue = queue.isCurrent();
            return Ids{1, 2, 3};
        },
        main);
    float bonus = -1;
    std::optional<NgramSnapshot> snapshot;
    std::optional<bool> empty;
    model.bonus(3, Ids{1, 2}, main, [&](float result) { bonus = result; });
    model.snapshot(main, [&](NgramSnapshot result) { snapshot = std::move(result); });
    // The model has no tag yet, so setting one empties the counts. The bonus and snapshot asked
    // for before it must still see 100, and isEmpty after it must say true.
    model.setTokenizerTag("qwen", main);
    model.isEmpty(main, [&](bool result) { empty = result; });
    // Answers cross from another thread, so main has to be pumped until they are in. isEmpty was
    // asked last, so waiting for it covers the earlier requests.
    ASSERT_TRUE(main.runUntil([&] { return snapshot.has_value() && empty.has_value(); }));

    EXPECT_EQ(empty, true);
    EXPECT_TRUE(tokenizedOnQueue);
    EXPECT_THAT(bonus, FloatNear(NgramSnapshot::value(100, 100, 0.01f), kTolerance));
    EXPECT_EQ(snapshot->bigramRowTotal().at(1), 100u);  // taken before the new tag emptied the counts
    // The model is declared after the queue and so destroyed first; stopping the queue here keeps
    // its thread from touching a dead model.
    queue.stopAndJoin();
}

}  // namespace
}  // namespace murmurelle
