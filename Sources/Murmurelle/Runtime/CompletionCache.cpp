/*
 * Remembers suggestions by the text that led to them, in a bounded store that drops its oldest key
 * first. Prefixes are brought to NFC on the way in and at each lookup, so an accent typed as one
 * code point or two finds the same entry. `predictCache_` holds the entries and
 * `predictCacheOrder_` the same keys by age, so a change to one must be made to the other. The
 * state of the KV cache is invalidated separately, except by `invalidateAll`.
 */
#include "Murmurelle/Runtime/CompletionCache.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>

namespace murmurelle {

namespace {

// Both texts are in NFC: `key` extends `tail` when it begins with its bytes and the cut falls between
// two characters (a combining mark right after it would belong to the tail's last character).
bool beginsWithOnBoundary(const std::string& key, const std::string& tail) {
    if (key.compare(0, tail.size(), tail) != 0) return false;
    const auto boundaries = text::graphemeBoundaries(key);
    return std::binary_search(boundaries.begin(), boundaries.end(), tail.size());
}

}  // namespace

CompletionCache::CompletionCache() : tokenCountCache_(tokenCountCapacity) {}

void CompletionCache::store(std::string_view prefix, std::string suggestion) {
    MURMURELLE_CHECK_THREAD(thread_);
    std::string key = text::nfc(prefix);
    if (auto it = predictCache_.find(key); it != predictCache_.end()) {
        // A key stored again keeps its place in the order: new text does not make it younger.
        it->second.suggestion = std::move(suggestion);
        return;
    }
    const std::size_t characters = text::graphemeCount(key);
    predictCache_.emplace(key, Entry{std::move(suggestion), characters});
    // The key is moved only here, after the map has taken its copy.
    predictCacheOrder_.push_back(std::move(key));
    while (predictCacheOrder_.size() > capacity) {
        // The map goes first, since the key to erase is read from the front of the order.
        predictCache_.erase(predictCacheOrder_.front());
        predictCacheOrder_.erase(predictCacheOrder_.begin());
        Log::info(LogModule::predictor, "cache_evict");
    }
}

std::optional<std::string> CompletionCache::lookup(std::string_view userTail) const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto it = predictCache_.find(text::nfc(userTail));
    if (it == predictCache_.end()) return std::nullopt;
    return it->second.suggestion;
}

std::optional<CompletionCache::Extension> CompletionCache::longestExtendingKey(std::string_view userTail) const {
    MURMURELLE_CHECK_THREAD(thread_);
    if (predictCache_.empty()) return std::nullopt;
    const std::string tail = text::nfc(userTail);
    const std::size_t tailCharacters = text::graphemeCount(tail);
    const std::string* best = nullptr;
    std::size_t bestCharacters = 0;
    for (const std::string& key : predictCacheOrder_) {
        const Entry& entry = predictCache_.at(key);
        // Equal length is no extension, and a tie keeps the older key. For the tail "bon", "bonj"
        // (4) gives way to "bonjour" (7). These cheap tests spare the search for boundaries.
        if (entry.characters <= tailCharacters || entry.characters <= bestCharacters) continue;
        if (!beginsWithOnBoundary(key, tail)) continue;
        best = &key;
        bestCharacters = entry.characters;
    }
    if (!best) return std::nullopt;
    return Extension{*best, predictCache_.at(*best).suggestion};
}

bool CompletionCache::updateContextFingerprint(std::string_view fingerprint) {
    MURMURELLE_CHECK_THREAD(thread_);
    bool emptied = false;
    // The first fingerprint is only recorded: there is no earlier context to differ from.
    if (lastContextFingerprint_ && *lastContextFingerprint_ != fingerprint) {
        clearPredictCache();
        Log::info(LogModule::predictor, "cache_invalidate_context");
        emptied = true;
    }
    lastContextFingerprint_ = std::string(fingerprint);
    return emptied;
}

void CompletionCache::clearPredictCache() {
    MURMURELLE_CHECK_THREAD(thread_);
    predictCache_.clear();
    predictCacheOrder_.clear();
}

void CompletionCache::invalidate(KVCacheHolder::InvalidationReason reason) {
    MURMURELLE_CHECK_THREAD(thread_);
    kvCacheHolder_.invalidate(reason);
}

void CompletionCache::invalidateAll() {
    MURMURELLE_CHECK_THREAD(thread_);
    clearPredictCache();
    kvCacheHolder_.invalidate(KVCacheHolder::InvalidationReason::explicit_);
    tokenCountCache_.clear();
    Log::info(LogModule::predictor, "kv_cache_invalidate",
              static_cast<std::int64_t>(KVCacheHolder::InvalidationReason::explicit_));
}

}  // namespace murmurelle
