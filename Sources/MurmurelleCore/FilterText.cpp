/*
 * Cuts, trims and searches UTF-8 text on grapheme cluster boundaries, so that no cut falls inside
 * an accented letter or an emoji; the control filter works scalar by scalar instead. The character
 * tests decode a cluster's first scalar through firstScalar. words runs split with a white-space
 * test, and the two cutting helpers build on words, findCharacters and trimmedBlanks. Returned
 * views point into the caller's text, which must outlive them, while helpers that rewrite text
 * return their own string. Nothing is kept between calls.
 */
#include "MurmurelleCore/FilterText.h"

#include "MurmurelleBase/HorizontalSpace.h"
#include "MurmurelleBase/Text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace murmurelle {

namespace {

// The space is part of each separator, so "3.5" or a full stop at the very end of the text does
// not count as a sentence end.
constexpr std::array<std::string_view, 4> kSentenceSeparators = {". ", "? ", "! ", "\u2026 "};

bool beginsWithSpace(std::string_view text) {
    return !text.empty() && text.front() == ' ';
}

}  // namespace

char32_t FilterText::firstScalar(std::string_view character) {
    // Decoded in place: the callers already hold one character, and breaking it again costs a pass of
    // the break iterator per character tested.
    if (character.empty()) return U'\0';
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(character.data(), offset, static_cast<int32_t>(character.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool FilterText::isLetter(std::string_view character) {
    return !character.empty() && text::isLetter(firstScalar(character));
}

bool FilterText::isNumber(std::string_view character) {
    return !character.empty() && text::isNumber(firstScalar(character));
}

std::vector<std::string_view> FilterText::words(std::string_view text) {
    return split(text, text::isWhitespaceGrapheme);
}

bool FilterText::isBlank(std::string_view character) {
    if (character.empty()) return false;
    const char32_t c = firstScalar(character);
    return isHorizontalSpace(c);
}

bool FilterText::hasFewerCharacters(std::string_view text, std::size_t count) {
    if (text.size() < count) return true;  // never more characters than bytes
    // Only the suffix is counted: it comes out shorter than `count` exactly when the whole text
    // is.
    return text::graphemeCount(text::graphemeSuffix(text, count)) < count;
}

static bool isUnsafeScalar(char32_t c) {
    // These three lie below 0x20 and would be caught by the next test without this exit.
    if (c == U'\t' || c == U'\n' || c == U'\r') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xFEFF;
}

std::string FilterText::withoutControlCharacters(std::string_view text) {
    const std::vector<char32_t> scalars = text::codePoints(text);
    if (std::none_of(scalars.begin(), scalars.end(), isUnsafeScalar)) return std::string(text);
    std::vector<char32_t> kept;
    kept.reserve(scalars.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (scalars[i] == 0x1B && i + 1 < scalars.size()) {
            // A control sequence runs to its final byte; a two-character escape takes its letter along.
            if (scalars[i + 1] == U'[') {
                // For ESC [ 3 1 m the scan starts at 3 and stops on m, which the loop's own
                // increment then skips. A sequence with no final byte runs to the end, so the rest
                // of the text goes with it.
                i += 2;
                while (i < scalars.size() && !(scalars[i] >= 0x40 && scalars[i] <= 0x7E)) ++i;
            } else if (scalars[i + 1] >= 0x40 && scalars[i + 1] <= 0x7E) {
                ++i;
            }
            // When neither branch applied, only the ESC is dropped and the scalar after it is
            // judged on its own in the next round.
            continue;
        }
        if (!isUnsafeScalar(scalars[i])) kept.push_back(scalars[i]);
    }
    return text::fromCodePoints(kept);
}

std::string_view FilterText::trimmedBlanks(std::string_view text) {
    const auto characters = text::graphemes(text);
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && isBlank(characters[first])) ++first;
    while (last > first && isBlank(characters[last - 1])) --last;
    if (first == last) return text.substr(0, 0);
    // The clusters are views into `text`, so pointer differences give byte offsets.
    const std::size_t begin = static_cast<std::size_t>(characters[first].data() - text.data());
    const std::size_t end =
        static_cast<std::size_t>(characters[last - 1].data() - text.data()) + characters[last - 1].size();
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> FilterText::split(std::string_view text, bool (*isSeparator)(std::string_view)) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t offset = 0;
    for (const auto character : text::graphemes(text)) {
        if (isSeparator(character)) {
            // With two separators in a row, as in "a  b", the second finds `offset` equal to
            // `start` and adds no empty piece.
            if (offset > start) out.push_back(text.substr(start, offset - start));
            start = offset + character.size();
        }
        offset += character.size();
    }
    if (text.size() > start) out.push_back(text.substr(start));
    return out;
}

std::string FilterText::joinedBySpaces(const std::vector<std::string_view>& words) {
    std::string out;
    for (const auto word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::optional<std::size_t> FilterText::findCharacters(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    const auto boundaries = text::graphemeBoundaries(text);
    auto isBoundary = [&](std::size_t offset) {
        return std::binary_search(boundaries.begin(), boundaries.end(), offset);
    };
    // The search restarts one byte on, so a rejected hit does not hide a later or overlapping one.
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        if (isBoundary(at) && isBoundary(at + needle.size())) return at;
    return std::nullopt;
}

std::optional<std::string> FilterText::cutAfterFirstSentenceEnd(std::string_view text) {
    if (text::graphemeCount(text) < 4) return std::nullopt;
    // List order beats position: "Oui ! Non. Bon" is cut after "Non.", because ". " is tried
    // before "! ".
    for (const auto separator : kSentenceSeparators) {
        const auto at = findCharacters(text, separator);
        if (!at) continue;
        // For " Oui. Et" the piece " Oui. " trims to "Oui.", and the space put back gives " Oui.".
        std::string out = beginsWithSpace(text) ? " " : "";
        out += trimmedBlanks(text.substr(0, *at + separator.size()));
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> FilterText::keepFirstWords(std::string_view text, std::size_t max) {
    auto all = words(text);
    if (all.size() <= max) return std::nullopt;
    all.resize(max);
    std::string joined = joinedBySpaces(all);
    // An empty result, as with `max` 0, gets no lone space.
    if (beginsWithSpace(text) && !joined.empty()) joined.insert(joined.begin(), ' ');
    return joined;
}

}  // namespace murmurelle
