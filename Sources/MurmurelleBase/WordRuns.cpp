#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle::wordRuns {

static bool isWordAt(std::string_view text, const std::vector<std::size_t>& bounds, std::size_t i) {
    return text::isWordGrapheme(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
}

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
    if (start != none) ranges.push_back({start, text.size()});
    return ranges;
}

std::size_t trailingStart(std::string_view text) {
    const auto bounds = text::graphemeBoundaries(text);
    std::size_t start = bounds.size() - 1;
    while (start > 0 && isWordAt(text, bounds, start - 1)) --start;
    return bounds[start];
}

}  // namespace murmurelle::wordRuns
