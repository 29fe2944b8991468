/*
 * Converts text offsets between UTF-16 units and a toolkit's own unit, which is either the same or
 * the code point. The map keeps the text's length and the sorted start of each surrogate pair, not
 * the text itself; conversions count the pairs before a position. Edits must be reported through
 * inserted and deleted in the order they happen, or later offsets drift.
 */
#include "MurmurelleDesktopX11/ToolkitOffsets.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {
namespace {

bool isHighSurrogate(char16_t c) {
    return c >= 0xd800 && c <= 0xdbff;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xdc00 && c <= 0xdfff;
}

}  // namespace

OffsetUnit offsetUnitOfToolkit(std::string_view toolkitName) {
    std::string lower(toolkitName);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.starts_with("qt") ? OffsetUnit::utf16 : OffsetUnit::codePoint;
}

ToolkitOffsetMap::ToolkitOffsetMap(std::u16string_view text, OffsetUnit unit)
    : size_(std::int64_t(text.size())), unit_(unit) {
    if (unit == OffsetUnit::utf16) return;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // The extra increment steps over the low half. A lone surrogate is not recorded and so
        // counts as one code point.
        if (isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1])) pairs_.push_back(std::int64_t(i++));
    }
}

// The length is enough here, because UTF-16 offsets need no pair list, only clamping.
ToolkitOffsetMap ToolkitOffsetMap::ofUtf16Length(std::int64_t length) {
    ToolkitOffsetMap map;
    map.size_ = std::max<std::int64_t>(length, 0);
    map.unit_ = OffsetUnit::utf16;
    return map;
}

void ToolkitOffsetMap::inserted(std::int64_t utf16Offset, std::u16string_view text) {
    const auto at = std::clamp<std::int64_t>(utf16Offset, 0, size_);
    const auto length = std::int64_t(text.size());
    size_ += length;
    if (unit_ == OffsetUnit::utf16) return;
    auto first = std::lower_bound(pairs_.begin(), pairs_.end(), at);
    // Later pairs move before the new ones are added, which keeps the list sorted. With a pair at
    // 1, inserting another pair at 0 moves the old one to 3 and gives {0, 3}.
    for (auto it = first; it != pairs_.end(); ++it) *it += length;
    std::vector<std::int64_t> added;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1])) added.push_back(at + std::int64_t(i++));
    }
    pairs_.insert(first, added.begin(), added.end());
}

void ToolkitOffsetMap::deleted(std::int64_t utf16Offset, std::int64_t utf16Length) {
    const auto from = std::clamp<std::int64_t>(utf16Offset, 0, size_);
    const auto to = std::clamp<std::int64_t>(utf16Offset + std::max<std::int64_t>(utf16Length, 0), from, size_);
    size_ -= to - from;
    if (unit_ == OffsetUnit::utf16) return;
    const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), from);
    // Pairs starting in [from, to) go and later ones move back: with {0, 3}, deleting 2 units at 0
    // leaves {1}.
    const auto last = std::lower_bound(first, pairs_.end(), to);
    for (auto it = last; it != pairs_.end(); ++it) *it -= to - from;
    pairs_.erase(first, last);
}

std::int64_t ToolkitOffsetMap::toolkitOffset(std::int64_t utf16Offset) const {
    const auto end = std::clamp<std::int64_t>(utf16Offset, 0, size_);
    // Each pair that starts before the offset is one code point of two units; an offset between its
    // halves has not reached it yet.
    const auto pairsBefore = std::lower_bound(pairs_.begin(), pairs_.end(), end) - pairs_.begin();
    // With one pair at 1, offset 3 has one pair before it and becomes 2.
    return end - pairsBefore;
}

std::int64_t ToolkitOffsetMap::utf16Offset(std::int64_t toolkitOffset) const {
    if (toolkitOffset <= 0) return 0;
    // The pairs that come before code point `toolkitOffset`: pair j is code point pairs_[j] - j.
    std::size_t low = 0, high = pairs_.size();
    // Pairs lie at least two units apart, so pairs_[j] - j rises with j and can be searched by
    // halving. With one pair at 1, code point 2 gives low = 1 and offset 3, while code point 1
    // gives low = 0 and offset 1.
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (pairs_[middle] - std::int64_t(middle) < toolkitOffset)
            low = middle + 1;
        else
            high = middle;
    }
    return std::min(size_, toolkitOffset + std::int64_t(low));
}

// Scans the whole text to build a map for one answer; for repeated conversions keep a
// ToolkitOffsetMap.
std::int64_t toolkitOffsetOf(std::u16string_view text, std::int64_t utf16Offset, OffsetUnit unit) {
    return ToolkitOffsetMap(text, unit).toolkitOffset(utf16Offset);
}

std::int64_t utf16OffsetOf(std::u16string_view text, std::int64_t toolkitOffset, OffsetUnit unit) {
    return ToolkitOffsetMap(text, unit).utf16Offset(toolkitOffset);
}

std::int64_t insertLengthOf(std::u16string_view inserted, OffsetUnit unit) {
    if (unit == OffsetUnit::utf16) return std::int64_t(inserted.size());
    return std::int64_t(text::fromUtf16(inserted).size());
}

}  // namespace murmurelle
