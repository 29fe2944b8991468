#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The string operations the program relies on, on UTF-8 text. "Characters" are user-perceived
// characters (extended grapheme clusters); comparisons treat canonically equivalent text as equal;
// lowercasing is the full Unicode mapping without a locale. Invalid UTF-8 never throws: bad bytes read
// as U+FFFD.
namespace murmurelle::text {

// Byte offsets of every grapheme boundary, from 0 to text.size() inclusive.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The first / last `count` characters (all of the text when it is shorter).
std::string_view graphemePrefix(std::string_view text, std::size_t count);
std::string_view graphemeSuffix(std::string_view text, std::size_t count);
// The text without its first / last `count` characters.
std::string_view dropGraphemePrefix(std::string_view text, std::size_t count);
std::string_view dropGraphemeSuffix(std::string_view text, std::size_t count);
std::string_view lastGrapheme(std::string_view text);
std::string_view firstGrapheme(std::string_view text);
// How many characters `appended` adds to `head` when written after it (none when it only joins the
// last one: a combining accent, a second flag half), and the count of the two from `head`'s own
// count. Only the end of `head` is looked at again, so a long text costs what `appended` holds; the
// whole is counted when the two cut a code point in two.
std::size_t graphemesAdded(std::string_view head, std::string_view appended);
std::size_t graphemeCountAppending(std::string_view head, std::size_t headCount, std::string_view appended);
// The run of characters at the end of `text` that `inRun` accepts, walked back from the end: where it
// starts (a byte offset) and how many characters it holds. Costs what the run holds.
struct TrailingRun {
    std::size_t start = 0;
    std::size_t count = 0;
};
TrailingRun trailingGraphemeRun(std::string_view text, const std::function<bool(std::string_view)>& inRun);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// True when `text` begins with `prefix` character by character, up to canonical equivalence.
bool hasCanonicalPrefix(std::string_view text, std::string_view prefix);
bool hasCanonicalSuffix(std::string_view text, std::string_view suffix);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// True when `text` lowercased begins with `start` lowercased (byte for byte, as
// lowercased(text).starts_with(lowercased(start))); the part the two share byte for byte, up to the last
// white space in it, is never lowercased, so a long text costs what follows that point.
bool startsWithIgnoringCase(std::string_view text, std::string_view start);
// How many bytes the two texts share from their start; compared a block at a time, since the pass
// compares whole documents with what it saw before.
std::size_t commonPrefixLength(std::string_view a, std::string_view b);
// Lowercase and without case distinctions, for comparisons that ignore case.
std::string caseFolded(std::string_view text);

// Code points; a malformed byte sequence gives U+FFFD.
std::vector<char32_t> codePoints(std::string_view text);
std::string fromCodePoint(char32_t codePoint);
std::string fromCodePoints(const std::vector<char32_t>& codePoints);
// Replaces every malformed sequence with U+FFFD.
std::string validUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);
// Bytes of a UTF-8 sequence that starts at the end of `text` and is not complete yet (0 to 3).
std::size_t incompleteUtf8Tail(std::string_view text);
// The start of the character that holds the byte at `offset` (a boundary itself when it is one), found
// from the characters around it rather than from the start of the text.
std::size_t graphemeStartAtOrBefore(std::string_view text, std::size_t offset);

// Word characters: letters and numbers, the apostrophe, the right single quotation mark and the hyphen.
bool isWordCharacter(char32_t codePoint);
// A character (grapheme) is a word character when its first code point is.
bool isWordGrapheme(std::string_view grapheme);
bool isLetter(char32_t codePoint);
bool isNumber(char32_t codePoint);
bool isUppercase(char32_t codePoint);
bool isLowercase(char32_t codePoint);
bool isWhitespace(char32_t codePoint);  // white space, line breaks included
bool isNewline(char32_t codePoint);
bool isPunctuation(char32_t codePoint);
bool isEmojiPresentation(char32_t codePoint);  // Unicode Emoji_Presentation or Extended_Pictographic
bool isLetterOrNumber(char32_t codePoint);
bool isWhitespaceGrapheme(std::string_view grapheme);  // every code point white space
// A character (grapheme) is a letter or number when its first code point is.
bool isLetterOrNumberGrapheme(std::string_view grapheme);

// Without leading and trailing white space and line breaks.
std::string_view trimmed(std::string_view text);
std::string_view trimmedStart(std::string_view text);
std::string_view trimmedEnd(std::string_view text);

// UTF-16 view of the same text, as the accessibility interface counts. Lone surrogates coming back
// from UTF-16 become U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);
std::size_t utf16Length(std::string_view text);
// The UTF-16 offset of a UTF-8 byte offset, and back; offsets past the end clamp to the end, and an
// offset that falls inside a sequence moves to its start.
std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset);
std::size_t utf8Offset(std::string_view text, std::size_t utf16Offset);
// A place in a UTF-8 text, in bytes and in the UTF-16 units before it.
struct Utf16Position {
    std::size_t bytes = 0;
    std::size_t units = 0;
};
// What `utf8Offset` finds, walking on from `from`, a code point's start in `text` (the start of the text
// walks it all).
Utf16Position utf16PositionFrom(std::string_view text, Utf16Position from, std::size_t utf16Offset);
// The text before a caret that a host gives in UTF-16 units: a negative caret stands at the start, one
// past the end at the end, and one inside a character (a surrogate pair, a letter and its accent)
// before that character, so that no character is ever cut.
std::string_view prefixBeforeUtf16Caret(std::string_view text, std::int64_t utf16Caret);

}  // namespace murmurelle::text
