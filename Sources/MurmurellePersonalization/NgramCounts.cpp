#include "MurmurellePersonalization/NgramCounts.h"

#include <algorithm>
#include <atomic>

namespace murmurelle {

using Id = std::uint32_t;

static Id id(std::int64_t token) {
    return NgramSnapshot::tokenId(token);
}

std::size_t NgramCounts::TrigramKeyHash::operator()(const TrigramKey& key) const {
    // splitmix64's finaliser over the pair, then the third id folded in the same way.
    auto mix = [](std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    return static_cast<std::size_t>(mix(mix((std::uint64_t{key.a} << 32) | key.p) ^ key.x));
}

void NgramCounts::setTokenizerTag(std::string tag) {
    if (tokenizerTag_ && *tokenizerTag_ == tag) return;
    tokenizerTag_ = std::move(tag);
    clear();
}

void NgramCounts::clear() {
    bigramCounts_.clear();
    trigramCounts_.clear();
    bigramTotal_ = 0;
    trigramTotal_ = 0;
    // A fresh set of rows: snapshots taken before keep the old one.
    rows_ = std::make_shared<NgramRows>();
}

NgramRows& NgramCounts::mutableRows() {
    // A snapshot still holds these rows: it must keep seeing them as they were.
    if (rows_.use_count() > 1) {
        rows_ = std::make_shared<NgramRows>(*rows_);
    } else {
        // The last snapshot may have gone on another thread just now: its reads come before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *rows_;
}

void NgramCounts::countSuccessor(std::vector<NgramEntry>& row, Id next, bool seenBefore) {
    if (seenBefore) {
        const auto it = std::find_if(row.begin(), row.end(), [next](const NgramEntry& e) { return e.next == next; });
        if (it != row.end()) {
            ++it->count;
            return;
        }
    }
    // First time after this token or pair, or a row that lost track of it: either way the row must hold
    // the successor its counts know.
    row.push_back({next, 1});
}

void NgramCounts::ingest(std::span<const std::int64_t> tokens) {
    if (tokens.size() < 2) return;
    NgramRows& rows = mutableRows();
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Id p = id(tokens[i - 1]);
        const Id x = id(tokens[i]);

        std::uint32_t& bigram = bigramCounts_[NgramSnapshot::pack2(p, x)];
        const bool bigramSeen = bigram != 0;
        ++bigram;
        ++rows.bigramRowTotal[p];
        ++bigramTotal_;
        countSuccessor(rows.bigramRowEntries[p], x, bigramSeen);

        if (i < 2) continue;
        const Id a = id(tokens[i - 2]);
        std::uint32_t& trigram = trigramCounts_[TrigramKey{a, p, x}];
        const bool trigramSeen = trigram != 0;
        ++trigram;
        const std::uint64_t row = NgramSnapshot::pack2(a, p);
        ++rows.trigramRowTotal[row];
        ++trigramTotal_;
        countSuccessor(rows.trigramRowEntries[row], x, trigramSeen);
    }
}

std::vector<NgramCandidate> NgramCounts::candidates(std::span<const std::int64_t> context) const {
    return NgramSnapshot::candidates(*rows_, laplace, context);
}

template <class Map, class Key>
static typename Map::mapped_type valueOr0(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

float NgramCounts::bonus(std::int64_t nextToken, std::span<const std::int64_t> context) const {
    const std::size_t n = context.size();
    if (n >= 2) {
        const std::uint32_t rowTotal =
            valueOr0(rows_->trigramRowTotal, NgramSnapshot::pack2(context[n - 2], context[n - 1]));
        const std::uint32_t count = trigramCount(context[n - 2], context[n - 1], nextToken);
        if (rowTotal != 0 && count != 0) return NgramSnapshot::value(count, rowTotal, laplace);
    }
    if (n == 0) return 0;
    const std::uint32_t rowTotal = valueOr0(rows_->bigramRowTotal, id(context[n - 1]));
    const std::uint32_t count = bigramCount(context[n - 1], nextToken);
    if (rowTotal == 0 || count == 0) return 0;
    return 0.5f * NgramSnapshot::value(count, rowTotal, laplace);
}

std::uint32_t NgramCounts::bigramCount(std::int64_t p, std::int64_t x) const {
    return valueOr0(bigramCounts_, NgramSnapshot::pack2(p, x));
}

std::uint32_t NgramCounts::trigramCount(std::int64_t a, std::int64_t p, std::int64_t x) const {
    return valueOr0(trigramCounts_, TrigramKey{id(a), id(p), id(x)});
}

}  // namespace murmurelle
