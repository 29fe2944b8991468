#include "MurmurelleDesktopX11/ToolkitOffsets.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {
namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xd800 && c <= 0xdbff; }
bool isLowSurrogate(char16_t c) { return c >= 0xdc00 && c <= 0xdfff; }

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
        if (isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1])) pairs_.push_back(std::int64_t(i++));
    }
}

std::int64_t ToolkitOffsetMap::toolkitOffset(std::int64_t utf16Offset) const {
    const auto end = std::clamp<std::int64_t>(utf16Offset, 0, size_);
    // Each pair that starts before the offset is one code point of two units; an offset between its
    // halves has not reached it yet.
    const auto pairsBefore = std::lower_bound(pairs_.begin(), pairs_.end(), end) - pairs_.begin();
    return end - pairsBefore;
}

std::int64_t ToolkitOffsetMap::utf16Offset(std::int64_t toolkitOffset) const {
    if (toolkitOffset <= 0) return 0;
    // The pairs that come before code point `toolkitOffset`: pair j is code point pairs_[j] - j.
    std::size_t low = 0, high = pairs_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (pairs_[middle] - std::int64_t(middle) < toolkitOffset) low = middle + 1;
        else high = middle;
    }
    return std::min(size_, toolkitOffset + std::int64_t(low));
}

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
