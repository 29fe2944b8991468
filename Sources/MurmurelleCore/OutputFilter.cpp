#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleCore/FilterText.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <array>

namespace murmurelle {

namespace {

constexpr std::array<std::string_view, 4> kHighPunctuation = {"?", "!", ";", ":"};

bool isHighPunctuation(std::string_view character) {
    return std::find(kHighPunctuation.begin(), kHighPunctuation.end(), character) != kHighPunctuation.end();
}

// The end of a text's leading run of characters that pass `keep`, as a byte offset.
template <class Predicate>
std::size_t leadingRunEnd(std::string_view text, Predicate keep) {
    std::size_t end = 0;
    for (const auto character : text::graphemes(text)) {
        if (!keep(character)) break;
        end += character.size();
    }
    return end;
}

}  // namespace

bool OutputFilter::isWordChar(std::string_view character) {
    return !character.empty() && text::isWordCharacter(FilterText::firstScalar(character));
}

std::string OutputFilter::stripTrailingPartialWord(std::string_view text) {
    const auto characters = text::graphemes(text);
    std::size_t end = text.size();
    for (auto it = characters.rbegin(); it != characters.rend() && isWordChar(*it); ++it) end -= it->size();
    return std::string(text.substr(0, end));
}

std::string OutputFilter::leadingWordRun(std::string_view text) {
    return std::string(text.substr(0, leadingRunEnd(text, isWordChar)));
}

std::string OutputFilter::leadingPlainRun(std::string_view text) {
    return std::string(text.substr(0, leadingRunEnd(text, text::isLetterOrNumberGrapheme)));
}

std::string OutputFilter::stripPrefixOverlap(std::string_view ghost, std::string_view prefix) {
    const auto ghostCharacters = text::graphemes(ghost);
    const auto prefixEnd = text::graphemes(text::graphemeSuffix(prefix, ghostCharacters.size()));
    const std::size_t longest = std::min(ghostCharacters.size(), prefixEnd.size());
    if (longest < 2) return std::string(ghost);
    // Compared character by character in NFC, so that a decomposed accent still matches.
    std::vector<std::string> ghostHead;
    for (std::size_t i = 0; i < longest; ++i) ghostHead.push_back(text::nfc(ghostCharacters[i]));
    std::vector<std::string> prefixTail;
    for (std::size_t i = prefixEnd.size() - longest; i < prefixEnd.size(); ++i)
        prefixTail.push_back(text::nfc(prefixEnd[i]));

    for (std::size_t n = longest; n >= 2; --n) {
        if (std::equal(prefixTail.end() - static_cast<std::ptrdiff_t>(n), prefixTail.end(), ghostHead.begin()))
            return std::string(text::dropGraphemePrefix(ghost, n));
    }
    return std::string(ghost);
}

std::string OutputFilter::forHostField(std::string_view text) {
    // Malformed bytes read as U+FFFD first: the control filter reads scalars.
    if (!text::isValidUtf8(text)) return FilterText::withoutControlCharacters(text::validUtf8(text));
    return FilterText::withoutControlCharacters(text);
}

std::string OutputFilter::singleLine(std::string_view text) {
    std::size_t start = 0;
    std::size_t offset = 0;
    for (const auto character : text::graphemes(text)) {
        if (text::isNewline(FilterText::firstScalar(character))) {
            if (offset > start) return std::string(text.substr(start, offset - start));
            start = offset + character.size();
        }
        offset += character.size();
    }
    return std::string(text.substr(start));
}

std::string OutputFilter::capToWords(std::string_view text, int max) {
    std::string out = FilterText::cutAfterFirstSentenceEnd(text).value_or(std::string(text));
    if (auto capped = FilterText::keepFirstWords(out, static_cast<std::size_t>(std::max(max, 0)))) return *capped;
    return out;
}

std::string OutputFilter::normalizeFrenchTypography(std::string_view text) {
    const auto characters = text::graphemes(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto character = characters[i];
        if (isHighPunctuation(character) && i > 0 && FilterText::isLetter(characters[i - 1])) {
            const bool last = i + 1 == characters.size();
            const bool guarded = !last && (FilterText::isNumber(characters[i + 1]) || characters[i + 1] == "/" ||
                                           isHighPunctuation(characters[i + 1]));
            if (!guarded) out += ' ';
        }
        out += character;
    }
    return out;
}

std::string OutputFilter::normalizeForRepeatCheck(std::string_view text) {
    const std::string lower = text::lowercased(text);
    std::string out;
    bool pendingSpace = false;
    for (const auto character : text::graphemes(lower)) {
        if (text::isLetterOrNumberGrapheme(character)) {
            if (pendingSpace && !out.empty()) out += ' ';
            pendingSpace = false;
            out += character;
        } else {
            pendingSpace = true;
        }
    }
    return text::nfc(out);
}

bool OutputFilter::hasCompletedFirstWord(std::string_view text) {
    const std::size_t run = leadingWordRun(text).size();
    return run > 0 && run < text.size();
}

std::optional<std::string> OutputFilter::midWordCandidate(std::string_view userTail, std::string_view ghost) {
    const std::string partial = std::string(wordRuns::trailingPartialWord(userTail));
    if (partial.empty()) return std::nullopt;
    for (const auto character : text::graphemes(partial))
        if (!text::isLetterOrNumberGrapheme(character)) return std::nullopt;  // an apostrophe or a hyphen
    if (!text::isLetterOrNumberGrapheme(text::firstGrapheme(ghost))) return std::nullopt;
    return partial + leadingPlainRun(ghost);
}

}  // namespace murmurelle
