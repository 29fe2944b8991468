// The personal corpus: its two indexes, the boost step on hand-made logits, and both through the engine.
#include "LlamaTestSupport.h"

#include "MurmurelleLlama/LlamaCorpusBoost.h"
#include "MurmurelleLlama/LlamaCorpusNgram.h"
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"
#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace murmurelle {

using testing::greedy;
using testing::LoadedSession;
using testing::outsidePrompt;

TEST(LlamaCorpusNgramTest, TrigramFirstThenBigram) {
    LlamaCorpusNgram ngram;
    // Pairs need two tokens and triples three, so a single id leaves both tables empty.
    ngram.ingest(std::vector<LlamaToken>{1});  // too short to count
    EXPECT_TRUE(ngram.isEmpty());
    ngram.ingest(std::vector<LlamaToken>{1, 2, 3});
    ngram.ingest(std::vector<LlamaToken>{1, 2, 3});
    // The pair (1, 2) has now been followed by 3 twice. The single token 2 has been followed by 3
    // twice and by 5 once, which is why the two expected lists differ.
    ngram.ingest(std::vector<LlamaToken>{4, 2, 5});
    const LlamaTokenCounts afterOneTwo{{3, 2}};
    const LlamaTokenCounts afterTwo{{3, 2}, {5, 1}};
    EXPECT_EQ(ngram.candidates(std::vector<LlamaToken>{1, 2}), afterOneTwo);
    EXPECT_EQ(ngram.candidates(std::vector<LlamaToken>{9, 2}), afterTwo) << "no such pair: the bigram answers";
    EXPECT_EQ(ngram.candidates(std::vector<LlamaToken>{2}), afterTwo);
    EXPECT_TRUE(ngram.candidates(std::vector<LlamaToken>{}).empty());
    // 3 was ingested only as the last token of an entry, so nothing is known to follow it.
    EXPECT_TRUE(ngram.candidates(std::vector<LlamaToken>{3}).empty());
    // The pair key keeps the sign bits apart: (-1, 0) and (0, -1) differ.
    EXPECT_NE(LlamaCorpusNgram::pairKey(-1, 0), LlamaCorpusNgram::pairKey(0, -1));
    // The first id fills the upper 32 bits and the second the lower 32, so (1, 2) gives
    // 4294967298.
    EXPECT_EQ(LlamaCorpusNgram::pairKey(1, 2), (std::int64_t(1) << 32) | 2);
    ngram.clear();
    EXPECT_TRUE(ngram.isEmpty());
}

TEST(LlamaCorpusSuffixArrayTest, SeparatorsAndSortedSuffixes) {
    LlamaCorpusSuffixArray index;
    // Entries of fewer than two tokens are dropped whole. Each kept entry is closed by its own
    // negative id, -1 and then -2, so a separator can't be taken for a vocabulary token.
    index.build({{5, 6, 7}, {9}, {}, {6, 7, 5}});
    EXPECT_EQ(index.tokens, (std::vector<LlamaToken>{5, 6, 7, -1, 6, 7, 5, -2})) << "short entries take no separator";
    ASSERT_EQ(index.sa.size(), index.tokens.size());
    // Comparing neighbours is enough, since the order is transitive. It must be strict: two
    // suffixes of one text differ in length and so are never equal.
    for (std::size_t i = 1; i < index.sa.size(); ++i) {
        const std::vector<LlamaToken> a(index.tokens.begin() + std::ptrdiff_t(index.sa[i - 1]), index.tokens.end());
        const std::vector<LlamaToken> b(index.tokens.begin() + std::ptrdiff_t(index.sa[i]), index.tokens.end());
        EXPECT_LT(a, b);
    }
    index.clear();
    EXPECT_TRUE(index.isEmpty());
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{5}), LlamaCorpusSuffixArray::Match{});
}

// The order of the suffixes as a comparison sort gives it, whatever the text: random ids over a small
// or a large vocabulary, one phrase repeated within and across entries, runs of one id, entries that
// differ only at their end, and corpora too short for the induced sort's buckets.
TEST(LlamaCorpusSuffixArrayTest, SortsLikeComparingTheSuffixesWhateverTheText) {
    // A fixed seed, so that a failing corpus comes back on the next run.
    std::mt19937 random(62);
    const auto randomEntries = [&random](int count, int length, LlamaToken vocabulary) {
        std::vector<std::vector<LlamaToken>> entries{std::size_t(count)};
        for (auto& entry : entries) {
            // The length may be 0 or 1, so the random corpora also hold entries that the index
            // leaves out.
            std::uniform_int_distribution<int> size(0, length);
            std::uniform_int_distribution<LlamaToken> id(0, vocabulary - 1);
            entry.resize(std::size_t(size(random)));
            for (auto& token : entry) token = id(random);
        }
        return entries;
    };
    const auto repeated = [](std::vector<LlamaToken> phrase, int times, int entries, LlamaToken tail) {
        std::vector<std::vector<LlamaToken>> corpus;
        for (int e = 0; e < entries; ++e) {
            std::vector<LlamaToken> entry;
            for (int i = 0; i < times; ++i) entry.insert(entry.end(), phrase.begin(), phrase.end());
            // The last id cycles through three values: entries 0, 1 and 2 differ only there, while
            // entries 0 and 3 are equal up to their separators. With the phrase {7} and the tail
            // 7, entry 0 becomes one run of 301 equal ids.
            entry.push_back(tail + e % 3);
            corpus.push_back(std::move(entry));
        }
        return corpus;
    };
    const struct {
        const char* name;
        std::vector<std::vector<LlamaToken>> entries;
    } kCases[] = {
        {"two tokens", {{1, 2}}},
        {"short entries", {{5, 6, 7}, {9}, {}, {6, 7, 5}, {5, 5}}},
        {"binary vocabulary", randomEntries(40, 60, 2)},
        {"small vocabulary", randomEntries(30, 200, 5)},
        {"large vocabulary", randomEntries(20, 300, 262'144)},
        {"one phrase repeated", repeated({10, 11, 12, 13, 14}, 80, 12, 20)},
        {"one id repeated", repeated({7}, 300, 5, 7)},
        {"a period of two", repeated({3, 1}, 150, 4, 0)},
        {"many tiny entries", randomEntries(2000, 3, 4)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LlamaCorpusSuffixArray index;
        ASSERT_TRUE(index.build(c.entries));
        // The reference sorts the start positions by comparing whole suffixes. That is slow on
        // repetitive text, but as no two suffixes are equal there is a single right order, and the
        // arrays can be compared element by element.
        std::vector<std::size_t> expected(index.tokens.size());
        std::iota(expected.begin(), expected.end(), std::size_t(0));
        std::sort(expected.begin(), expected.end(), [&](std::size_t i, std::size_t j) {
            return std::lexicographical_compare(index.tokens.begin() + std::ptrdiff_t(i), index.tokens.end(),
                                                index.tokens.begin() + std::ptrdiff_t(j), index.tokens.end());
        });
        EXPECT_EQ(index.sa, expected);
    }
}

// A corpus whose build was cancelled is no half-built index: it is empty, and matches nothing.
TEST(LlamaCorpusSuffixArrayTest, ACancelledBuildLeavesTheIndexEmpty) {
    LlamaCorpusSuffixArray index;
    // A finished build comes first, so that the cancelled one has older content to drop: keeping
    // the previous index would fail the test too.
    ASSERT_TRUE(index.build({{1, 2, 3}}));
    CancelToken cancel;
    cancel.cancel();
    std::vector<std::vector<LlamaToken>> entries(50, std::vector<LlamaToken>(100, 4));
    EXPECT_FALSE(index.build(entries, cancel));
    EXPECT_TRUE(index.isEmpty());
    EXPECT_TRUE(index.tokens.empty());
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{4, 4}), LlamaCorpusSuffixArray::Match{});
}

TEST(LlamaCorpusSuffixArrayTest, LongestMatchWithARealContinuation) {
    LlamaCorpusSuffixArray index;
    index.build({{1, 2, 3, 4}, {1, 2, 3, 4}, {2, 3, 8}, {7, 1, 2, 3}});
    using Match = LlamaCorpusSuffixArray::Match;
    // The whole context occurs nowhere, so its first id is given up. The tail 1 2 3 occurs three
    // times, twice before 4 and once before a separator; the separator isn't counted, which leaves
    // 4 with a count of 2 and a match length of 3.
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{9, 1, 2, 3}), (Match{{{4, 2}}, 3}));
    // 7 1 2 3 occurs only before a separator: the next shorter tail that goes on answers.
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{7, 1, 2, 3}), (Match{{{4, 2}}, 3}));
    // 2 3 occurs in all four entries: twice before 4, once before 8 and once at an entry's end.
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{5, 2, 3}), (Match{{{4, 2}, {8, 1}}, 2}));
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{4}), Match{}) << "a separator is never a candidate";
    EXPECT_EQ(index.longestMatch(std::vector<LlamaToken>{}), Match{});

    // Only the last 16 ids of a context count.
    std::vector<LlamaToken> longContext(40, 99);
    // The window then holds thirteen 99s and 1 2 3. As 99 is not in the corpus, the match still
    // shrinks to the last three ids.
    longContext.insert(longContext.end(), {1, 2, 3});
    EXPECT_EQ(index.longestMatch(longContext), (Match{{{4, 2}}, 3}));
}

class LlamaCorpusBoostTest : public ::testing::Test {
protected:
    static constexpr std::int32_t kVocabulary = 16;

    // Logits at 0 but for the listed ones, and a best logit of 10 at token 15.
    static std::vector<float> logits(std::initializer_list<std::pair<LlamaToken, float>> set) {
        std::vector<float> values(kVocabulary, 0.0f);
        // A fixed best logit gives the distances in the tests below a common reference: a token
        // set to 5 is 5 below the best, one set to -5 is 15 below.
        values[15] = 10;
        for (const auto& [token, value] : set) values[std::size_t(token)] = value;
        return values;
    }

    LlamaSampling sampling(float strength, bool promote) const {
        // Starts from the greedy settings, so that a test differs from them only in the two corpus
        // fields.
        LlamaSampling s = greedy();
        s.personalizationStrength = strength;
        s.promoteStrongMatches = promote;
        return s;
    }
};

TEST_F(LlamaCorpusBoostTest, NgramBoostInsideTheMarginOnly) {
    LlamaCorpusNgram ngram;
    for (int i = 0; i < 3; ++i) ngram.ingest(std::vector<LlamaToken>{1, 2, 3});
    ngram.ingest(std::vector<LlamaToken>{1, 2, 4});
    for (int i = 0; i < 3; ++i) ngram.ingest(std::vector<LlamaToken>{1, 2, 5});
    // An empty suffix array leaves the n-gram table as the only source of a boost.
    const LlamaCorpusSuffixArray noSuffixArray;
    const LlamaSampling s = sampling(1, true);

    // Tokens 3 and 5 were both seen three times after 1 2 and differ only in their logits: 5 is
    // near enough to the best logit of 10 to be boosted, 1 is not. Token 3 ends at about 5 + 1.5 x
    // 1.0986 = 6.65.
    std::vector<float> values = logits({{3, 5}, {4, 9}, {5, 1}});
    LlamaCorpusBoost(ngram, noSuffixArray, s, std::vector<LlamaToken>{1, 2}).apply(values.data(), kVocabulary);
    EXPECT_FLOAT_EQ(values[3], 5 + 1.5f * std::log(3.0f)) << "two tokens of context: gain 1.5 x strength";
    EXPECT_FLOAT_EQ(values[4], 9) << "seen once: no habit";
    EXPECT_FLOAT_EQ(values[5], 1) << "below the margin, and the n-gram path never promotes";

    std::vector<float> oneToken = logits({{3, 5}});
    // The bigram table does know what follows 2, so it is the boost that turns down the short
    // context, not a lack of candidates.
    LlamaCorpusBoost(ngram, noSuffixArray, s, std::vector<LlamaToken>{2}).apply(oneToken.data(), kVocabulary);
    EXPECT_FLOAT_EQ(oneToken[3], 5) << "one token of context is no phrase";

    LlamaCorpusNgram frequent;
    // Uncapped, the boost would be 50 x 1.5 x ln 5000, about 639, and would drown the model's own
    // choice. The cap brings it down to 6, so 5 becomes 11.
    for (int i = 0; i < 5000; ++i) frequent.ingest(std::vector<LlamaToken>{1, 2, 3});
    std::vector<float> capped = logits({{3, 5}});
    LlamaCorpusBoost(frequent, noSuffixArray, sampling(50, false), std::vector<LlamaToken>{1, 2})
        .apply(capped.data(), kVocabulary);
    EXPECT_FLOAT_EQ(capped[3], 11) << "a boost adds at most 6";
}

TEST_F(LlamaCorpusBoostTest, StrongMatchIsPromotedOnceThenBoosted) {
    const std::vector<LlamaToken> phrase = {1, 2, 3, 4, 5, 6};
    LlamaCorpusSuffixArray index;
    // After 1 2 3 4 5 the corpus goes on with 6 three times and with 7 once, a share of 0.75 for
    // token 6.
    index.build({phrase, phrase, phrase, {1, 2, 3, 4, 5, 7}});
    const LlamaCorpusNgram noNgram;
    const LlamaSampling s = sampling(1, true);
    const std::vector<LlamaToken> context = {1, 2, 3, 4, 5};

    LlamaCorpusBoost boost(noNgram, index, s, context);
    std::vector<float> values = logits({{6, -5}, {7, 9}});
    boost.apply(values.data(), kVocabulary);
    // The promotion doesn't add to the old logit but places the token 0.5 above the best one, so
    // 10 gives 10.5 however low the token stood.
    EXPECT_FLOAT_EQ(values[6], 10.5f) << "count 3 of 4, 15 below the best: lifted above it";
    EXPECT_FLOAT_EQ(values[7], 9) << "seen once";

    boost.accept(6);  // generated: from now on only boosted
    boost.accept(1);
    // The context now ends in the same five tokens as before, so 6 is again the strong candidate.
    // Only its having been generated already tells this step from the first one.
    for (const LlamaToken t : {2, 3, 4, 5}) boost.accept(t);
    std::vector<float> later = logits({{6, 5}});
    boost.apply(later.data(), kVocabulary);
    // The gain grows with the match length: for 5 matching tokens it is 1 + 0.5 x 4 = 3, so the
    // boost is 3 x ln 3, about 3.30. That is under the cap of 6, and the logit ends near 8.30.
    EXPECT_FLOAT_EQ(later[6], 5 + std::min(1 * (1 + 0.5f * 4) * std::log(3.0f), 6.0f));

    std::vector<float> tooFar = logits({{6, -30}});
    // A new object for each of these cases: the one above has already generated token 6 and would
    // no longer promote it.
    LlamaCorpusBoost(noNgram, index, s, context).apply(tooFar.data(), kVocabulary);
    EXPECT_FLOAT_EQ(tooFar[6], -30) << "more than 35 below the best";

    std::vector<float> masked = logits({{6, -INFINITY}});
    LlamaCorpusBoost(noNgram, index, s, context).apply(masked.data(), kVocabulary);
    // A token masked to minus infinity is banned, and a strong match must not bring it back.
    EXPECT_EQ(masked[6], -INFINITY);

    std::vector<float> shortMatch = logits({{6, -5}});
    // The counts are as high as before, but only two tokens match. At 15 below the best the token
    // is also outside the margin, so the plain boost leaves it alone too.
    LlamaCorpusBoost(noNgram, index, s, std::vector<LlamaToken>{4, 5}).apply(shortMatch.data(), kVocabulary);
    EXPECT_FLOAT_EQ(shortMatch[6], -5) << "a match of 2 does not arm the promotion";
}

TEST(LlamaCorpusEngineTest, SetCorpusSkipsBlankTextsAndNeedsAModel) {
    FakeEnvironment environment;
    // No model is loaded here, so there is nothing to tokenize the texts with: the call must leave
    // no corpus and write no log entry.
    LlamaSession empty(Clock::system(), environment);
    LogCapture capture;
    empty.setCorpus({"le chat dort"});
    EXPECT_FALSE(empty.hasCorpus());
    EXPECT_EQ(capture.entries().size(), 0u);

    LoadedSession session;
    // The first two texts are blank and the third is too short for either index, so neither is
    // built nor logged as built.
    session->setCorpus({"", "   \n\t", "x"});
    EXPECT_FALSE(session->hasCorpus()) << "one token adds no pair";
    EXPECT_TRUE(session->corpusSuffixArray().isEmpty());
    EXPECT_FALSE(capture.contains("corpus_ngram_built"));
    EXPECT_FALSE(capture.contains("corpus_suffix_array_built"));

    session->setCorpus({"  le chat dort  ", "<|im_end|>"});
    EXPECT_TRUE(session->hasCorpus());
    EXPECT_EQ(capture.count("corpus_ngram_built"), 1u);
    EXPECT_EQ(capture.count("corpus_suffix_array_built"), 1u);
    // Read as a control token, the marker would be a single id, too short for the suffix array,
    // and the last separator would be -1.
    EXPECT_EQ(session->corpusSuffixArray().tokens.back(), -2) << "both texts kept; the marker stays plain text";
    EXPECT_EQ(session->tokenizeForCorpus("le chat dort"), session->model().tokenize("le chat dort", false, false));
}

TEST(LlamaCorpusEngineTest, BoostsSteerTowardsTheUsersPhrase) {
    const std::string kHabit = "Bien cordialement, Margaux Dubreuil";
    const std::string kPrompt = "Merci pour votre retour. Bien cordialement,";
    LoadedSession session;
    session->setCorpus({kHabit, kHabit, kHabit});
    // Generated with the corpus already in place, so that the later difference comes from the
    // sampling settings and not from setting the corpus.
    const std::string plain = session.generate(outsidePrompt(kPrompt), 8).text();

    LlamaSampling personal = greedy();
    personal.personalizationStrength = 3 * LlamaSampling::personalizationGainScale;
    personal.promoteStrongMatches = true;
    const std::string boosted = session.generate(outsidePrompt(kPrompt), 8, personal).text();
    EXPECT_NE(plain, boosted);
    EXPECT_TRUE(boosted.starts_with(" Margaux")) << boosted;

    // The prompt ends in words that the three copies all continue in the same way. The best
    // continuation has 3 of 3 occurrences, a share of 1, and the match has at least 5 tokens, so
    // the limits of 5, 3 and 0.6 are all met.
    const LlamaPromotionProbe probe = session->probePromotion(kPrompt, 5, 3, 0.6f);
    EXPECT_GE(probe.matchLen, 5);
    EXPECT_EQ(probe.topCount, 3);
    EXPECT_EQ(probe.total, 3);
    EXPECT_FLOAT_EQ(probe.share, 1);
    EXPECT_TRUE(probe.wouldArm);
    // An empty text has no tail to look up and gives the default probe.
    EXPECT_EQ(session->probePromotion("", 5, 3, 0.6f), LlamaPromotionProbe{});

    // promoteStrongMatches is still true here: a strength of 0 must switch the promotion off as
    // well as the boost.
    personal.personalizationStrength = 0;
    EXPECT_EQ(session.generate(outsidePrompt(kPrompt), 8, personal).text(), plain) << "strength 0: no boost";
}

}  // namespace murmurelle
