#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// Character-level helpers shared by the output and chunk filters. A character is a grapheme cluster,
// judged by its first scalar as the filters' rules are written.
struct FilterText {
    FilterText() = delete;

    // The first scalar of a character; U+FFFD for a malformed one.
    static char32_t firstScalar(std::string_view character);
    static bool isLetter(std::string_view character);
    static bool isNumber(std::string_view character);
    // The space characters (general category Zs) and the tab; no line break.
    static bool isBlank(std::string_view character);

    // Whether the text has fewer than `count` characters, judged from its end: the filters ask it of
    // a 2048-character tail once per token.
    static bool hasFewerCharacters(std::string_view text, std::size_t count);

    // Model text without what must never reach a document: the C0 and C1 controls but tab, line feed
    // and carriage return, terminal escape sequences whole, DEL, the bidirectional embeddings,
    // overrides and isolates, and the byte-order mark. `text` is valid UTF-8.
    static std::string withoutControlCharacters(std::string_view text);

    // Without the blanks at both ends; line breaks stay.
    static std::string_view trimmedBlanks(std::string_view text);
    // The pieces between the characters that `isSeparator` picks, empty pieces left out.
    static std::vector<std::string_view> split(std::string_view text, bool (*isSeparator)(std::string_view));
    // The pieces between white-space characters, empty pieces left out.
    static std::vector<std::string_view> words(std::string_view text);
    static std::string joinedBySpaces(const std::vector<std::string_view>& words);

    // Byte offset of the first occurrence of `needle` that starts and ends on character boundaries:
    // ". " followed by a combining accent is not a full stop and a space.
    static std::optional<std::size_t> findCharacters(std::string_view text, std::string_view needle);

    // The text cut just after the first sentence separator that occurs in it, separators tried in
    // list order; blanks trimmed, a leading space kept. Nothing when no separator occurs or the text
    // is shorter than 4 characters.
    static std::optional<std::string> cutAfterFirstSentenceEnd(std::string_view text);
    // The first `max` words joined by single spaces, a leading space kept; nothing when the text has
    // `max` words or fewer.
    static std::optional<std::string> keepFirstWords(std::string_view text, std::size_t max);
};

}  // namespace murmurelle
