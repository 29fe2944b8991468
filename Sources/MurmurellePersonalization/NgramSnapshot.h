#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace murmurelle {

// One successor of a token (or of a pair of tokens) and how often it followed.
struct NgramEntry {
    std::uint32_t next = 0;
    std::uint32_t count = 0;

    bool operator==(const NgramEntry&) const = default;
};

// A value copy of the personal n-gram model's successor tables, taken for one prediction. Later
// changes to the model never show in it.
struct NgramSnapshot {
    // Per token: the tokens seen after it, in order of first appearance.
    std::unordered_map<std::uint32_t, std::vector<NgramEntry>> bigramRowEntries;
    // Per token: the number of bigrams that start with it.
    std::unordered_map<std::uint32_t, std::uint32_t> bigramRowTotal;
    // Per pair, keyed by pack2(a, p): the tokens seen after the pair, in order of first appearance.
    std::unordered_map<std::uint64_t, std::vector<NgramEntry>> trigramRowEntries;
    // Per pair, keyed by pack2(a, p): the number of trigrams that start with it.
    std::unordered_map<std::uint64_t, std::uint32_t> trigramRowTotal;
    float laplace = 0.01f;

    bool isEmpty() const { return bigramRowTotal.empty() && trigramRowTotal.empty(); }

    // The key of a pair: a in the high 32 bits, b in the low. Token ids arrive signed and 64 bits wide;
    // only their low 32 bits name a token, so -1 and 4294967295 are one id.
    static constexpr std::uint64_t pack2(std::int64_t a, std::int64_t b) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(b));
    }

    bool operator==(const NgramSnapshot&) const = default;
};

}  // namespace murmurelle
