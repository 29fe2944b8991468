/*
 * Checks the cache of token counts and the two counters built around it or around plain functions.
 * The memoizing counter asks the cache first and its inner counter on a miss, so the call count of
 * the inner fake shows what was saved. Copies of that counter share one cache, and the cache
 * itself is used from several threads.
 */
#include "MurmurellePrompt/FunctionTokenCounter.h"
#include "MurmurellePrompt/MemoizingTokenCounter.h"
#include "MurmurellePrompt/TokenCountCache.h"

#include "WordTokenCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace murmurelle {
namespace {

TEST(TokenCountCacheTest, ForgetsTheOldestFirst) {
    // A cap of 0 is raised to 1, so the cache still holds one text and putting B pushes A out.
    TokenCountCache one(0);
    EXPECT_EQ(one.cap(), 1);
    one.put("A", 1);
    one.put("B", 2);
    EXPECT_EQ(one.get("A"), std::nullopt);
    EXPECT_EQ(one.get("B"), 2);

    TokenCountCache two(2);
    two.put("A", 1);
    two.put("B", 2);
    two.put("C", 3);
    EXPECT_EQ(two.get("A"), std::nullopt);
    EXPECT_EQ(two.get("B"), 2);
    EXPECT_EQ(two.get("C"), 3);
    EXPECT_EQ(two.count(), 2u);

    // A text put again keeps its first count and its place: A stays the oldest and goes first.
    TokenCountCache again(2);
    again.put("A", 1);
    again.put("B", 2);
    again.put("A", 9);
    EXPECT_EQ(again.get("A"), 1);
    again.put("C", 3);
    EXPECT_EQ(again.get("A"), std::nullopt);
    EXPECT_EQ(again.get("B"), 2);

    again.clear();
    EXPECT_EQ(again.count(), 0u);
    again.put("D", 4);
    again.put("E", 5);
    EXPECT_EQ(again.count(), 2u);  // clear emptied the order too: nothing stale is evicted
    EXPECT_EQ(again.get("D"), 4);

    // Keys are bytes: a decomposed accent is another text to a tokenizer.
    TokenCountCache bytes(4);
    bytes.put("\u00e9t\u00e9", 1);
    EXPECT_EQ(bytes.get("e\u0301te\u0301"), std::nullopt);
}

TEST(TokenCountCacheTest, SharedBetweenThreads) {
    // Only the bound is checked at the end: which texts survive depends on how the puts, evictions
    // and clears of the four threads interleave.
    TokenCountCache cache(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // 7 and 200 share no factor, so a thread meets 200 different texts in 200 steps,
                // far more than the 64 places. The offset t makes the threads reach the same text
                // at different steps.
                const std::string text = "texte " + std::to_string((i * 7 + t) % 200);
                cache.put(text, i);
                (void)cache.get(text);
                if (i % 500 == 0) cache.clear();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.count(), 64u);
}

TEST(MemoizingTokenCounterTest, CountsEachTextOnce) {
    auto inner = std::make_shared<WordTokenCounter>();
    auto cache = std::make_shared<TokenCountCache>(64);
    const MemoizingTokenCounter counter(inner, cache);
    const MemoizingTokenCounter copy = counter;

    EXPECT_EQ(counter.countTokens("un deux trois"), 3);
    EXPECT_EQ(copy.countTokens("un deux trois"), 3);  // copies share the cache
    EXPECT_EQ(inner->calls, 1);
    // Empty text is answered with 0 without asking the inner counter or taking a place in the
    // cache.
    EXPECT_EQ(counter.countTokens(""), 0);
    EXPECT_EQ(inner->calls, 1);
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_EQ(counter.truncateHead("un deux trois", 2), "deux trois");

    // Without an inner counter or a cache, the calls still work and give 0 and an empty text.
    const MemoizingTokenCounter empty(nullptr, nullptr);
    EXPECT_EQ(empty.countTokens("un deux"), 0);
    EXPECT_EQ(empty.truncateHead("un deux", 1), "");
}

TEST(FunctionTokenCounterTest, CallsItsFunctions) {
    const FunctionTokenCounter counter(
        [](std::string_view text) { return static_cast<int>(text.size()); },
        [](std::string_view text, int budget) {
            // Keeps the tail: 4 bytes with a budget of 2 start at 2, which gives "cd". The budget
            // must not exceed the text size, or the subtraction wraps around.
            return std::string(text.substr(text.size() - static_cast<std::size_t>(budget)));
        });
    EXPECT_EQ(counter.countTokens("abcd"), 4);
    EXPECT_EQ(counter.truncateHead("abcd", 2), "cd");
    const FunctionTokenCounter none(nullptr, nullptr);
    EXPECT_EQ(none.countTokens("abcd"), 0);
    EXPECT_EQ(none.truncateHead("abcd", 2), "");
}

}  // namespace
}  // namespace murmurelle
