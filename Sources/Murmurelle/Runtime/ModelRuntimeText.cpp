/*
 * Stateless helpers that cut, cap and compare generated text and bring numeric settings into
 * range. Cuts at ASCII separators work on bytes, while comparisons and prefix removal count whole
 * graphemes, so that a character is not split.
 */
#include "Murmurelle/Runtime/ModelRuntimeText.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include <algorithm>
#include <limits>

namespace murmurelle {

bool ModelRuntimeText::endsWithSpaceOrTab(std::string_view text) {
    const std::string_view last = text::lastGrapheme(text);
    return last == " " || last == "\t";
}

bool ModelRuntimeText::endsWithLetterOrNumber(std::string_view text) {
    return !text.empty() && text::isLetterOrNumberGrapheme(text::lastGrapheme(text));
}

int ModelRuntimeText::tokenLimit(std::int64_t maxTokens) {
    // Clamped before the narrowing cast: a negative limit becomes 0, and one beyond the range of
    // int becomes its maximum instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(maxTokens, 0, std::numeric_limits<int>::max()));
}

std::string ModelRuntimeText::firstNonEmptyLine(std::string_view text) {
    std::size_t start = 0;
    // For "\n\nab" the empty spans at 0 and 1 are skipped and "ab" is returned. After a final line
    // feed, `start` passes the size and the loop ends.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) return std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return std::string(text);
}

std::string ModelRuntimeText::cutAfterFirstSentenceStop(std::string_view text) {
    // All stops are ASCII, so a byte search cannot land inside a character.
    const std::size_t at = text.find_first_of("\n.!?;:");
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, at + 1));
}

std::string ModelRuntimeText::capWords(std::string_view text, std::size_t max) {
    return FilterText::keepFirstWords(text, max).value_or(std::string(text));
}

std::optional<std::int64_t> ModelRuntimeText::positiveInteger(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const auto parsed = SuggestionPolicy::Tuning::parseWholeNumber(*value);
    if (!parsed) return std::nullopt;
    // A value of "0" therefore counts as 1, while text that does not parse leaves the caller's
    // default in force.
    return std::max<std::int64_t>(*parsed, 1);
}

std::optional<std::string> ModelRuntimeText::afterLowercasedHead(std::string_view text, std::string_view head) {
    const std::string lowerText = text::lowercased(text);
    const std::string lowerHead = text::lowercased(head);
    if (!text::hasCanonicalPrefix(lowerText, lowerHead)) return std::nullopt;
    // Cut from the original text, so its case is kept: "Den Path" after "den" gives " Path".
    return std::string(text::dropGraphemePrefix(text, text::graphemeCount(head)));
}

}  // namespace murmurelle
