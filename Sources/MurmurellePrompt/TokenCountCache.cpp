/*
 * Keeps token counts in a map, with a queue that records the order of arrival. Both hold the same
 * texts and change under one lock. Reading a text doesn't renew its place.
 */
#include "MurmurellePrompt/TokenCountCache.h"

#include <algorithm>

namespace murmurelle {

TokenCountCache::TokenCountCache(int cap) : cap_(std::max(cap, 1)) {}

std::optional<int> TokenCountCache::get(std::string_view text) const {
    std::lock_guard guard(lock_);
    const auto it = cache_.find(text);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

void TokenCountCache::put(std::string_view text, int count) {
    std::lock_guard guard(lock_);
    if (cache_.find(text) != cache_.end()) return;
    // Reached only for a new text: with a cap of 2 holding A and B, adding C drops A.
    if (cache_.size() >= static_cast<std::size_t>(cap_) && !order_.empty()) {
        cache_.erase(order_.front());
        order_.pop_front();
    }
    cache_.emplace(std::string(text), count);
    order_.emplace_back(text);
}

void TokenCountCache::clear() {
    std::lock_guard guard(lock_);
    cache_.clear();
    order_.clear();
}

std::size_t TokenCountCache::count() const {
    std::lock_guard guard(lock_);
    return cache_.size();
}

}  // namespace murmurelle
