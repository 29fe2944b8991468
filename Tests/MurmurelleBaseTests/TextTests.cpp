#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace murmurelle::text {
namespace {

TEST(TextTest, CountsUserPerceivedCharacters) {
    const struct {
        std::string_view text;
        std::size_t count;
    } kCases[] = {
        {"", 0},
        {"abc", 3},
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},  // French flag: two regional indicators
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family, joined by ZWJ
        {"cafe\xCC\x81", 4},                                                              // e + combining acute
        {"caf\xC3\xA9", 4},                                                               // precomposed é
        {"a\r\nb", 3},                                                                    // CR LF is one character
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(TextTest, PrefixAndSuffixKeepClustersWhole) {
    const std::string flagged = "ok \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!";
    EXPECT_EQ(graphemePrefix(flagged, 4), "ok \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    EXPECT_EQ(graphemeSuffix(flagged, 2), "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!");
    EXPECT_EQ(graphemeSuffix("cafe\xCC\x81", 1), "e\xCC\x81");
    EXPECT_EQ(dropGraphemeSuffix("cafe\xCC\x81", 1), "caf");
    EXPECT_EQ(dropGraphemePrefix("abc", 5), "");
    EXPECT_EQ(graphemePrefix("abc", 10), "abc");
}

// The suffix is found walking back from the end; it must cut where the forward walk cuts, even where
// a boundary depends on what came long before (an odd run of flags).
TEST(TextTest, SuffixFromTheEndAgreesWithTheForwardWalk) {
    const std::string kTexts[] = {
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB x",  // 5 indicators
        "a\r\nb \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 c",   // CR LF, ZWJ family
        "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB cafe\xCC\x81\xCC\xA7 \xFF end",  // jamo, two marks, a bad byte
        "",
    };
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        const auto boundaries = graphemeBoundaries(text);
        const std::size_t characters = boundaries.size() - 1;
        for (std::size_t count = 0; count <= characters + 1; ++count) {
            const std::size_t start = count >= characters ? 0 : boundaries[characters - count];
            EXPECT_EQ(graphemeSuffix(text, count), std::string_view(text).substr(start)) << count;
            EXPECT_EQ(dropGraphemeSuffix(text, count), std::string_view(text).substr(0, start)) << count;
        }
    }
}

// Texts where a character, a case mapping or a UTF-16 offset is not one byte: the fast paths that look
// only at the end of a text or skip what two texts share must answer what the whole walk answers.
const std::string kTrickyTexts[] = {
    "Le caf\xC3\xA9 est pr\xC3\xAAt, dit-il.",  // precomposed accents
    "cafe\xCC\x81\xCC\xA7 na\xC3\xAFve",        // e with two combining marks
    "ok \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD merci "
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",           // skin tone, ZWJ family
    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB x",  // an odd run of flag halves
    "ligne un\r\nligne deux\r\n",                                                          // CR LF
    "Stra\xC3\x9F"
    "e GRO\xC3\x9F \xC4\xB0stanbul \xC4\xB0I",  // ß, İ: lowercasing changes the length
    "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\xCE\x91",  // final and inner capital sigma
    "mot \xFF cass\xC3 \xE2\x82 fin",                                             // bad and cut-off UTF-8
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99",               // no white space at all
};

// The slow answers, as written before the fast paths.
bool slowStartsWithIgnoringCase(std::string_view text, std::string_view start) {
    return lowercased(text).starts_with(lowercased(start));
}

TEST(TextTest, CaseInsensitivePrefixAgreesWithLowercasingBothWhole) {
    for (const std::string& text : kTrickyTexts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string head = text.substr(0, cut);
            const std::string starts[] = {head, uppercased(head), head + "x", head + "\xCE\xA3",
                                          lowercased(head) + " "};
            for (const std::string& start : starts) {
                SCOPED_TRACE(text + " | " + start);
                EXPECT_EQ(startsWithIgnoringCase(text, start), slowStartsWithIgnoringCase(text, start));
                EXPECT_EQ(startsWithIgnoringCase(start, text), slowStartsWithIgnoringCase(start, text));
            }
        }
    }
    EXPECT_TRUE(startsWithIgnoringCase("GRO\xC3\x9F und", "gro\xC3\x9F u"));
    EXPECT_FALSE(startsWithIgnoringCase("\xCE\x9F\xCE\xA3\xCE\x91", "\xCE\x9F\xCE\xA3"));  // ς is no prefix of σα
    EXPECT_TRUE(startsWithIgnoringCase("abc", ""));
}

TEST(TextTest, CountAfterAppendingAgreesWithCountingTheWhole) {
    for (const std::string& text : kTrickyTexts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string_view head = std::string_view(text).substr(0, cut);
            const std::string_view tail = std::string_view(text).substr(cut);
            SCOPED_TRACE(text + " @" + std::to_string(cut));
            EXPECT_EQ(graphemeCountAppending(head, graphemeCount(head), tail), graphemeCount(text));
            EXPECT_EQ(graphemesAdded(head, tail), graphemeCount(text) - graphemeCount(head));
        }
    }
}

TEST(TextTest, TrailingRunAgreesWithTheForwardWalk) {
    const auto isWord = [](std::string_view grapheme) { return isWordGrapheme(grapheme); };
    for (const std::string& text : kTrickyTexts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string_view head = std::string_view(text).substr(0, cut);
            const auto all = graphemes(head);
            std::size_t count = 0;
            std::size_t start = head.size();
            while (count < all.size() && isWord(all[all.size() - 1 - count])) {
                start -= all[all.size() - 1 - count].size();
                ++count;
            }
            SCOPED_TRACE(std::string(head));
            const TrailingRun run = trailingGraphemeRun(head, isWord);
            EXPECT_EQ(run.count, count);
            EXPECT_EQ(run.start, start);
        }
    }
}

// The offsets as the code point walk gives them, one sequence at a time.
std::vector<std::pair<std::size_t, std::size_t>> slowOffsets(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> offsets{{0, 0}};  // (UTF-8 byte, UTF-16 unit) at each code point
    const auto length = static_cast<int32_t>(text.size());
    std::size_t units = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        units += c >= 0x10000 ? 2 : 1;
        offsets.emplace_back(static_cast<std::size_t>(i), units);
    }
    return offsets;
}

TEST(TextTest, HostCaretAndUtf16OffsetsAgreeWithTheWholeWalk) {
    for (const std::string& text : kTrickyTexts) {
        // Long ASCII runs on both sides, so that the word-at-a-time walk meets every kind of byte.
        const std::string padded = "abcdefghijklmnopq" + text + "rstuvwxyz0123456789" + text;
        SCOPED_TRACE(padded);
        const auto offsets = slowOffsets(padded);
        for (std::size_t byte = 0; byte <= padded.size(); ++byte) {
            const auto at = std::upper_bound(offsets.begin(), offsets.end(), std::make_pair(byte, SIZE_MAX)) - 1;
            EXPECT_EQ(utf16Offset(padded, byte), at->second) << byte;
        }
        const std::size_t totalUnits = offsets.back().second;
        EXPECT_EQ(utf16Length(padded), totalUnits);
        const auto boundaries = graphemeBoundaries(padded);
        for (std::size_t unit = 0; unit <= totalUnits + 1; ++unit) {
            auto at = offsets.begin();
            while (at + 1 != offsets.end() && (at + 1)->second <= unit) ++at;
            EXPECT_EQ(utf8Offset(padded, unit), at->first) << unit;
            // The host's caret: the whole character before it, never a part.
            const std::size_t byte = at->first;
            const std::size_t start = unit == 0 ? 0
                                      : byte >= padded.size()
                                          ? padded.size()
                                          : *(std::upper_bound(boundaries.begin(), boundaries.end(), byte) - 1);
            EXPECT_EQ(prefixBeforeUtf16Caret(padded, static_cast<std::int64_t>(unit)),
                      std::string_view(padded).substr(0, start))
                << unit;
        }
    }
}

TEST(TextTest, CanonicalEquivalence) {
    const std::string precomposed = "\xC3\xA9t\xC3\xA9";   // été
    const std::string decomposed = "e\xCC\x81te\xCC\x81";  // e+acute t e+acute
    EXPECT_TRUE(canonicallyEqual(precomposed, decomposed));
    EXPECT_TRUE(hasCanonicalPrefix(decomposed, "\xC3\xA9t"));
    EXPECT_TRUE(hasCanonicalPrefix(precomposed, "e\xCC\x81"));
    // A base letter is not a prefix of the accented character it starts.
    EXPECT_FALSE(hasCanonicalPrefix(decomposed, "e"));
    EXPECT_FALSE(hasCanonicalPrefix(precomposed, "e"));
    EXPECT_TRUE(hasCanonicalSuffix(precomposed, "te\xCC\x81"));
    EXPECT_FALSE(canonicallyEqual("e", "\xC3\xA9"));
}

TEST(TextTest, LowercasesWithoutLocale) {
    const struct {
        std::string_view in, out;
    } kCases[] = {
        {"\xC4\xB0", "i\xCC\x87"},  // İ → i + combining dot above (no Turkish rule)
        {"\xC3\x9F", "\xC3\x9F"},   // ß stays
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {"ABC", "abc"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(lowercased(c.in), c.out);
    }
    EXPECT_EQ(uppercased("\xC3\x9F"), "SS");
}

TEST(TextTest, WordCharacters) {
    for (char32_t c : {U'a', U'\u00E9', U'7', U'\'', U'\u2019', U'-', U'\u65E5', U'\u0661'})
        EXPECT_TRUE(isWordCharacter(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U' ', U'.', U',', U'\u00AB', U'_', U'\U0001F600', U'\u2014'})
        EXPECT_FALSE(isWordCharacter(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(isWordGrapheme("e\xCC\x81"));
}

TEST(TextTest, Utf16OffsetsToleratesLoneSurrogates) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(utf16Length(text), 5u);
    EXPECT_EQ(utf16Offset(text, 3), 2u);
    EXPECT_EQ(utf8Offset(text, 2), 3u);
    EXPECT_EQ(utf8Offset(text, 4), 7u);
    EXPECT_EQ(utf8Offset(text, 3), 3u);  // inside the surrogate pair: back to its start
    EXPECT_EQ(utf8Offset(text, 99), text.size());
    EXPECT_EQ(fromUtf16(toUtf16(text)), text);

    const std::u16string lone = {u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)};
    std::string converted;
    EXPECT_NO_THROW(converted = fromUtf16(lone));
    EXPECT_EQ(converted,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(TextTest, PrefixBeforeAHostCaretNeverCutsACharacter) {
    // "é" as e + combining acute (2 UTF-16 units), then an emoji (a surrogate pair), then "z".
    const std::string text = "ae\u0301\U0001F600z";
    struct Case {
        std::int64_t caret;
        std::string expected;
    };
    const Case cases[] = {
        {-3, ""},
        {0, ""},
        {1, "a"},
        {2, "a"},  // between the e and its accent: the whole é stays after the caret
        {3, "ae\u0301"},
        {4, "ae\u0301"},  // inside the surrogate pair
        {5, "ae\u0301\U0001F600"},
        {6, text},
        {600, text},
    };
    for (const auto& c : cases) EXPECT_EQ(prefixBeforeUtf16Caret(text, c.caret), c.expected) << c.caret;
}

TEST(TextTest, Utf8RepairAndIncompleteTail) {
    EXPECT_EQ(validUtf8("ab\xFF"), "ab\xEF\xBF\xBD");
    EXPECT_EQ(incompleteUtf8Tail("caf\xC3"), 1u);
    EXPECT_EQ(incompleteUtf8Tail("caf\xC3\xA9"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("\xF0\x9F\x98"), 3u);
    EXPECT_EQ(incompleteUtf8Tail("abc"), 0u);
}

TEST(TextTest, Trimming) {
    EXPECT_EQ(trimmed("  \n bonjour \t\n"), "bonjour");
    EXPECT_EQ(trimmed("\xC2\xA0x\xE2\x80\xAF"), "x");  // no-break spaces count as white space
    EXPECT_EQ(trimmedEnd("a  "), "a");
    EXPECT_EQ(trimmedStart("  a "), "a ");
    EXPECT_EQ(trimmed("   "), "");
}

}  // namespace
}  // namespace murmurelle::text
