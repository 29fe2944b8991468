#pragma once

#include "Murmurelle/Runtime/KVCacheHolder.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurellePrompt/TokenCountCache.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murmurelle {

// The predictor's last suggestions by the exact text before the caret they were made for, so that a
// prefix seen again gets its suggestion without the model. Emptied when the focused field's context
// changes and when a model is swapped or unloaded. Main thread only.
class CompletionCache final {
public:
    static constexpr std::size_t capacity = 32;
    static constexpr int tokenCountCapacity = 64;

    struct Extension {
        std::string key;
        std::string suggestion;

        bool operator==(const Extension&) const = default;
    };

    CompletionCache();

    // A text already stored gets the new suggestion and keeps its place; past the capacity the texts
    // stored first are evicted, whatever their last use.
    void store(std::string_view prefix, std::string suggestion);
    std::optional<std::string> lookup(std::string_view userTail) const;
    // The longest stored text that is longer than `userTail` and begins with it; among equally long
    // ones, the one stored first.
    std::optional<Extension> longestExtendingKey(std::string_view userTail) const;
    // True when a fingerprint different from the previous one emptied the suggestions.
    bool updateContextFingerprint(std::string_view fingerprint);
    void clearPredictCache();
    void invalidate(KVCacheHolder::InvalidationReason reason);
    // The suggestions, the model-state record and the token counts.
    void invalidateAll();

    std::size_t size() const { return predictCacheOrder_.size(); }
    const std::optional<std::string>& lastContextFingerprint() const { return lastContextFingerprint_; }
    TokenCountCache& tokenCountCache() { return tokenCountCache_; }
    KVCacheHolder& kvCacheHolder() { return kvCacheHolder_; }

private:
    struct Entry {
        std::string suggestion;
        std::size_t characters = 0;  // of the key, counted once
    };

    // Keys are in NFC, so that canonically equivalent texts share one entry.
    std::unordered_map<std::string, Entry> predictCache_;
    std::vector<std::string> predictCacheOrder_;  // first insertion first
    TokenCountCache tokenCountCache_;
    KVCacheHolder kvCacheHolder_;
    std::optional<std::string> lastContextFingerprint_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
