#include "Murmurelle/Orchestration/GraphemeTally.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {

namespace {

// How far from a change a shared character boundary is looked for before counting from the start.
constexpr std::size_t boundarySearch = 64;

// Between two ASCII characters other than CR LF there is always a character boundary, whatever comes
// before or after: the count on each side of it does not depend on the other side.
bool isPlainBoundary(std::string_view text, std::size_t at) {
    if (at == 0 || at == text.size()) return true;
    const auto before = static_cast<unsigned char>(text[at - 1]);
    const auto after = static_cast<unsigned char>(text[at]);
    return before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n');
}

}  // namespace

std::size_t GraphemeTally::count(std::string_view text) {
    if (text == text_) return count_;
    const std::size_t shorter = std::min(text.size(), text_.size());
    const std::size_t same = text::commonPrefixLength(text, text_);
    std::size_t sameEnd = 0;
    while (sameEnd < shorter - same && text[text.size() - 1 - sameEnd] == text_[text_.size() - 1 - sameEnd]) ++sameEnd;

    // The changed span, widened to boundaries both texts share.
    std::size_t start = same;
    const std::size_t startLimit = same > boundarySearch ? same - boundarySearch : 0;
    while (start > startLimit && !(isPlainBoundary(text, start) && isPlainBoundary(text_, start))) --start;
    if (!(isPlainBoundary(text, start) && isPlainBoundary(text_, start))) start = 0;
    std::size_t tail = sameEnd;
    const std::size_t tailLimit = sameEnd > boundarySearch ? sameEnd - boundarySearch : 0;
    const auto tailBoundary = [&](std::size_t k) {
        return isPlainBoundary(text, text.size() - k) && isPlainBoundary(text_, text_.size() - k);
    };
    while (tail > tailLimit && !tailBoundary(tail)) --tail;
    if (!tailBoundary(tail)) tail = 0;
    tail = std::min({tail, text.size() - start, text_.size() - start});

    const std::string_view old(text_);
    const std::size_t removed = text::graphemeCount(old.substr(start, old.size() - tail - start));
    const std::size_t added = text::graphemeCount(text.substr(start, text.size() - tail - start));
    count_ = count_ - removed + added;
    text_.assign(text);
    return count_;
}

}  // namespace murmurelle
