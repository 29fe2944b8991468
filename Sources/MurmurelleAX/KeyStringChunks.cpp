/*
 * Packs grapheme clusters greedily into UTF-16 pieces, closing a piece just before the cluster
 * that would take it past the limit.
 */
#include "MurmurelleAX/KeyStringChunks.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

std::vector<std::u16string> keyStringChunks(std::string_view text, std::size_t maxUnits) {
    std::vector<std::u16string> chunks;
    std::u16string current;
    for (const std::string_view cluster : text::graphemes(text)) {
        const std::u16string units = text::toUtf16(cluster);
        // With a limit of 20, a piece of 18 units closes before a cluster of 4. The empty test
        // keeps an oversized first cluster from pushing an empty piece.
        if (!current.empty() && current.size() + units.size() > maxUnits) {
            chunks.push_back(std::move(current));
            current.clear();
        }
        current += units;
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    return chunks;
}

}  // namespace murmurelle
