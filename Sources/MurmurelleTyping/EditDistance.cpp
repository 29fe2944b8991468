/*
 * Compares two words by filling a table of the cheapest edits between their prefixes, after
 * splitting both into normalised graphemes. The plain distance keeps two rows of that table, the
 * typo distance all of it. An empty word is as far from the other as the other is long.
 */
#include "MurmurelleTyping/EditDistance.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace murmurelle::editDistance {

// NFC makes an accented letter typed as one code point equal to the same letter typed as base plus
// combining mark.
static std::vector<std::string> characters(std::string_view word) {
    std::vector<std::string> result;
    for (const auto grapheme : text::graphemes(word)) result.push_back(text::nfc(grapheme));
    return result;
}

std::size_t levenshtein(std::string_view a, std::string_view b) {
    const auto x = characters(a);
    const auto y = characters(b);
    if (x.empty()) return y.size();
    if (y.empty()) return x.size();
    std::vector<std::size_t> previous(y.size() + 1), current(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // The finished row becomes previous, which is why the result is read from there after the
        // loop.
        std::swap(previous, current);
    }
    return previous[y.size()];
}

double typoDistance(std::string_view a, std::string_view b) {
    const auto x = characters(a);
    const auto y = characters(b);
    if (x.empty()) return static_cast<double>(y.size());
    if (y.empty()) return static_cast<double>(x.size());
    const std::size_t columns = y.size() + 1;
    // The swap below looks two rows back, so two rolling rows would not be enough.
    std::vector<double> d((x.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return d[i * columns + j]; };
    for (std::size_t i = 0; i <= x.size(); ++i) at(i, 0) = static_cast<double>(i);
    for (std::size_t j = 0; j <= y.size(); ++j) at(0, j) = static_cast<double>(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const double substitution = at(i - 1, j - 1) + (x[i - 1] == y[j - 1] ? 0.0 : 1.0);
            at(i, j) = std::min({at(i - 1, j) + 1.0, at(i, j - 1) + 1.0, substitution});
            // "teh" against "the" ends here with at(1, 1) + 0.85 = 0.85, where levenshtein gives
            // 2.
            if (i >= 2 && j >= 2 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 0.85);
        }
    }
    return at(x.size(), y.size());
}

}  // namespace murmurelle::editDistance
