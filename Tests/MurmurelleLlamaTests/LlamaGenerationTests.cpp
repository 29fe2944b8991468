// Generation on the tiny model: fitting, healing, the KV cache, bans, stops, metrics and the trace.
#include "LlamaTestSupport.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/LlamaEngine.h"
#include "MurmurelleLlama/Private/LlamaGenerator.h"
#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace murmurelle {

using testing::Generated;
using testing::greedy;
using testing::LoadedSession;
using testing::outsidePrompt;

// Stops in mid-sentence so that the model has something to continue. Its first 30 bytes are plain
// ASCII and end after "sur", which lets a test cut it there without splitting a character.
static const std::string kSentence = "Le chat de la voisine dort sur le rebord de la fen\u00eatre et il";

TEST(LlamaGenerationTest, WithoutAModelNothingHappens) {
    FakeEnvironment environment;
    LlamaSession session(Clock::system(), environment);
    // The callback fails the test if it is called at all; the outcome alone would not show a stray
    // token.
    LlamaTokenCallback onToken = [](std::string_view) {
        ADD_FAILURE() << "no token without a model";
        return true;
    };
    // The metrics are compared too: a generation that never started reports neither a time nor a
    // probability.
    EXPECT_EQ(session.generate(outsidePrompt("bonjour"), 4, greedy(), {}, onToken),
              (GenerationOutcome{GenerationOutcome::End::failed, {}}));
}

TEST(LlamaGenerationTest, GreedyRunsAgreeAndTheCallbackSeesEveryToken) {
    // Two separate sessions, so that the second run can't profit from what the first left in its
    // cache.
    LoadedSession a, b;
    const Generated first = a.generate(outsidePrompt(kSentence), 12);
    EXPECT_EQ(first.pieces.size(), 12u);
    EXPECT_EQ(b.generate(outsidePrompt(kSentence), 12).pieces, first.pieces);
    EXPECT_TRUE(first.metrics.ttftMillis.has_value());
    EXPECT_FALSE(first.metrics.firstTokenProb.has_value()) << "no first-token check was asked for";
    // Pieces are passed on one by one, so each must be valid UTF-8 by itself and not only once
    // joined to the next.
    for (const std::string& piece : first.pieces) EXPECT_TRUE(text::isValidUtf8(piece));
}

TEST(LlamaGenerationTest, PromptBudgetAlwaysLeavesTheContextRoom) {
    struct Case {
        std::int32_t nCtx;
        int maxTokens;
        std::size_t budget;
    };
    // The budget is what remains of the context after the tokens to generate and 4 spare cells:
    // 128 - 16 - 4 = 108, and 128 - 123 - 4 = 1. At 124 nothing would remain, so half the context,
    // 64, is kept for the prompt, and the same holds for any larger request.
    const Case kCases[] = {{128, 16, 108}, {128, 123, 1}, {128, 124, 64}, {128, 128, 64}, {128, 5000, 64}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.maxTokens);
        EXPECT_EQ(LlamaGenerator::promptBudget(c.nCtx, c.maxTokens), c.budget);
    }
}

TEST(LlamaGenerationTest, CuttingKeepsTheOpeningAndTheTail) {
    // The ids 1 to 3 stand for the opening and 10 to 19 for the text, so an expected list shows at
    // once which part was cut.
    const std::vector<LlamaToken> prompt = {1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    struct Case {
        const char* label;
        std::size_t budget, opening;
        std::vector<LlamaToken> expected;
    };
    // The middle goes, never the end, as the end is what the model continues. With a budget of 8
    // and an opening of 3, the last 5 ids fill the rest. An opening of 5 is held to 8 / 2 = 4, so
    // that the tail keeps at least half.
    const Case kCases[] = {
        {"fits", 13, 3, prompt},
        {"opening kept", 8, 3, {1, 2, 3, 15, 16, 17, 18, 19}},
        {"opening capped at half the budget", 8, 5, {1, 2, 3, 10, 16, 17, 18, 19}},
        {"no opening", 4, 0, {16, 17, 18, 19}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        // fitToBudget changes the vector in place, so each case works on its own copy.
        std::vector<LlamaToken> tokens = prompt;
        const bool cut = LlamaGenerator::fitToBudget(tokens, c.budget, c.opening);
        // The returned flag must tell the truth about the cut, so it is false when the prompt fits
        // exactly.
        EXPECT_EQ(cut, c.expected != prompt);
        EXPECT_EQ(tokens, c.expected);
    }
}

// A prompt longer than the context once crashed the process inside the decoder.
TEST(LlamaGenerationTest, LongPromptIsFittedWhateverTheTokenBudget) {
    std::string longText;
    while (longText.size() < 3000) longText += kSentence + " ";
    const PromptText opening = PromptText().system("<|im_start|>system\n");
    const PromptText prompt = PromptText(opening).outside(longText);
    // In a context of 256 these leave prompt budgets of 244, 52, 128 and 128. The last two take
    // the fallback to half the context, since 256 - 252 - 4 is already 0.
    for (const int maxTokens : {8, 200, 252, 1000}) {
        SCOPED_TRACE(maxTokens);
        LoadedSession session(256);
        LogCapture capture;
        const Generated out = session.generate(prompt, maxTokens);
        EXPECT_EQ(capture.count("kv_full_recompute"), 1u);
        EXPECT_FALSE(out.pieces.empty());
        EXPECT_LE(session->cachedTokenCount(), 256u);
        // Tokenized alone, the opening gives the ids that the cache must start with. openingCount
        // covers only the leading part that survives a cut, and the two assertions below make sure
        // that it is neither empty nor the whole opening.
        const PromptTokens openingTokens = session->model().tokenize(opening, true);
        const auto& openingIds = openingTokens.ids;
        ASSERT_GT(openingTokens.openingCount, 0u);
        ASSERT_LT(openingTokens.openingCount, openingIds.size());
        // Needed before the comparisons, which read the cache up to and including index
        // openingCount.
        ASSERT_GE(session->kvTokens().size(), openingIds.size());
        EXPECT_TRUE(std::equal(openingIds.begin(), openingIds.begin() + std::ptrdiff_t(openingTokens.openingCount),
                               session->kvTokens().begin()))
            << "the opening marker survives the cut";
        // Its text does not: cut from its instructions, a label would introduce the user's own text.
        EXPECT_NE(session->kvTokens()[openingTokens.openingCount], openingIds[openingTokens.openingCount]);
        // Asking for more than the context holds keeps half of it for the prompt and stops when it is full.
        if (maxTokens >= 252) {
            // 128 cells hold the prompt and 128 are left for generated tokens. One more can be
            // passed on, because the last token is never decoded and needs no cell: 129 in all.
            EXPECT_LE(out.pieces.size(), 129u);
        }
    }
}

TEST(LlamaGenerationTest, CacheIsReusedAndTheResultMatchesAFreshRun) {
    LoadedSession warm;
    LogCapture capture;
    const Generated first = warm.generate(outsidePrompt(kSentence), 6);
    // A new session has nothing to reuse, so the number of tokens it decodes is the length of the
    // prompt.
    const std::size_t promptTokens = std::size_t(*capture.lastCount("kv_prefill_decode"));

    // The same prompt again decodes only its last token.
    const Generated again = warm.generate(outsidePrompt(kSentence), 6);
    // The last token is decoded again although it is cached: the choice of the next token needs
    // its logits, and the cache does not keep those.
    EXPECT_EQ(capture.lastCount("kv_prefill_reuse"), std::int64_t(promptTokens - 1));
    EXPECT_EQ(capture.lastCount("kv_prefill_decode"), 1);
    EXPECT_EQ(again.pieces, first.pieces);

    const std::string kShorter = kSentence.substr(0, 30);
    const std::string kDiverging = kSentence.substr(0, 30) + " quand la pluie tombe";
    const std::string kLonger = kSentence + first.text() + " encore";
    // The order matters, since each prompt meets the cache that the one before it left: first one
    // that is cut back, then one that branches off, one that runs past the cached text, and the
    // first sentence again.
    for (const std::string& prompt : {kShorter, kDiverging, kLonger, kSentence}) {
        SCOPED_TRACE(prompt);
        const Generated reused = warm.generate(outsidePrompt(prompt), 6);
        EXPECT_GT(*capture.lastCount("kv_prefill_reuse"), 0);
        LoadedSession fresh;
        // Reuse may save work but must not change the result, so each prompt is also run in a
        // session with an empty cache.
        EXPECT_EQ(reused.pieces, fresh.generate(outsidePrompt(prompt), 6).pieces) << "same argmax after reuse";
    }
    // The longer prompt begins with the previous prompt and what was generated: that much is kept.
    warm.generate(outsidePrompt(kSentence), 6);
    warm.generate(outsidePrompt(kLonger), 1);
    // The allowance of 2 is for tokens at the join, where the end of the sentence may be split
    // differently once more text follows it.
    EXPECT_GE(*capture.lastCount("kv_prefill_reuse"), std::int64_t(warm->countTokens(kSentence)) - 2);
}

TEST(LlamaGenerationTest, ADifferentPromptDecodesBesideTheCachedOne) {
    // A rolling refill's prompt leaves out the lines a keystroke's prompt starts with: it shares only
    // the start token with it, and must not throw the keystroke's prefix out of the cache.
    const std::string kKeystroke = "Fen\u00eatre: Notes\nChamp: corps\n" + kSentence;
    const std::string kRefill = kSentence + " puis il s'en va";
    LoadedSession warm(512);  // room for both prompts
    LogCapture capture;
    warm.generate(outsidePrompt(kKeystroke), 4);
    warm.generate(outsidePrompt(kRefill), 4);
    // At most the start token is shared. A higher number would mean that the two prompts don't
    // test separate prefixes at all.
    EXPECT_LE(*capture.lastCount("kv_prefill_reuse"), 1);

    const std::string kNextKey = kKeystroke + " d";
    const Generated next = warm.generate(outsidePrompt(kNextKey), 6);
    // The keystroke's prompt is still there after the refill ran. One token is allowed to differ,
    // as the added letter can change how the end is split.
    EXPECT_GE(*capture.lastCount("kv_prefill_reuse"), std::int64_t(warm->countTokens(kKeystroke)) - 1);
    LoadedSession fresh(512);
    EXPECT_EQ(next.pieces, fresh.generate(outsidePrompt(kNextKey), 6).pieces) << "the other sequence is not seen";

    // The refill's own prefix stayed too.
    warm.generate(outsidePrompt(kRefill + " vite"), 2);
    EXPECT_GE(*capture.lastCount("kv_prefill_reuse"), std::int64_t(warm->countTokens(kRefill)) - 1);

    // In a context too small for both, the other prompt gives its cells up.
    LoadedSession small(128);
    small.generate(outsidePrompt(kKeystroke), 4);
    const Generated refill = small.generate(outsidePrompt(kRefill), 4);
    ASSERT_EQ(refill.pieces.size(), 4u);
    LoadedSession alone(128);
    EXPECT_EQ(refill.pieces, alone.generate(outsidePrompt(kRefill), 4).pieces);
}

TEST(LlamaGenerationTest, APromptGoesToTheSlotThatHoldsMostOfIt) {
    const std::vector<LlamaToken> kKey = {1, 10, 11, 12, 13, 14, 15, 16, 17};
    const std::vector<LlamaToken> kRefill = {1, 30, 31, 32, 33};
    struct Case {
        const char* label;
        std::vector<LlamaToken> prompt;
        std::size_t slot;
    };
    // Slot 0 holds the key's prompt and was touched first, slot 1 the refill's. The text cut back
    // shares 5 ids with slot 0 and 1 with slot 1, so it goes to slot 0. {1, 50, 51, 52} shares
    // just the start token with both, which is no reason to prefer either, and the older slot is
    // given up.
    const Case kCases[] = {
        {"the key's text grown", {1, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 0},
        {"the key's text cut back", {1, 10, 11, 12, 13}, 0},
        {"the refill's text grown", {1, 30, 31, 32, 33, 34}, 1},
        {"another text takes the slot used least long ago", {1, 50, 51, 52}, 0},
        {"no common start at all", {2, 10, 11}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so that no case depends on what an earlier one did to the
        // order of use.
        LlamaKVSlots slots;
        slots[0].tokens = kKey;
        slots.touch(0);
        slots[1].tokens = kRefill;
        slots.touch(1);
        EXPECT_EQ(slots.choose(c.prompt), c.slot);
    }
    LlamaKVSlots fresh;
    EXPECT_EQ(fresh.choose(kKey), 0u);
    fresh.touch(0);
    fresh[0].tokens = kKey;
    // The refill's prompt does share its start token with slot 0, but one id is not worth
    // overwriting a cached prompt while another slot is empty.
    EXPECT_EQ(fresh.choose(kRefill), 1u) << "the empty slot before the key's";
}

TEST(LlamaGenerationTest, ZeroTokensStillPrefills) {
    LoadedSession session;
    // Asking for no tokens is a way to warm the cache: the prompt is decoded and stays, and the
    // run ends as one that reached its limit, not as a failure.
    const Generated out = session.generate(outsidePrompt(kSentence), 0);
    EXPECT_TRUE(out.pieces.empty());
    EXPECT_EQ(out.metrics, LlamaMetrics{});
    EXPECT_EQ(out.end, GenerationOutcome::End::tokenLimit);
    EXPECT_EQ(session->cachedTokenCount(), session->countTokens(kSentence));
}

static bool hasDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), ::isdigit);
}
static bool hasMarkup(std::string_view text) {
    return text.find_first_of("<>`*#~") != std::string::npos;
}

// Short prompts whose free greedy output shows `unwanted` within `maxTokens` tokens (within the first
// piece for 1), so that a ban is seen to act.
static std::vector<std::string> promptsShowing(LoadedSession& session, bool (*unwanted)(std::string_view),
                                               int maxTokens) {
    std::vector<std::string> found;
    // Ends the prompt in each of the 95 printable ASCII characters in turn, which gives enough
    // variety to find some that lead to the unwanted output.
    for (char c = ' '; c <= '~'; ++c) {
        const std::string prompt = std::string("Note ") + c;
        const Generated out = session.generate(outsidePrompt(prompt), maxTokens);
        if (!out.pieces.empty() && unwanted(maxTokens == 1 ? out.pieces[0] : out.text())) found.push_back(prompt);
    }
    return found;
}

TEST(LlamaGenerationTest, BannedTokensAreNeverSampled) {
    LoadedSession session;
    const std::vector<std::string> toDigits = promptsShowing(session, hasDigit, 24);
    const std::vector<std::string> toMarkup = promptsShowing(session, hasMarkup, 24);
    const std::vector<std::string> toLeadingDigit = promptsShowing(session, hasDigit, 1);
    // Without these the loops below could run over empty lists and pass without testing a ban.
    ASSERT_FALSE(toDigits.empty());
    ASSERT_FALSE(toMarkup.empty());
    ASSERT_FALSE(toLeadingDigit.empty());

    // Both bans are on together for both lists, so the test also shows that neither switches the
    // other off.
    LlamaSampling every = greedy();
    every.banDigits = true;
    every.banMarkup = true;
    for (const std::string& prompt : toDigits) {
        EXPECT_FALSE(hasDigit(session.generate(outsidePrompt(prompt), 24, every).text())) << prompt;
    }
    for (const std::string& prompt : toMarkup) {
        EXPECT_FALSE(hasMarkup(session.generate(outsidePrompt(prompt), 24, every).text())) << prompt;
    }
    LlamaSampling leading = greedy();
    leading.banDigitsLeading = true;
    for (const std::string& prompt : toLeadingDigit) {
        // A single token is enough here: this ban concerns the start of the output, and digits
        // further on are not looked at.
        const Generated first = session.generate(outsidePrompt(prompt), 1, leading);
        ASSERT_EQ(first.pieces.size(), 1u);
        EXPECT_FALSE(hasDigit(first.pieces[0])) << prompt;
    }
}

TEST(LlamaGenerationTest, HealingRetypesThePartialWord) {
    LoadedSession session;
    LogCapture capture;
    LlamaSampling sampling = greedy();
    // Healing takes the tokens of this unfinished word off the end of the prompt and lets the
    // model write it again, so the word comes back at the start of the output.
    sampling.healPrefix = "mange";
    const Generated healed = session.generate(outsidePrompt("Le soir, le chat mange"), 8, sampling);
    ASSERT_TRUE(capture.lastCount("token_heal_pop").has_value());
    EXPECT_GE(*capture.lastCount("token_heal_pop"), 2) << "the word is spelled by several tokens here";
    // The retyped word may bring the space before it along, so leading blanks are dropped before
    // the comparison.
    const std::string text = std::string(text::trimmedStart(healed.text()));
    EXPECT_TRUE(text.starts_with("mange")) << text;

    // Clears the event of the first run; otherwise the check that nothing was popped would find
    // it.
    capture.clear();
    sampling.healPrefix = "dort";  // the prompt does not end with it
    const Generated untouched = session.generate(outsidePrompt("Le soir, le chat mange"), 8, sampling);
    EXPECT_FALSE(capture.contains("token_heal_pop"));
    LoadedSession plain;
    // A prefix that doesn't match must change nothing at all, so the output is compared with a run
    // that had no prefix, in a session of its own.
    EXPECT_EQ(untouched.pieces, plain.generate(outsidePrompt("Le soir, le chat mange"), 8).pieces);

    // Removing the only token would leave an empty prompt, with nothing to decode and so no logits
    // to choose from.
    sampling.healPrefix = "x";  // a one-token prompt is never healed
    session.generate(outsidePrompt("x"), 2, sampling);
    EXPECT_FALSE(capture.contains("token_heal_pop"));
}

TEST(LlamaGenerationTest, PenaltyWindowTakesEachTokenOnce) {
    // With a window of the last two tokens and a crushing penalty, no token may repeat either of the two
    // before it. Counting each token twice would leave only one distinct token in the window.
    LoadedSession session;
    LlamaSampling sampling = greedy();
    // Big enough that a token inside the window loses to one outside it however much the model
    // likes it, so a repeat can only come from a wrong window.
    sampling.repeatPenalty = 1e30f;
    sampling.repeatLastN = 2;
    const std::size_t promptLength = session->countTokens(kSentence);
    session.generate(outsidePrompt(kSentence), 32, sampling);
    const std::vector<LlamaToken>& cached = session->kvTokens();
    // 32 tokens are generated and 31 of them decoded. The equality matters for the next step,
    // which takes what lies behind the prompt to be the generated tokens.
    ASSERT_EQ(cached.size(), promptLength + 31) << "the last token is passed on, never decoded";
    const std::vector<LlamaToken> out(cached.begin() + std::ptrdiff_t(promptLength), cached.end());
    // Starts at 2 so that both tokens before it are generated ones too; for the first two, the
    // window still reaches back into the prompt.
    for (std::size_t i = 2; i < out.size(); ++i) {
        EXPECT_NE(out[i], out[i - 1]) << i;
        EXPECT_NE(out[i], out[i - 2]) << i;
    }
}

TEST(LlamaGenerationTest, FirstTokenCheck) {
    LoadedSession session;
    LlamaSampling sampling = greedy();
    // So high that the first token fails it. The generation then passes nothing on, yet still
    // reports the probability, so a caller can see why it was refused.
    sampling.minFirstTokenProb = 0.999f;
    const Generated refused = session.generate(outsidePrompt(kSentence), 4, sampling);
    EXPECT_TRUE(refused.pieces.empty());
    ASSERT_TRUE(refused.metrics.firstTokenProb.has_value());
    EXPECT_LT(*refused.metrics.firstTokenProb, 0.999);
    // No token reached the callback, so there is no time to a first token.
    EXPECT_EQ(refused.metrics.ttftMillis, std::nullopt);

    sampling.minFirstTokenProb = 1e-9f;
    const Generated accepted = session.generate(outsidePrompt(kSentence), 4, sampling);
    EXPECT_EQ(accepted.pieces.size(), 4u);
    ASSERT_TRUE(accepted.metrics.firstTokenProb.has_value());
    // The second run reuses the prompt and decodes its last token again, in a batch of another
    // size, which can shift the result slightly. Hence a tolerance instead of equality.
    EXPECT_NEAR(*accepted.metrics.firstTokenProb, *refused.metrics.firstTokenProb, 1e-3) << "re-decoded last token";
    // The largest of n probabilities is at least 1/n, so this bound holds for a vocabulary of
    // fewer than 300 tokens.
    EXPECT_GT(*accepted.metrics.firstTokenProb, 1.0 / 300) << "the greedy choice beats a uniform draw";
}

TEST(LlamaGenerationTest, MetricsComeFromTheMonotonicClock) {
    FakeClock clock;
    FakeEnvironment environment;
    LlamaSession session(clock, environment);
    ASSERT_TRUE(session.load(testing::tinyModelPath().string(), 128, 1));
    int calls = 0;
    // This callback is the only thing that moves the clock, 10 ms per token, and it returns false
    // at the fourth call, long before the limit of 8.
    LlamaTokenCallback everyTenMillis = [&](std::string_view) {
        clock.advance(std::chrono::milliseconds(10));
        return ++calls < 4;
    };
    const GenerationOutcome stopped = session.generate(outsidePrompt(kSentence), 8, greedy(), {}, everyTenMillis);
    const LlamaMetrics& metrics = stopped.metrics;
    EXPECT_EQ(calls, 4) << "false stops";
    EXPECT_EQ(stopped.end, GenerationOutcome::End::stoppedByCaller);
    // The first token arrives before the clock has moved at all, so 0 is the exact value; it also
    // shows that a time of zero is reported and not taken for a missing one.
    EXPECT_EQ(metrics.ttftMillis, 0);
    ASSERT_TRUE(metrics.tokensPerSecond.has_value());
    // Four tokens in 40 ms give 100 per second.
    EXPECT_DOUBLE_EQ(*metrics.tokensPerSecond, 4 / 0.040);

    LlamaTokenCallback stopAtOnce = [](std::string_view) { return false; };
    const LlamaMetrics one = session.generate(outsidePrompt(kSentence), 8, greedy(), {}, stopAtOnce).metrics;
    EXPECT_TRUE(one.ttftMillis.has_value());
    // One token with no time passing gives no span to divide by, so the rate stays unset instead
    // of becoming infinite.
    EXPECT_FALSE(one.tokensPerSecond.has_value());
}

TEST(LlamaGenerationTest, TraceShowsTheLastTokensWhenAsked) {
    FakeEnvironment environment;
    LlamaSession session(Clock::system(), environment);
    ASSERT_TRUE(session.load(testing::tinyModelPath().string(), 128, 1));
    LlamaTokenCallback ignore = [](std::string_view) { return true; };
    ::testing::internal::CaptureStderr();
    session.generate(outsidePrompt("un \"mot\"\n"), 1, greedy(), {}, ignore);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Set after the session was made and its model loaded: the variable is looked up when a
    // generation runs, so the trace can be switched on later.
    environment.set("DUMP_PROMPT", "");
    ::testing::internal::CaptureStderr();
    session.generate(outsidePrompt("un \"mot\"\n"), 1, greedy(), {}, ignore);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(trace.starts_with("TAIL TOKENS (post-heal, n=")) << trace;
    EXPECT_NE(trace.find(", remainingHeal=\"\"):\n"), std::string::npos) << trace;
    // A raw line feed would break the one-line-per-token layout, so it is written as a backslash
    // and an n.
    EXPECT_NE(trace.find("] \"\\n\"\n"), std::string::npos) << "escaped line feed: " << trace;
    EXPECT_NE(trace.find("\\\""), std::string::npos) << "escaped quote: " << trace;
}

// --- The engine on its own queue ---

class LlamaEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<bool> loaded;
        engine_.load(testing::tinyModelPath().string(), 128, 2, main_, [&loaded](bool ok) { loaded = ok; });
        // The load finishes on the engine's queue and answers through main_, so the test has to
        // keep main_ running until the answer is there.
        ASSERT_TRUE(main_.runUntil([&] { return loaded.has_value(); }));
        ASSERT_TRUE(*loaded);
    }

    FakeClock clock_;
    // Declared before the engine, hence destroyed after it: the engine holds the environment and
    // may still have answers on their way to main_ when it ends.
    ManualExecutor main_{clock_};
    FakeEnvironment environment_;
    LlamaEngine engine_{Clock::system(), environment_};
};

TEST_F(LlamaEngineTest, CallbacksRunOnTheQueueAndCancellationStopsAtTheNextToken) {
    CancelToken cancel;
    // Atomic because the token callback runs on the engine's queue while the test reads from its
    // own thread.
    std::atomic<int> tokens = 0;
    std::atomic<bool> onMainThread = false;
    std::optional<GenerationOutcome> metrics;
    engine_.generate(
        outsidePrompt(kSentence), 40, greedy(), cancel,
        [&](std::string_view) {
            onMainThread = onMainThread || main_.isCurrent();
            // The callback goes on returning true, so that what stops the run is the cancel token
            // alone and the end is reported as cancelled, not as stopped by the caller.
            if (++tokens == 3) cancel.cancel();
            return true;
        },
        main_, [&](GenerationOutcome m) { metrics = m; });
    ASSERT_TRUE(main_.runUntil([&] { return metrics.has_value(); }));
    EXPECT_EQ(tokens, 3);
    EXPECT_FALSE(onMainThread);
    EXPECT_TRUE(metrics->metrics.ttftMillis.has_value());
    EXPECT_EQ(metrics->end, GenerationOutcome::End::cancelled);

    // Cancelled before it starts: no token, and the cache is left as it was.
    std::optional<std::size_t> before, after;
    // The three calls are queued in this order, so the second count is taken after the cancelled
    // generation had its turn. Waiting for that last answer is enough, as the first has arrived by
    // then.
    engine_.cachedTokenCount(main_, [&](std::size_t n) { before = n; });
    engine_.generate(
        outsidePrompt("autre chose"), 40, greedy(), cancel,
        [](std::string_view) {
            ADD_FAILURE() << "cancelled";
            return true;
        },
        main_, nullptr);
    engine_.cachedTokenCount(main_, [&](std::size_t n) { after = n; });
    ASSERT_TRUE(main_.runUntil([&] { return after.has_value(); }));
    EXPECT_EQ(before, after);
}

TEST_F(LlamaEngineTest, OperationsRunInCallOrder) {
    std::vector<std::string> order;
    engine_.countTokens("bonjour", main_, [&](std::size_t n) { order.push_back("count " + std::to_string(n > 0)); });
    // The two calls after this one must see the model gone, and the first count must not, although
    // all four are queued before any answer is read.
    engine_.unload(main_, [&] { order.push_back("unload"); });
    engine_.isReady(main_, [&](bool ready) { order.push_back(ready ? "ready" : "not ready"); });
    engine_.countTokens("bonjour", main_, [&](std::size_t n) { order.push_back("count " + std::to_string(n > 0)); });
    ASSERT_TRUE(main_.runUntil([&] { return order.size() == 4; }));
    // Counting without a model answers 0 and still calls back, so a caller is never left waiting.
    EXPECT_EQ(order, (std::vector<std::string>{"count 1", "unload", "not ready", "count 0"}));
}

// Indexing a history at its cap of one phrase repeated takes seconds: a newer corpus replaces the one
// under way instead of waiting for it, and the engine's end cuts it short instead of running it out.
TEST_F(LlamaEngineTest, ANewerCorpusOrTheEnginesEndStopsTheIndexingUnderWay) {
    std::string phrase;
    while (phrase.size() < 4000) phrase += "Merci pour votre message, je reviens vers vous. ";
    // The phrase has 48 bytes and is repeated up to 4032, so the 300 copies come to about 1.2 MB
    // of highly repetitive text.
    const std::vector<std::string> large(300, phrase);

    LogCapture capture;
    int done = 0;
    engine_.setCorpus(large, main_, [&] { ++done; });
    engine_.setCorpus({"le chat dort sur le canapé"}, main_, [&] { ++done; });
    // Both completions must run, also that of the corpus that was replaced; otherwise its caller
    // would wait for ever.
    ASSERT_TRUE(main_.runUntil([&] { return done == 2; }));
    EXPECT_EQ(capture.count("corpus_suffix_array_built"), 1u) << "the first corpus was indexed all the same";
    std::optional<bool> hasCorpus;
    engine_.hasCorpus(main_, [&](bool has) { hasCorpus = has; });
    ASSERT_TRUE(main_.runUntil([&] { return hasCorpus.has_value(); }));
    EXPECT_TRUE(*hasCorpus) << "the newest corpus is the one kept";

    capture.clear();
    {
        LlamaEngine ending(Clock::system(), environment_);
        std::optional<bool> loaded;
        ending.load(testing::tinyModelPath().string(), 128, 2, main_, [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(main_.runUntil([&] { return loaded.has_value(); }));
        // The engine is destroyed at the closing brace with this indexing queued or under way, so
        // its end has to cancel the work and not just wait for the queue to empty.
        ending.setCorpus(large, main_, nullptr);
    }
    EXPECT_FALSE(capture.contains("corpus_suffix_array_built")) << "the engine's end waited for the whole index";
}

// llama.cpp maps the model's file: a smaller file copied over it (which cuts it in place) would fault at
// the next decode. The change is seen first: the generation after the cut is refused as a load of the cut
// file is, and with the whole file back the model loads and answers again.
TEST(LlamaEngineFileTest, ModelFileCutWhileLoaded) {
    namespace fs = std::filesystem;
    const fs::path path = testing::scratchPath("cut-under-the-engine.gguf");
    std::ifstream in(testing::tinyModelPath(), std::ios::binary);
    // The whole file is kept in memory, as the same bytes are needed again to restore it after the
    // cut.
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto writeInPlace = [&path](std::string_view bytes) {
        // Truncates and rewrites the existing file instead of putting a new one in its place, so
        // the change reaches the very file that is mapped. The stream is a temporary and closes at
        // the end of the statement, so the bytes are written before the next step.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    };
    writeInPlace(whole);

    FakeClock clock;
    ManualExecutor main(clock);
    FakeEnvironment environment;
    LlamaEngine engine(Clock::system(), environment);
    const auto load = [&] {
        std::optional<bool> loaded;
        engine.load(path.string(), 128, 2, main, [&](bool ok) { loaded = ok; });
        EXPECT_TRUE(main.runUntil([&] { return loaded.has_value(); }));
        return loaded.value_or(false);
    };
    const auto generate = [&] {
        std::optional<GenerationOutcome> outcome;
        engine.generate(
            outsidePrompt(kSentence), 4, greedy(), CancelToken(), [](std::string_view) { return true; }, main,
            [&](GenerationOutcome o) { outcome = o; });
        EXPECT_TRUE(main.runUntil([&] { return outcome.has_value(); }));
        // Only the way the run ended matters in this test; the text it gave is ignored.
        return outcome.value_or(GenerationOutcome{}).end;
    };
    const auto answers = [](GenerationOutcome::End end) {
        // The model may end its text by itself or use up its four tokens; both count as an answer.
        return end == GenerationOutcome::End::finished || end == GenerationOutcome::End::tokenLimit;
    };

    ASSERT_TRUE(load());
    EXPECT_TRUE(answers(generate()));

    LogCapture log;
    writeInPlace(std::string_view(whole).substr(0, whole.size() / 2));
    // No reload is asked for in between: the generation itself has to notice the changed file
    // before it touches the mapped weights.
    EXPECT_EQ(generate(), GenerationOutcome::End::failed);
    EXPECT_TRUE(log.contains("llama_model_file_changed"));
    std::optional<bool> ready;
    engine.isReady(main, [&](bool r) { ready = r; });
    ASSERT_TRUE(main.runUntil([&] { return ready.has_value(); }));
    // The refusal also drops the model, so the engine says that it is not ready and doesn't fail
    // anew at each call.
    EXPECT_FALSE(*ready) << "the cut file was kept loaded";

    writeInPlace(whole);
    // Restoring the bytes is not enough, since the model was dropped: it has to be loaded again
    // before it can answer.
    ASSERT_TRUE(load());
    EXPECT_TRUE(answers(generate()));
}

}  // namespace murmurelle
