/*
 * Checks how n-gram counts turn into additions on a row-by-row logit buffer. Each test ingests a
 * few ids, hands a snapshot to an NgramLogitBias, feeds it the prompt and sampled tokens, then
 * calls process and compares the buffer. The bias keeps at most the last two tokens as context, so
 * onPrompt has to come before process, and onSampled moves the context on. process adds in place,
 * which is why a fresh flat buffer is made before each further call on a context.
 */
#include "MurmurellePersonalization/NgramLogitBias.h"

#include "MurmurellePersonalization/ChainLogitProcessor.h"
#include "MurmurellePersonalization/NgramCounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using Ids = std::vector<std::int32_t>;

constexpr float kTolerance = 1e-5f;
constexpr std::size_t kVocabulary = 12;

// The history [5, 7, 9] and [5, 7, 11]: after 7 come 9 and 11; after (5, 7) as well.
NgramSnapshot historySnapshot() {
    NgramCounts counts;
    counts.ingest(std::vector<std::int64_t>{5, 7, 9});
    counts.ingest(std::vector<std::int64_t>{5, 7, 11});
    return counts.snapshot();
}

// Every logit starts at 1, so a difference from 1 is exactly what the bias added.
std::vector<float> flatLogits(std::size_t rows = 1) {
    return std::vector<float>(rows * kVocabulary, 1.0f);
}

TEST(NgramLogitBiasTest, LeavesLogitsAloneWithoutStrengthOrHistory) {
    const struct {
        const char* name;
        NgramSnapshot snapshot;
        float strength;
    } kCases[] = {
        {"strength 0", historySnapshot(), 0.0f},
        {"empty snapshot", NgramSnapshot(), 2.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        NgramLogitBias bias(c.snapshot, c.strength);
        bias.onPrompt(Ids{5, 7});
        auto logits = flatLogits(2);
        bias.process(logits, kVocabulary);
        // Compared exactly, without tolerance: strength 0 or an empty snapshot must leave both
        // rows as they were.
        EXPECT_EQ(logits, flatLogits(2));
    }
}

TEST(NgramLogitBiasTest, AddsStrengthTimesBonusOnEveryRow) {
    NgramLogitBias bias(historySnapshot(), 2.0f);
    bias.onPrompt(Ids{1, 2, 3, 5, 7});
    // Of the five prompt tokens the last two remain, oldest first, which is the order the trigram
    // rows are keyed by.
    EXPECT_THAT(bias.context(), ElementsAre(5, 7));

    auto logits = flatLogits(2);
    bias.process(logits, kVocabulary);
    // After (5, 7), 9 and 11 came once each out of 2, worth about 0.348. Strength 2 makes the
    // favoured logits about 1.697, the same on both rows.
    const float expected = 1.0f + 2.0f * NgramSnapshot::value(1, 2, 0.01f);
    for (std::size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        for (std::size_t token = 0; token < kVocabulary; ++token) {
            const bool favoured = token == 9 || token == 11;
            EXPECT_THAT(logits[row * kVocabulary + token], FloatNear(favoured ? expected : 1.0f, kTolerance)) << token;
        }
    }
}

TEST(NgramLogitBiasTest, ContextGrowsFromOnePromptTokenToTwo) {
    NgramCounts counts;
    counts.ingest(std::vector<std::int64_t>{7, 9, 3});  // after 9: 3 (bigram); after (7, 9): 3 (trigram)
    NgramLogitBias bias(counts.snapshot(), 1.0f);

    bias.onPrompt(Ids{7});
    EXPECT_THAT(bias.context(), ElementsAre(7));
    auto logits = flatLogits();
    bias.process(logits, kVocabulary);
    // With one token of context there is no pair to look up, so 9 gets half the bigram value: 1 +
    // 0.5 × 0.693, about 1.347.
    EXPECT_THAT(logits[9], FloatNear(1.0f + 0.5f * NgramSnapshot::value(1, 1, 0.01f), kTolerance));  // bigram only

    bias.onSampled(9);
    EXPECT_THAT(bias.context(), ElementsAre(7, 9));
    logits = flatLogits();
    bias.process(logits, kVocabulary);
    // The context (7, 9) now has a trigram row, and its full value, about 1.693 with the logit,
    // beats half the bigram of 9.
    EXPECT_THAT(logits[3], FloatNear(1.0f + NgramSnapshot::value(1, 1, 0.01f), kTolerance));  // trigram

    bias.onSampled(3);
    // A third token pushes out the oldest one, 7.
    EXPECT_THAT(bias.context(), ElementsAre(9, 3));
}

TEST(NgramLogitBiasTest, SkipsTokensPastTheVocabulary) {
    NgramCounts counts;
    counts.ingest(std::vector<std::int64_t>{2, 3});
    // Token 40 is past the vocabulary of 12 but inside the 76 floats of the buffer below, so a
    // stray write would show up as a changed value.
    counts.ingest(std::vector<std::int64_t>{2, 40});
    NgramLogitBias bias(counts.snapshot(), 1.0f);
    bias.onPrompt(Ids{2});

    // The span covers one row of a buffer that goes on: nothing past the row may change.
    std::vector<float> buffer(kVocabulary + 64, 1.0f);
    bias.process(std::span<float>(buffer).first(kVocabulary), kVocabulary);
    EXPECT_GT(buffer[3], 1.0f);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (i != 3) {
            EXPECT_EQ(buffer[i], 1.0f) << i;
        }

    std::vector<float> none;
    bias.process(none, 0);  // no vocabulary at all: nothing to do, and no division by zero
}

TEST(ChainLogitProcessorTest, BothProcessorsSeeEveryHookInOrder) {
    NgramCounts counts;
    counts.ingest(std::vector<std::int64_t>{5, 7, 9});
    ChainLogitProcessor chain(std::make_unique<NgramLogitBias>(counts.snapshot(), 1.0f),
                              std::make_unique<NgramLogitBias>(counts.snapshot(), 3.0f));
    chain.onPrompt(Ids{5});
    // The hooks must reach both processors: if one missed the sampled token its context would
    // still be (5) alone.
    chain.onSampled(7);
    for (auto* processor : {chain.first(), chain.second()})
        EXPECT_THAT(static_cast<NgramLogitBias*>(processor)->context(), ElementsAre(5, 7));

    auto logits = flatLogits();
    chain.process(logits, kVocabulary);
    // The biases add up on the same buffer: strengths 1 and 3 give 4 × 0.693, so the logit ends
    // near 3.773.
    EXPECT_THAT(logits[9], FloatNear(1.0f + 4.0f * NgramSnapshot::value(1, 1, 0.01f), kTolerance));

    // A null second processor is allowed, and the first one works as if it stood alone.
    ChainLogitProcessor halfEmpty(std::make_unique<NgramLogitBias>(counts.snapshot(), 1.0f), nullptr);
    halfEmpty.onPrompt(Ids{5, 7});
    logits = flatLogits();
    halfEmpty.process(logits, kVocabulary);
    EXPECT_THAT(logits[9], FloatNear(1.0f + NgramSnapshot::value(1, 1, 0.01f), kTolerance));
}

}  // namespace
}  // namespace murmurelle
