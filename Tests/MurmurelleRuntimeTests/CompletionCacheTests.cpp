/*
 * Checks the cache that maps a typed text to its suggestion, together with the token counts and
 * model state it owns. Entries leave by eviction, by a change of context fingerprint or by a full
 * invalidation, and the captured log events tell these apart. Keys are compared as Unicode text
 * rather than bytes, which matters for exact lookups and for finding a longer key that continues a
 * text.
 */
#include "Murmurelle/Runtime/CompletionCache.h"

#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(CompletionCacheTest, HoldsThirtyTwoKeysEvictingByFirstInsertion) {
    LogCapture capture;
    CompletionCache cache;
    for (int i = 0; i < 32; ++i) cache.store("texte " + std::to_string(i), "suite " + std::to_string(i));
    cache.store("texte 0", "nouvelle suite");  // replaced in place: still the oldest
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_EQ(capture.count("cache_evict"), 0u);

    // The 33rd key evicts one entry. "texte 0" goes although it was rewritten last, since the
    // order follows the first insertion and not the latest store.
    cache.store("texte 32", "suite 32");
    EXPECT_EQ(capture.count("cache_evict"), 1u);
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_FALSE(cache.lookup("texte 0"));
    EXPECT_EQ(cache.lookup("texte 1"), "suite 1");
    EXPECT_EQ(cache.lookup("texte 32"), "suite 32");
}

TEST(CompletionCacheTest, LookupTreatsCanonicallyEquivalentTextsAsOne) {
    CompletionCache cache;
    cache.store("caf\u00e9", "noir");
    // One precomposed letter and a letter plus combining accent find the same entry. The token
    // count cache differs here: it compares bytes.
    EXPECT_EQ(cache.lookup("cafe\u0301"), "noir");
    cache.store("cafe\u0301", "cr\u00e8me");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.lookup("caf\u00e9"), "cr\u00e8me");
    cache.store("", "");  // an empty suggestion is a result too
    EXPECT_EQ(cache.lookup(""), "");
}

TEST(CompletionCacheTest, LongestExtendingKeyTakesOnlyStrictlyLongerKeys) {
    CompletionCache cache;
    EXPECT_FALSE(cache.longestExtendingKey(""));
    cache.store("Bonjour", "a");
    cache.store("Bonjour à tous", "b");
    cache.store("Bonjour à vous", "c");  // as long as the one before: the first stored wins
    cache.store("Bonsoir", "d");
    cache.store("cafe", "e");

    EXPECT_EQ(cache.longestExtendingKey("Bonjour"), (CompletionCache::Extension{"Bonjour à tous", "b"}));
    EXPECT_EQ(cache.longestExtendingKey("Bons"), (CompletionCache::Extension{"Bonsoir", "d"}));
    // A key equal to the text does not extend it, and no stored key is longer.
    EXPECT_FALSE(cache.longestExtendingKey("Bonjour à tous"));
    // The empty text is extended by each key stored so far. The two keys of 14 characters tie, and
    // the earlier one is returned.
    EXPECT_EQ(cache.longestExtendingKey("")->key, "Bonjour à tous");
    // "cafe" + a combining accent is not a continuation of "cafe": the accent changes its last letter.
    cache.store("cafe\u0301s", "f");
    EXPECT_FALSE(cache.longestExtendingKey("cafe"));
    // The key was stored decomposed, yet the precomposed text finds it as a prefix.
    EXPECT_EQ(cache.longestExtendingKey("caf\u00e9")->suggestion, "f");
}

TEST(CompletionCacheTest, ContextFingerprintEmptiesOnlyOnAChange) {
    LogCapture capture;
    CompletionCache cache;
    cache.store("a", "b");
    EXPECT_FALSE(cache.updateContextFingerprint("app|title"));  // the first call never empties
    EXPECT_FALSE(cache.updateContextFingerprint("app|title"));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.updateContextFingerprint("app|other"));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(capture.count("cache_invalidate_context"), 1u);
}

TEST(CompletionCacheTest, InvalidateAllEmptiesEverythingButTheFingerprint) {
    LogCapture capture;
    CompletionCache cache;
    cache.updateContextFingerprint("ctx");
    cache.store("a", "b");
    cache.tokenCountCache().put("a", 1);
    // Installs an empty list of caches with fingerprint "f" and 3 tokens before the cursor.
    cache.kvCacheHolder().install({}, "f", 3);

    cache.invalidate(KVCacheHolder::InvalidationReason::fingerprintChanged);  // the model state only
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.kvCacheHolder().fingerprint());
    // Dropping the model state by this route logs no such event, unlike invalidateAll below.
    EXPECT_EQ(capture.count("kv_cache_invalidate"), 0u);

    // Installed again because the call above dropped it. The 3 tokens must come back as the count
    // in the logged event.
    cache.kvCacheHolder().install({}, "f", 3);
    cache.invalidateAll();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.kvCacheHolder().fingerprint());
    EXPECT_EQ(cache.tokenCountCache().count(), 0u);
    EXPECT_EQ(capture.lastCount("kv_cache_invalidate"), 3);
    EXPECT_FALSE(cache.updateContextFingerprint("ctx"));
}

}  // namespace
}  // namespace murmurelle
