/*
 * Both queries cut the trailing partial word off the text, check its length, then try the spelling
 * languages in order and stop at the first one that gives an answer. They share one filter, which
 * turns the checker's completions into endings by removing as many characters as were typed. One
 * query takes the first ending, the other reduces a language's endings to their common beginning.
 * Neither returns an empty string.
 */
#include "MurmurelleTyping/WordCompleter.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurellePlatform/SpellChecker.h"
#include "MurmurelleTyping/SpellingLanguages.h"

#include <algorithm>

namespace murmurelle {

WordCompleter::WordCompleter(SpellChecker& checker) : checker_(checker) {}

// Lengths count graphemes and comparison ignores case, so "Bon" accepts "bonjour" and yields
// "jour".
std::vector<std::string> WordCompleter::suitableEndings(std::string_view partial, std::string_view language) const {
    const std::size_t typed = text::graphemeCount(partial);
    const std::string lowerPartial = text::lowercased(partial);
    std::vector<std::string> endings;
    for (const auto& candidate : checker_.completions(partial, language)) {
        // A candidate no longer than the typed part would leave an empty ending.
        if (text::graphemeCount(candidate) <= typed) continue;
        if (!text::hasCanonicalPrefix(text::lowercased(candidate), lowerPartial)) continue;
        // The completion's own letters follow, so the word reads as the dictionary spells it.
        endings.emplace_back(text::dropGraphemePrefix(candidate, typed));
    }
    return endings;
}

std::optional<std::string> WordCompleter::completion(std::string_view text) const {
    const std::string_view partial = wordRuns::trailingPartialWord(text);
    if (text::graphemeCount(partial) < minPartialLength) return std::nullopt;
    for (const auto language : spellingLanguages) {
        auto endings = suitableEndings(partial, language);
        if (!endings.empty()) return std::move(endings.front());
    }
    return std::nullopt;
}

std::optional<std::string> WordCompleter::commonCompletion(std::string_view text, std::size_t minLen) const {
    const std::string_view partial = wordRuns::trailingPartialWord(text);
    if (partial.empty() || text::graphemeCount(partial) < minLen) return std::nullopt;
    for (const auto language : spellingLanguages) {
        const auto endings = suitableEndings(partial, language);
        if (endings.empty()) continue;
        auto shared = longestCommonPrefix(endings);
        // Endings such as "jour" and "soir" share nothing, so the next language gets its turn.
        if (!shared.empty()) return shared;
    }
    return std::nullopt;
}

// The shared length can only shrink: "jour" then "jouet" takes it from 4 to 3, giving "jou".
std::string WordCompleter::longestCommonPrefix(const std::vector<std::string>& strings) {
    if (strings.empty()) return {};
    const auto first = text::graphemes(strings.front());
    std::size_t n = first.size();
    for (std::size_t s = 1; s < strings.size() && n > 0; ++s) {
        const auto other = text::graphemes(strings[s]);
        std::size_t equal = 0;
        while (equal < n && equal < other.size() &&
               text::canonicallyEqual(text::lowercased(first[equal]), text::lowercased(other[equal])))
            ++equal;
        n = equal;
    }
    return std::string(text::graphemePrefix(strings.front(), n));
}

}  // namespace murmurelle
