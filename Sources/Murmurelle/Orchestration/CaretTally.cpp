#include "Murmurelle/Orchestration/CaretTally.h"

#include <cstring>

namespace murmurelle {

CaretTally::Prefix CaretTally::locate(std::string_view text, std::int64_t utf16Caret) {
    if (utf16Caret <= 0) return {};
    const auto caret = static_cast<std::size_t>(utf16Caret);
    const bool unchangedBefore =
        at_.bytes <= text.size() && caret >= at_.units && std::memcmp(text.data(), walked_.data(), at_.bytes) == 0;
    const text::Utf16Position from = unchangedBefore ? at_ : text::Utf16Position{};
    if (!unchangedBefore) walked_.clear();
    const text::Utf16Position found = text::utf16PositionFrom(text, from, caret);
    at_ = found;
    walked_.append(text.substr(from.bytes, at_.bytes - from.bytes));
    // A sequence cut short at the end may read otherwise once the text goes on: not kept.
    if (text::incompleteUtf8Tail(walked_) > 0) {
        at_ = {};
        walked_.clear();
    }
    if (found.bytes >= text.size()) return {text.size(), found.units};
    // Inside a character (a letter and its accent): the prefix stops before it.
    const std::size_t start = text::graphemeStartAtOrBefore(text, found.bytes);
    return {start, found.units - text::utf16Length(text.substr(start, found.bytes - start))};
}

}  // namespace murmurelle
