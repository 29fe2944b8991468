/*
 * Scores the tokens seen after a context from shared, read-only successor rows. Snapshots and the
 * live counts both go through the static candidates, which reads the row of the last pair first
 * and then merges in the last token's row at half value. The three constructors set a non-null
 * rows pointer, so lookups dereference it unchecked.
 */
#include "MurmurellePersonalization/NgramSnapshot.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {

// Default snapshots share one empty object, built once even when threads race to it.
static const std::shared_ptr<const NgramRows>& emptyRows() {
    static const auto rows = std::make_shared<const NgramRows>();
    return rows;
}

NgramSnapshot::NgramSnapshot() : rows_(emptyRows()) {}

NgramSnapshot::NgramSnapshot(std::unordered_map<std::uint32_t, std::vector<NgramEntry>> bigramRowEntries,
                             std::unordered_map<std::uint32_t, std::uint32_t> bigramRowTotal,
                             std::unordered_map<std::uint64_t, std::vector<NgramEntry>> trigramRowEntries,
                             std::unordered_map<std::uint64_t, std::uint32_t> trigramRowTotal, float laplace)
    : rows_(std::make_shared<const NgramRows>(NgramRows{std::move(bigramRowEntries), std::move(bigramRowTotal),
                                                        std::move(trigramRowEntries), std::move(trigramRowTotal)})),
      laplace_(laplace) {}

NgramSnapshot::NgramSnapshot(std::shared_ptr<const NgramRows> rows, float laplace)
    : rows_(rows ? std::move(rows) : emptyRows()), laplace_(laplace) {}

float NgramSnapshot::value(std::uint32_t count, std::uint32_t rowTotal, float laplace) {
    const float c = static_cast<float>(count);
    const float d = static_cast<float>(rowTotal);
    // With laplace 0.01, 3 out of 4 gives 3.01 / 4.01 × ln 4, about 1.04, while 1 out of 1 gives
    // ln 2, about 0.69: repetition can outweigh a perfect share.
    return (c + laplace) / (d + laplace) * std::log(c + 1.0f);
}

std::vector<NgramCandidate> NgramSnapshot::candidates(std::span<const std::int64_t> context) const {
    return candidates(*rows_, laplace_, context);
}

template <class Key, class Value>
static const Value* find(const std::unordered_map<Key, Value>& map, Key key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

std::vector<NgramCandidate> NgramSnapshot::candidates(const NgramRows& rows, float laplace,
                                                      std::span<const std::int64_t> context) {
    std::vector<NgramCandidate> result;
    const std::size_t n = context.size();
    if (n == 0) return result;

    // A row holds each successor once, so the trigram row fills the list without duplicates; the
    // bigram row then only has to look for the tokens already there.
    if (n >= 2) {
        const std::uint64_t row = pack2(context[n - 2], context[n - 1]);
        const auto* total = find(rows.trigramRowTotal, row);
        const auto* entries = find(rows.trigramRowEntries, row);
        // Rows can come from arbitrary maps, so one lacking its total or entries adds nothing.
        if (total && *total != 0 && entries) {
            for (const NgramEntry& entry : *entries)
                result.push_back({entry.next, value(entry.count, *total, laplace)});
        }
    }
    const std::uint32_t last = tokenId(context[n - 1]);
    const auto* total = find(rows.bigramRowTotal, last);
    const auto* entries = find(rows.bigramRowEntries, last);
    if (!total || *total == 0 || !entries) return result;

    const std::size_t fromTrigrams = result.size();
    // Holds indexes, not pointers, because result may reallocate as bigram successors are
    // appended.
    std::unordered_map<std::int64_t, std::size_t> positions;
    for (std::size_t i = 0; i < fromTrigrams; ++i) positions.emplace(result[i].token, i);
    for (const NgramEntry& entry : *entries) {
        // A trigram seen 1 out of 1 is worth 0.69; if the same token is 20 out of 20 in the bigram
        // row, half of ln 21 is 1.52 and replaces it.
        const float bonus = 0.5f * value(entry.count, *total, laplace);
        const auto it = fromTrigrams == 0 ? positions.end() : positions.find(entry.next);
        if (it == positions.end())
            result.push_back({entry.next, bonus});
        else
            result[it->second].bonus = std::max(result[it->second].bonus, bonus);
    }
    return result;
}

}  // namespace murmurelle
