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

std::int64_t toolkitOffsetOf(std::u16string_view text, std::int64_t utf16Offset, OffsetUnit unit) {
    const auto end = std::clamp<std::int64_t>(utf16Offset, 0, std::int64_t(text.size()));
    if (unit == OffsetUnit::utf16) return end;
    std::int64_t points = 0;
    for (std::int64_t i = 0; i < end; ++i) {
        if (isHighSurrogate(text[std::size_t(i)]) && i + 1 < std::int64_t(text.size()) && isLowSurrogate(text[std::size_t(i + 1)])) {
            if (i + 1 == end) break;  // inside the pair
            ++i;
        }
        ++points;
    }
    return points;
}

std::int64_t utf16OffsetOf(std::u16string_view text, std::int64_t toolkitOffset, OffsetUnit unit) {
    if (unit == OffsetUnit::utf16) return std::clamp<std::int64_t>(toolkitOffset, 0, std::int64_t(text.size()));
    std::int64_t units = 0;
    for (std::int64_t points = 0; points < toolkitOffset && units < std::int64_t(text.size()); ++points) {
        const bool pair = isHighSurrogate(text[std::size_t(units)]) && units + 1 < std::int64_t(text.size()) &&
                          isLowSurrogate(text[std::size_t(units + 1)]);
        units += pair ? 2 : 1;
    }
    return units;
}

std::int64_t insertLengthOf(std::u16string_view inserted, OffsetUnit unit) {
    if (unit == OffsetUnit::utf16) return std::int64_t(inserted.size());
    return std::int64_t(text::fromUtf16(inserted).size());
}

}  // namespace murmurelle
