/*
 * Works on UTF-8 text at three levels: user-visible characters (graphemes), code points and UTF-16
 * units. Grapheme functions find byte boundaries with a break iterator kept per thread, and fall
 * back to one character per code point when ICU cannot supply it. Normalization and case changes
 * go through a UTF-16 copy, while the offset conversions walk the bytes directly. Views that are
 * returned point into the caller's text, which must outlive them. Lengths and positions pass
 * through int32_t, as ICU's interfaces take them.
 */
#include "MurmurelleBase/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace murmurelle::text {

namespace {

// Break iterators are costly to create and not thread-safe: one per thread, cloned from one prototype.
icu::BreakIterator* characterIterator() {
    // A failed creation is remembered as null for the rest of the thread, so callers must test the
    // result. The iterator goes on referring to the last text it was given: set a new text before
    // moving it, and do not rely on its position across a call to another grapheme function.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

// Malformed bytes become U+FFFD, so a round trip through toUtf8() gives back the same bytes only
// for valid input.
icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The instance is a singleton that ICU owns; it must not be deleted.
const icu::Normalizer2* normalizer(bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

std::string normalized(std::string_view text, bool composed) {
    const icu::Normalizer2* n = normalizer(composed);
    if (!n) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toUnicode(text);
    // The validity test is needed because `source` has already been repaired: a bad byte became
    // U+FFFD, which counts as normalized, and the original bad bytes would otherwise be returned.
    if (n->isNormalized(source, status) && U_SUCCESS(status) && isValidUtf8(text)) return std::string(text);
    // A failure left over from the check would make normalize() do nothing.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = n->normalize(source, status);
    return U_SUCCESS(status) ? toUtf8(result) : std::string(text);
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Whether the eight bytes at `at` are all ASCII: long plain texts are walked a word at a time.
bool isAsciiWord(const char* at) {
    // Copied rather than read through a cast pointer, because `at` may be unaligned.
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    // The mask holds the top bit of each byte, which ASCII leaves clear, so byte order does not
    // matter.
    return (word & 0x8080808080808080ULL) == 0;
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::size_t graphemeStartAtOrBefore(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return std::min(offset, text.size());
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        const auto boundaries = graphemeBoundaries(text);
        // upper_bound finds the first boundary beyond `offset`, so the one before it is the start
        // sought. With boundaries {0, 1, 3, 4} and offset 2 it finds 3, and the answer is 1.
        const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
        return after == boundaries.begin() ? 0 : *(after - 1);
    }
    iterator->setText(utext, status);
    const auto at = static_cast<int32_t>(offset);
    const int32_t start = iterator->isBoundary(at) ? at : iterator->preceding(at);
    utext_close(utext);
    return start == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(start);
}

// The list starts with 0, rises strictly and ends with the text's size, so n characters give n + 1
// entries: "a\r\nb" gives {0, 1, 3, 4}. An empty text gives {0}. Callers subtract 1 from the size
// and slice between neighbours, relying on this.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's data every code point is its own character: poorer, never wrong about bytes.
        utext_close(utext);
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c;
            int32_t next = static_cast<int32_t>(i);
            // U8_NEXT moves on by at least one byte even over malformed input, so the loop ends.
            U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
            (void)c;
            i = static_cast<std::size_t>(next);
            boundaries.push_back(i);
        }
        return boundaries;
    }
    iterator->setText(utext, status);
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next())
        boundaries.push_back(static_cast<std::size_t>(b));
    utext_close(utext);
    // Keeps the last entry at the text's end, without which the last character would be lost to
    // callers.
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

std::vector<std::string_view> graphemes(std::string_view text) {
    const auto b = graphemeBoundaries(text);
    std::vector<std::string_view> out;
    out.reserve(b.size() - 1);
    for (std::size_t i = 1; i < b.size(); ++i) out.push_back(text.substr(b[i - 1], b[i] - b[i - 1]));
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    // ASCII without CR LF pairs: one byte, one character.
    if (isAscii(text) && text.find('\r') == std::string_view::npos) return text.size();
    return graphemeBoundaries(text).size() - 1;
}

// b[count] is where character number `count` ends: for "abc" and 2 it is 2, giving "ab". A count
// that covers all the characters gives the whole text.
std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    const auto b = graphemeBoundaries(text);
    return count + 1 >= b.size() ? text : text.substr(0, b[count]);
}

// The byte offset where the last `count` characters start, found by walking back from the end, so
// that the tail of a long field costs what the tail holds. Nothing when the text has no more than
// `count` characters.
static std::optional<std::size_t> suffixStart(std::string_view text, std::size_t count) {
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        const auto b = graphemeBoundaries(text);
        // The list has one entry more than there are characters. For "abc" and a count of 2, b is
        // {0, 1, 2, 3} and b[1] = 1 is the start.
        if (count >= b.size() - 1) return std::nullopt;
        return b[b.size() - 1 - count];
    }
    iterator->setText(utext, status);
    int32_t boundary = iterator->last();
    // DONE is negative, so the one test stops the walk both at the start and on failure. A count
    // of 0 leaves the boundary at the end.
    for (std::size_t i = 0; i < count && boundary > 0; ++i) boundary = iterator->previous();
    utext_close(utext);
    if (boundary <= 0) return std::nullopt;  // reached the start (or DONE): the whole text
    return static_cast<std::size_t>(boundary);
}

std::string_view graphemeSuffix(std::string_view text, std::size_t count) {
    const auto start = suffixStart(text, count);
    return start ? text.substr(*start) : text;
}

// The counterpart of graphemePrefix(): the two results joined give the text back.
std::string_view dropGraphemePrefix(std::string_view text, std::size_t count) {
    const auto b = graphemeBoundaries(text);
    return count + 1 >= b.size() ? std::string_view() : text.substr(b[count]);
}

std::string_view dropGraphemeSuffix(std::string_view text, std::size_t count) {
    const auto start = suffixStart(text, count);
    // No start means that `count` covers the whole text, so nothing is left.
    return start ? text.substr(0, *start) : std::string_view();
}

std::string_view lastGrapheme(std::string_view text) {
    return graphemeSuffix(text, 1);
}

std::size_t graphemesAdded(std::string_view head, std::string_view appended) {
    if (appended.empty()) return 0;
    // A code point cut in two: nothing to keep from the first half's count.
    const bool cutSequence =
        incompleteUtf8Tail(head) > 0 || (static_cast<unsigned char>(appended.front()) & 0xC0) == 0x80;
    // Joining the halves of a cut sequence changes what the end of `head` decodes to, so both
    // texts are counted in full.
    if (head.empty() || cutSequence)
        return graphemeCount(std::string(head) + std::string(appended)) - graphemeCount(head);
    // Whether a boundary stands somewhere depends on the text before it and the one code point after
    // it: every boundary of `head` up to the start of its last character stays where it is, and the
    // characters after that start count alike whatever precedes it.
    std::string joined(lastGrapheme(head));
    joined += appended;
    // The last character of `head` is in `joined` but already counted. For "ab" and "cd", "bcd"
    // has 3 characters, so 2 were added.
    return graphemeCount(joined) - 1;
}

// `headCount` must be the count of exactly this `head`; it is not checked.
std::size_t graphemeCountAppending(std::string_view head, std::size_t headCount, std::string_view appended) {
    return headCount + graphemesAdded(head, appended);
}

// Walks back from the end for as long as `inRun` accepts the character. For "ab  " and a white
// space test the run starts at byte 2 and counts 2; when the last character is refused, it starts
// at the text's size and counts 0.
TrailingRun trailingGraphemeRun(std::string_view text, const std::function<bool(std::string_view)>& inRun) {
    TrailingRun run{text.size(), 0};
    if (text.empty()) return run;
    // A copy of the thread's iterator: `inRun` may walk other texts with it.
    icu::BreakIterator* shared = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> iterator(shared && U_SUCCESS(status) ? shared->clone() : nullptr);
    if (!iterator) {
        utext_close(utext);
        const auto boundaries = graphemeBoundaries(text);
        for (std::size_t i = boundaries.size() - 1; i > 0; --i) {
            if (!inRun(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]))) break;
            run.start = boundaries[i - 1];
            ++run.count;
        }
        return run;
    }
    iterator->setText(utext, status);
    int32_t end = iterator->last();
    for (int32_t start = iterator->previous(); start != icu::BreakIterator::DONE; start = iterator->previous()) {
        const auto from = static_cast<std::size_t>(start);
        if (!inRun(text.substr(from, static_cast<std::size_t>(end) - from))) break;
        run.start = from;
        ++run.count;
        // The start of this character is the end of the one before it, which is tested next.
        end = start;
    }
    utext_close(utext);
    return run;
}
std::string_view firstGrapheme(std::string_view text) {
    return graphemePrefix(text, 1);
}

std::string nfc(std::string_view text) {
    return normalized(text, true);
}
std::string nfd(std::string_view text) {
    return normalized(text, false);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is already normalized, so two ASCII texts with different bytes cannot be equal.
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

bool hasCanonicalPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    if (isAscii(text) && isAscii(prefix)) return text.substr(0, prefix.size()) == prefix;
    const std::string t = nfc(text);
    const std::string p = nfc(prefix);
    if (t.compare(0, p.size(), p) != 0) return false;
    // "e" is not a prefix of "e\u0301": the match must end between two characters.
    if (p.size() == t.size()) return true;
    for (std::size_t boundary : graphemeBoundaries(t))
        if (boundary == p.size()) return true;
    return false;
}

bool hasCanonicalSuffix(std::string_view text, std::string_view suffix) {
    if (suffix.empty()) return true;
    const std::string t = nfc(text);
    const std::string s = nfc(suffix);
    // The size test comes first, since the subtraction would wrap for a suffix longer than the
    // text.
    if (s.size() > t.size() || t.compare(t.size() - s.size(), s.size(), s) != 0) return false;
    for (std::size_t boundary : graphemeBoundaries(t))
        if (boundary == t.size() - s.size()) return true;
    return false;
}

// The root locale keeps the result independent of the user's language, such as the Turkish rules
// for i.
std::string lowercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

// The length may change: "ß" becomes "SS".
std::string uppercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

// Counts equal bytes, a block at a time and then singly within the last or differing block. The
// result may fall inside a code point: "é" (C3 A9) and "è" (C3 A8) share 1 byte, so callers must
// step back before cutting there.
std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
    constexpr std::size_t block = 256;
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t same = 0;
    while (same + block <= shorter && std::memcmp(a.data() + same, b.data() + same, block) == 0) same += block;
    while (same < shorter && a[same] == b[same]) ++same;
    return same;
}

// Only what follows the last shared white space is lowercased. For "Hello World" and "Hello wo"
// the common prefix is 6 bytes and ends in a space, so "world" is tested against "wo". Without a
// shared white space the split falls back to 0. The comparison neither normalizes nor asks for a
// character boundary at the end.
bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
    if (start.empty()) return true;
    std::size_t split = commonPrefixLength(start, text);
    // Lowercasing looks at the letters around one only for a final sigma, and white space ends that
    // look: before a white space the two texts share, they lowercase alike.
    while (split > 0 && !isAsciiSpace(text[split - 1])) --split;
    return lowercased(text.substr(split)).starts_with(lowercased(start.substr(split)));
}

// Meant for comparing rather than showing: "ß" and "SS" both fold to "ss".
std::string caseFolded(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.foldCase();
    return toUtf8(u);
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    // A code point takes at least one byte, so this is enough.
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromCodePoint(char32_t codePoint) {
    char buffer[4];
    int32_t length = 0;
    // U8_APPEND_UNSAFE checks nothing, so surrogates and values above U+10FFFF are replaced first;
    // what remains fits the 4 bytes of `buffer`.
    const UChar32 c = (codePoint > 0x10FFFF || U_IS_SURROGATE(codePoint)) ? 0xFFFD : static_cast<UChar32>(codePoint);
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), length, c);
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string fromCodePoints(const std::vector<char32_t>& points) {
    std::string out;
    for (char32_t c : points) out += fromCodePoint(c);
    return out;
}

bool isValidUtf8(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // U8_NEXT gives a negative value for malformed input, which includes overlong forms,
        // encoded surrogates and a sequence cut off at the end.
        if (c < 0) return false;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    return fromCodePoints(codePoints(text));
}

// Returns how many bytes at the end begin a sequence that is not finished. For "a\xE2\x82" the
// lead byte is found at back = 2 and needs 3, so the result is 2; once "\xAC" follows, back is 3
// and the result is 0.
std::size_t incompleteUtf8Tail(std::string_view text) {
    // Walk back over at most three continuation bytes to the lead byte and see whether its sequence fits.
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(text[n - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        std::size_t need = 1;
        if ((byte & 0xE0) == 0xC0)
            need = 2;
        else if ((byte & 0xF0) == 0xE0)
            need = 3;
        else if ((byte & 0xF8) == 0xF0)
            need = 4;
        return need > back ? back : 0;
    }
    // The text is empty, or its end holds continuation bytes with no lead byte in reach: more
    // bytes would not complete them.
    return 0;
}

// Goes by general category, so ideographs count as letters but combining marks do not.
bool isLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}
// Wider than the decimal digits: letter-like and other numbers count too, such as "½".
bool isNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}
bool isUppercase(char32_t c) {
    return u_isUUppercase(static_cast<UChar32>(c));
}
bool isLowercase(char32_t c) {
    return u_isULowercase(static_cast<UChar32>(c));
}
// Symbols such as "+" and "$" have a category of their own and are not punctuation here.
bool isPunctuation(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0;
}

// Apostrophes and the hyphen count, so "don't" and "well-known" hold together as words.
bool isWordCharacter(char32_t c) {
    return c == U'\'' || c == U'\u2019' || c == U'-' || isLetter(c) || isNumber(c);
}

// The first code point decides, so a letter followed by combining marks still counts.
bool isWordGrapheme(std::string_view grapheme) {
    if (grapheme.empty()) return false;
    const auto points = codePoints(firstGrapheme(grapheme));
    return !points.empty() && isWordCharacter(points.front());
}

// Follows the Unicode White_Space property: the no-break space counts, the zero width space does
// not.
bool isWhitespace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isNewline(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

// The second property adds pictographs shown as text by default, such as U+2764. Digits have
// neither property and stay out.
bool isEmojiPresentation(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION) || u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool isLetterOrNumber(char32_t c) {
    return isLetter(c) || isNumber(c);
}

bool isLetterOrNumberGrapheme(std::string_view grapheme) {
    const auto points = codePoints(grapheme);
    return !points.empty() && isLetterOrNumber(points.front());
}

// Every code point must be white space: CR LF passes, a space carrying a combining accent does
// not, and neither does an empty text.
bool isWhitespaceGrapheme(std::string_view grapheme) {
    const auto points = codePoints(grapheme);
    if (points.empty()) return false;
    for (char32_t c : points)
        if (!isWhitespace(c)) return false;
    return true;
}

std::string_view trimmedStart(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        // A malformed byte ends the trimming and is kept.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        i = next;
    }
    return text.substr(static_cast<std::size_t>(i));
}

std::string_view trimmedEnd(std::string_view text) {
    int32_t end = static_cast<int32_t>(text.size());
    while (end > 0) {
        int32_t previous = end;
        UChar32 c;
        // Decodes backwards from `previous`, moving it to the start of the code point; `end`
        // follows only once that is known to be white space.
        U8_PREV(text.data(), 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trimmed(std::string_view text) {
    return trimmedEnd(trimmedStart(text));
}

// Code points above U+FFFF take a surrogate pair: U+1F600 becomes D83D DE00. Malformed bytes
// arrive from codePoints() as U+FFFD, so the result has no lone surrogates.
std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : codePoints(text)) {
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text.data(), i, length, c);
        // A lone surrogate cannot be written as UTF-8.
        out += fromCodePoint(U_IS_SURROGATE(c) ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::size_t utf16Length(std::string_view text) {
    return utf16Offset(text, text.size());
}

// Counts the UTF-16 units before a byte offset, clamped to the text. In "a\U0001F600b" offset 5
// gives 3; offset 3, inside the emoji, gives 1. A malformed sequence counts as one unit, matching
// the U+FFFD that toUtf16() writes for it.
std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset) {
    const auto limit = static_cast<int32_t>(std::min(utf8Offset, text.size()));
    const auto length = static_cast<int32_t>(text.size());
    std::size_t units = 0;
    for (int32_t i = 0; i < limit;) {
        if (i + 8 <= limit && isAsciiWord(text.data() + i)) {
            i += 8;
            units += 8;
            continue;
        }
        int32_t next = i;
        UChar32 c;
        // Decoding is bounded by the whole text, not by `limit`, so a sequence that `limit` cuts
        // is seen at its full length and left out.
        U8_NEXT(text.data(), next, length, c);
        if (next > limit) break;  // the offset falls inside this sequence
        units += (c >= 0x10000) ? 2 : 1;
        i = next;
    }
    return units;
}

std::size_t utf8Offset(std::string_view text, std::size_t utf16Offset) {
    return utf16PositionFrom(text, {}, utf16Offset).bytes;
}

// Walks on from a known position, so successive rising offsets need not start over. `from` must
// pair matching byte and unit counts at the start of a code point. The result is the furthest code
// point start not beyond `utf16Offset`: in "a\U0001F600b" offset 2 falls within the pair and gives
// byte 1, unit 1. It does not walk back: a `from` already past the target is returned.
Utf16Position utf16PositionFrom(std::string_view text, Utf16Position from, std::size_t utf16Offset) {
    const auto length = static_cast<int32_t>(text.size());
    std::size_t units = from.units;
    auto i = static_cast<int32_t>(std::min(from.bytes, text.size()));
    while (i < length) {
        // The unit test keeps the eight-byte step from jumping over the target.
        if (i + 8 <= length && units + 8 <= utf16Offset && isAsciiWord(text.data() + i)) {
            i += 8;
            units += 8;
            continue;
        }
        int32_t next = i;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        const std::size_t width = (c >= 0x10000) ? 2 : 1;
        if (units + width > utf16Offset) break;
        units += width;
        i = next;
    }
    return {static_cast<std::size_t>(i), units};
}

std::string_view prefixBeforeUtf16Caret(std::string_view text, std::int64_t utf16Caret) {
    if (utf16Caret <= 0) return {};
    const std::size_t byte = utf8Offset(text, static_cast<std::size_t>(utf16Caret));
    if (byte >= text.size()) return text;
    return text.substr(0, graphemeStartAtOrBefore(text, byte));
}

}  // namespace murmurelle::text
