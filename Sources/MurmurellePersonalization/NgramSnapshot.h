#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace murmurelle {

// One successor of a token (or of a pair of tokens) and how often it followed.
struct NgramEntry {
    std::uint32_t next = 0;
    std::uint32_t count = 0;

    bool operator==(const NgramEntry&) const = default;
};

// A token the history makes likely next, and by how much.
struct NgramCandidate {
    std::int64_t token = 0;
    float bonus = 0;

    bool operator==(const NgramCandidate&) const = default;
};

// The successor rows of the n-gram model: per token, and per pair of tokens keyed by pack2(a, p), the
// tokens seen next in order of first appearance and the number of n-grams the row starts.
struct NgramRows {
    std::unordered_map<std::uint32_t, std::vector<NgramEntry>> bigramRowEntries;
    std::unordered_map<std::uint32_t, std::uint32_t> bigramRowTotal;
    std::unordered_map<std::uint64_t, std::vector<NgramEntry>> trigramRowEntries;
    std::unordered_map<std::uint64_t, std::uint32_t> trigramRowTotal;

    bool operator==(const NgramRows&) const = default;
};

// The value copy of the n-gram model's successor rows that a prediction carries. It shares the rows
// with the model until the model next changes, so taking one per keystroke and copying the request
// that holds it cost nothing; later changes to the model never show in it.
class NgramSnapshot {
public:
    static constexpr float defaultLaplace = 0.01f;

    // The empty snapshot.
    NgramSnapshot();
    NgramSnapshot(std::unordered_map<std::uint32_t, std::vector<NgramEntry>> bigramRowEntries,
                  std::unordered_map<std::uint32_t, std::uint32_t> bigramRowTotal,
                  std::unordered_map<std::uint64_t, std::vector<NgramEntry>> trigramRowEntries,
                  std::unordered_map<std::uint64_t, std::uint32_t> trigramRowTotal, float laplace);
    // Shares rows that nobody changes any more.
    NgramSnapshot(std::shared_ptr<const NgramRows> rows, float laplace);

    const std::unordered_map<std::uint32_t, std::vector<NgramEntry>>& bigramRowEntries() const {
        return rows_->bigramRowEntries;
    }
    const std::unordered_map<std::uint32_t, std::uint32_t>& bigramRowTotal() const { return rows_->bigramRowTotal; }
    const std::unordered_map<std::uint64_t, std::vector<NgramEntry>>& trigramRowEntries() const {
        return rows_->trigramRowEntries;
    }
    const std::unordered_map<std::uint64_t, std::uint32_t>& trigramRowTotal() const { return rows_->trigramRowTotal; }
    float laplace() const { return laplace_; }

    bool isEmpty() const { return rows_->bigramRowTotal.empty() && rows_->trigramRowTotal.empty(); }

    // The tokens that followed the last two ids of `context` (oldest first) and the last one, each with
    // its bonus: a trigram's value, or half a bigram's, whichever is larger. In no particular order.
    std::vector<NgramCandidate> candidates(std::span<const std::int64_t> context) const;

    // The key of a pair: a in the high 32 bits, b in the low. Ids arrive signed and 64 bits wide; only
    // their low 32 bits name a token, so -1 and 4294967295 are one id.
    static constexpr std::uint64_t pack2(std::int64_t a, std::int64_t b) {
        return (std::uint64_t{tokenId(a)} << 32) | tokenId(b);
    }
    static constexpr std::uint32_t tokenId(std::int64_t id) { return static_cast<std::uint32_t>(id); }

    // What a count of `count` out of a row of `rowTotal` is worth: likelier and more often seen
    // successors weigh more. A bigram's value is halved by its callers.
    static float value(std::uint32_t count, std::uint32_t rowTotal, float laplace);

    // The candidates of `rows`; the model answers with the same rule.
    static std::vector<NgramCandidate> candidates(const NgramRows& rows, float laplace,
                                                  std::span<const std::int64_t> context);

    bool operator==(const NgramSnapshot& other) const {
        return laplace_ == other.laplace_ && (rows_ == other.rows_ || *rows_ == *other.rows_);
    }

private:
    std::shared_ptr<const NgramRows> rows_;  // never null
    float laplace_ = defaultLaplace;
};

}  // namespace murmurelle
