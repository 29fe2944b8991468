/*
 * Splits text into word runs by classifying whole graphemes, while the results are byte offsets
 * into the same text.
 */
#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle::wordRuns {

// Needs i + 1 < bounds.size(), since the grapheme ends at the next boundary.
static bool isWordAt(std::string_view text, const std::vector<std::size_t>& bounds, std::size_t i) {
    return text::isWordGrapheme(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
}

// Ends are exclusive: "ab, c" gives {0, 2} and {4, 5}.
std::vector<ByteRange> all(std::string_view text) {
    const auto bounds = text::graphemeBoundaries(text);
    std::vector<ByteRange> ranges;
    constexpr std::size_t none = std::string_view::npos;
    std::size_t start = none;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const bool word = isWordAt(text, bounds, i);
        if (word && start == none) start = bounds[i];
        if (!word && start != none) {
            ranges.push_back({start, bounds[i]});
            start = none;
        }
    }
    // A run that reaches the end meets no non-word character to close it, as "c" in that example.
    if (start != none) ranges.push_back({start, text.size()});
    return ranges;
}

// Walked back from the end: every pass asks it of the whole text before the caret.
std::size_t trailingStart(std::string_view text) {
    return text::trailingGraphemeRun(text, text::isWordGrapheme).start;
}

}  // namespace murmurelle::wordRuns
