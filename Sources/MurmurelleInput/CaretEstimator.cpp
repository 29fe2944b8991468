/*
 * Estimates a caret rectangle by laying out only the text that precedes the caret. The prefix is
 * cut at hard line breaks; each piece goes through tokenise and softWrap, and the wraps and breaks
 * add up to a visual line number. That number gives y, the measured width of the last segment
 * gives x, and both are then clamped to the element. Font, padding and line height are settled
 * first, because wrapping depends on them. Every width comes from the borrowed measurement.
 */
#include "MurmurelleInput/CaretEstimator.h"

#include <algorithm>
#include <cmath>

#include "MurmurelleBase/Text.h"

namespace murmurelle {

namespace {

// NaN, infinite, zero and negative sizes are refused, so that fontFor falls back to the default
// size.
bool isUsableSize(std::optional<double> size) {
    return size && std::isfinite(*size) && *size > 0;
}

// A CR LF pair is one grapheme cluster, so it has to be recognised whole to break the line.
bool isLineFeed(std::string_view grapheme) {
    // A lone CR does not break the line.
    return grapheme == "\n" || grapheme == "\r\n";
}

std::string_view withoutLeadingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

FontSpec CaretEstimator::defaultFont() const {
    MURMURELLE_CHECK_THREAD(thread_);
    return measurement_.systemFont(defaultFontSize);
}

// Size and family are settled apart: a calibrated size beats the host's, yet the host's family is
// still used with it. A family that the measurement cannot supply gives the system font at the
// size already chosen.
FontSpec CaretEstimator::fontFor(const std::optional<AXFontInfo>& font, std::optional<double> calibratedSize) const {
    double size = defaultFontSize;
    if (calibratedSize) {
        size = *calibratedSize;
    } else if (font && isUsableSize(font->pointSize)) {
        size = *font->pointSize;
    }
    if (font && font->familyName && !font->familyName->empty()) {
        if (auto family = measurement_.font(*font->familyName, size)) return *family;
    }
    return measurement_.systemFont(size);
}

std::optional<Rect> CaretEstimator::estimateRect(const Rect& element, std::string_view text, std::int64_t caretIndex,
                                                 const std::optional<AXFontInfo>& font) const {
    MURMURELLE_CHECK_THREAD(thread_);
    return estimateRect(element, text, caretIndex, font, std::nullopt);
}

std::optional<Rect> CaretEstimator::estimateRect(const Rect& element, std::string_view text, std::int64_t caretIndex,
                                                 const std::optional<AXFontInfo>& font,
                                                 const std::optional<CalibratedMetrics>& metrics) const {
    MURMURELLE_CHECK_THREAD(thread_);
    if (element.isEmpty()) return std::nullopt;
    const auto boundaries = text::graphemeBoundaries(text);
    // The boundaries include both ends of the text, hence one fewer cluster than boundaries. An
    // index equal to the count is valid: the caret after the last character.
    const auto characterCount = static_cast<std::int64_t>(boundaries.size()) - 1;
    if (caretIndex < 0 || caretIndex > characterCount) return std::nullopt;

    FontSpec chosen;
    double padding = defaultPadding;
    double lineHeight = 0;
    if (metrics) {
        chosen = fontFor(font, metrics->fontPointSize());
        padding = metrics->leftPadding();
        lineHeight = metrics->lineHeight();
    } else {
        chosen = fontFor(font, std::nullopt);
        // At the default 14 points this is ceil(19.6) = 20.
        lineHeight = std::ceil(chosen.pointSize * lineHeightMultiplier);
    }
    // The floor of 1 keeps the width positive in narrow elements: a width of 10 with a padding of
    // 6 would otherwise give -2.
    const double usableWidth = std::max(element.width - 2 * padding, 1.0);

    // Every hard line before the caret's own takes its wraps plus its line break.
    const std::string_view prefix = text.substr(0, boundaries[static_cast<std::size_t>(caretIndex)]);
    int lineCounter = 0;
    std::size_t lineStart = 0;
    for (std::int64_t i = 0; i < caretIndex; ++i) {
        const std::size_t begin = boundaries[static_cast<std::size_t>(i)];
        const std::size_t end = boundaries[static_cast<std::size_t>(i) + 1];
        if (!isLineFeed(prefix.substr(begin, end - begin))) continue;
        // A hard line that wraps twice fills three visual lines, so it adds 2 + 1.
        lineCounter += softWrap(prefix.substr(lineStart, begin - lineStart), usableWidth, chosen).fullLineCount + 1;
        lineStart = end;
    }
    // Right after a line break this piece is empty: no wraps and no text, which puts the caret at
    // the left padding.
    const SoftWrap last = softWrap(prefix.substr(lineStart), usableWidth, chosen);
    lineCounter += last.fullLineCount;

    // Lower bounds first, then upper bounds, so that an element too small for both keeps the caret
    // inside it and on its last visible line.
    double x = element.minX() + padding + measurement_.width(last.lastLine, chosen);
    x = std::max(x, element.minX() + padding);
    x = std::min(x, element.maxX() - 1);
    double y = element.minY() + padding + lineHeight * lineCounter;
    y = std::max(y, element.minY());
    y = std::min(y, element.maxY() - lineHeight);
    return Rect{x, y, 1, lineHeight};
}

// Each token joins the segment while the whole still fits; otherwise it starts a new one. If
// "hello " and "world" do not fit together, the result is one wrap and "world".
CaretEstimator::SoftWrap CaretEstimator::softWrap(std::string_view line, double width, const FontSpec& font) const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto tokens = tokenise(line);
    if (tokens.empty()) return {};
    // Tokens are consecutive views into `line`, so every segment is one too.
    std::string_view segment;
    int wraps = 0;
    for (const std::string_view token : tokens) {
        if (segment.empty()) {
            segment = token;
            continue;
        }
        // The joined text is measured as one string rather than as a sum of token widths, and
        // includes the token's trailing spaces.
        const std::string_view candidate(segment.data(),
                                         static_cast<std::size_t>(token.data() + token.size() - segment.data()));
        if (measurement_.width(candidate, font) <= width) {
            segment = candidate;
        } else {
            ++wraps;
            segment = withoutLeadingSpaces(token);
        }
    }
    return {wraps, std::string(segment)};
}

// A token ends where a non-space follows a space: "  ab c" gives "  ", "ab " and "c".
std::vector<std::string_view> CaretEstimator::tokenise(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t tokenStart = 0;
    bool afterSpace = false;
    // Cut at grapheme boundaries only, so that a combining mark after a space stays with it.
    for (const std::string_view grapheme : text::graphemes(line)) {
        const auto offset = static_cast<std::size_t>(grapheme.data() - line.data());
        const bool isSpace = grapheme == " ";
        if (!isSpace && afterSpace) {
            tokens.push_back(line.substr(tokenStart, offset - tokenStart));
            tokenStart = offset;
        }
        afterSpace = isSpace;
    }
    if (tokenStart < line.size()) tokens.push_back(line.substr(tokenStart));
    return tokens;
}

}  // namespace murmurelle
