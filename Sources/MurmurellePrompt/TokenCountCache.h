#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace murmurelle {

// Token counts of texts, the oldest forgotten first once `cap` texts are held. Shared between
// threads: every operation holds the lock for its whole run and calls nothing outside while it does.
// Texts are keys byte for byte: a tokenizer counts a decomposed accent apart from a composed one.
class TokenCountCache {
public:
    explicit TokenCountCache(int cap);

    TokenCountCache(const TokenCountCache&) = delete;
    TokenCountCache& operator=(const TokenCountCache&) = delete;

    int cap() const { return cap_; }
    std::optional<int> get(std::string_view text) const;
    // A text already held keeps its first count and its place.
    void put(std::string_view text, int count);
    void clear();
    std::size_t count() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    const int cap_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, int, Hash, std::equal_to<>> cache_;
    std::deque<std::string> order_;  // oldest first
};

}  // namespace murmurelle
