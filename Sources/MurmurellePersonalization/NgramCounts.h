#pragma once

#include "MurmurellePersonalization/NgramSnapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace murmurelle {

// The counts behind the n-gram model: how often each token followed a token and a pair of tokens in
// the history's token sequences, and the successor rows that snapshots share. Not thread-safe: the
// model reaches it from its own queue only.
class NgramCounts {
public:
    static constexpr float laplace = NgramSnapshot::defaultLaplace;

    NgramCounts() = default;
    explicit NgramCounts(std::optional<std::string> tokenizerTag) : tokenizerTag_(std::move(tokenizerTag)) {}

    const std::optional<std::string>& tokenizerTag() const { return tokenizerTag_; }
    // Keeps the counts when the tag is the current one; any other tag means other ids, so they go.
    void setTokenizerTag(std::string tag);
    // Forgets every count; the tag stays.
    void clear();
    bool isEmpty() const { return bigramTotal_ == 0 && trigramTotal_ == 0; }

    // The ids of one text. No n-gram spans two calls.
    void ingest(std::span<const std::int64_t> tokens);

    // See NgramSnapshot::candidates.
    std::vector<NgramCandidate> candidates(std::span<const std::int64_t> context) const;
    // The bonus of one token after `context`: a trigram seen after the last two ids wins over the
    // bigram, even when half the bigram's value is larger.
    float bonus(std::int64_t nextToken, std::span<const std::int64_t> context) const;

    // Shares the rows until the next change.
    NgramSnapshot snapshot() const { return NgramSnapshot(rows_, laplace); }

    std::uint64_t bigramTotal() const { return bigramTotal_; }
    std::uint64_t trigramTotal() const { return trigramTotal_; }
    std::uint32_t bigramCount(std::int64_t p, std::int64_t x) const;
    std::uint32_t trigramCount(std::int64_t a, std::int64_t p, std::int64_t x) const;

private:
    // Three whole ids: a key that packed the three into 64 bits would merge the counts of large ids.
    struct TrigramKey {
        std::uint32_t a, p, x;
        bool operator==(const TrigramKey&) const = default;
    };
    struct TrigramKeyHash {
        std::size_t operator()(const TrigramKey& key) const;
    };

    NgramRows& mutableRows();
    static void countSuccessor(std::vector<NgramEntry>& row, std::uint32_t next, bool seenBefore);

    std::optional<std::string> tokenizerTag_;
    std::unordered_map<std::uint64_t, std::uint32_t> bigramCounts_;  // key pack2(p, x)
    std::unordered_map<TrigramKey, std::uint32_t, TrigramKeyHash> trigramCounts_;
    std::uint64_t bigramTotal_ = 0;
    std::uint64_t trigramTotal_ = 0;
    std::shared_ptr<NgramRows> rows_ = std::make_shared<NgramRows>();  // shared with snapshots; never null
};

}  // namespace murmurelle
