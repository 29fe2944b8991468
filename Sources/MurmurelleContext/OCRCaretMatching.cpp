// The recognised characters of a field, and their alignment with the field's own text.
#include "MurmurelleContext/OCRCaretLocator.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace murmurelle {
namespace {

bool onOneLine(const Rect& a, const Rect& b) {
    return std::abs(a.midY() - b.midY()) < (a.height + b.height) * 0.5 * 0.5;
}

// Higher lines first (a larger y is higher in the recogniser's space), left to right within a line.
bool readsBefore(const RecognizedLine& a, const RecognizedLine& b) {
    if (onOneLine(a.boundingBox, b.boundingBox)) return a.boundingBox.minX() < b.boundingBox.minX();
    return a.boundingBox.midY() > b.boundingBox.midY();
}

// The box of the characters within [begin, end) of the candidate's text, when it has any.
std::optional<Rect> boxOfRange(const RecognizedCandidate& candidate, std::size_t begin, std::size_t end) {
    std::optional<Rect> box;
    for (const auto& character : candidate.characters) {
        if (character.begin < begin || character.end > end) continue;
        const Rect& b = character.boundingBox;
        if (!box) {
            box = b;
            continue;
        }
        const double left = std::min(box->minX(), b.minX()), bottom = std::min(box->minY(), b.minY());
        const double right = std::max(box->maxX(), b.maxX()), top = std::max(box->maxY(), b.maxY());
        box = Rect{left, bottom, right - left, top - bottom};
    }
    return box;
}

bool isLineFeed(std::string_view grapheme) {
    return grapheme == "\n" || grapheme == "\r\n";
}

bool isLookAlike(std::string_view a, std::string_view b) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> pairs{{
        {"0", "O"},
        {"0", "o"},
        {"1", "l"},
        {"1", "I"},
        {"5", "S"},
        {"5", "s"},
        {"8", "B"},
        {"|", "l"},
        {"|", "I"},
    }};
    for (const auto& [x, y] : pairs)
        if ((a == x && b == y) || (a == y && b == x)) return true;
    return false;
}

// The letter without its accents: the recogniser, reading without its word lists, often drops an
// accent (é read as e), and an accent never moves the caret.
std::string withoutAccents(std::string_view grapheme) {
    std::vector<char32_t> kept;
    for (const char32_t c : text::codePoints(text::nfd(grapheme)))
        if (c < 0x0300 || c > 0x036F) kept.push_back(c);
    return text::fromCodePoints(kept);
}

}  // namespace

std::vector<OCRCaretLocator::OCRChar> OCRCaretLocator::flatten(std::vector<RecognizedLine> lines, const Rect& target) {
    std::stable_sort(lines.begin(), lines.end(), readsBefore);
    std::vector<OCRChar> chars;
    int lineIndex = -1;
    double lineMidY = std::numeric_limits<double>::max();
    for (const auto& line : lines) {
        const RecognizedCandidate* best = line.best();
        if (!best || best->text.empty()) continue;
        const Rect& box = line.boundingBox;
        if (box.height * 0.5 < std::abs(box.midY() - lineMidY)) {
            ++lineIndex;
            lineMidY = box.midY();
        }
        // Each character spans its line from top to bottom, whatever its ink: the font size and the
        // caret's height are measured on the line's height, which an "a" and a "l" share, not on the
        // ink of each letter (the recogniser's boxes), which a run of x-height letters makes half as tall.
        const double top = target.minY() + (1 - box.maxY()) * target.height;
        const double height = box.height * target.height;
        const auto bounds = text::graphemeBoundaries(best->text);
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const auto b = boxOfRange(*best, bounds[k], bounds[k + 1]);
            if (!b) continue;
            const Rect rect{target.minX() + b->minX() * target.width, top, b->width * target.width, height};
            if (!(rect.width > 0) || !(rect.height > 0)) continue;
            chars.push_back({best->text.substr(bounds[k], bounds[k + 1] - bounds[k]), rect, lineIndex});
        }
    }
    return chars;
}

bool OCRCaretLocator::charsRoughlyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::string lowerA = text::lowercased(a), lowerB = text::lowercased(b);
    if (lowerA == lowerB) return true;
    if (isLookAlike(a, b)) return true;
    if (isLookAlike(text::firstGrapheme(lowerA), text::firstGrapheme(lowerB))) return true;
    const std::string bareA = withoutAccents(lowerA);
    return !bareA.empty() && bareA == withoutAccents(lowerB);
}

std::optional<OCRCaretResult> OCRCaretLocator::match(std::string_view text, std::int64_t caretIndex,
                                                     const std::vector<OCRChar>& chars) {
    if (caretIndex < 1) return std::nullopt;
    const auto typed = text::graphemes(text::graphemePrefix(text, std::size_t(caretIndex)));
    if (typed.empty()) return std::nullopt;
    const std::size_t n = chars.size();
    const OCRChar* anchor = nullptr;
    std::size_t i = 0;
    for (std::size_t h = 0; h < typed.size() && i < n; ++h) {
        const std::string_view c = typed[h];
        const OCRChar& o = chars[i];
        if (isLineFeed(c)) {
            const int line = anchor ? anchor->lineIndex : o.lineIndex;
            while (i < n && chars[i].lineIndex <= line) ++i;
        } else if (text::isWhitespaceGrapheme(c)) {
            // Recognition often drops spaces: a space of the text only moves on when one was read.
            if (text::isWhitespaceGrapheme(o.character)) anchor = &chars[i++];
        } else if (charsRoughlyEqual(c, o.character)) {
            anchor = &chars[i++];
        } else {
            const std::size_t k = std::min<std::size_t>(n - i - 1, lookAhead);
            for (std::size_t j = 1; j <= k; ++j) {
                if (!charsRoughlyEqual(chars[i + j].character, c)) continue;
                anchor = &chars[i + j];
                i += j + 1;
                break;
            }
        }
    }
    if (!anchor) return std::nullopt;
    return OCRCaretResult{Rect{anchor->rect.maxX(), anchor->rect.minY(), 1, anchor->rect.height}, inferMetrics(chars)};
}

CalibratedMetrics OCRCaretLocator::inferMetrics(const std::vector<OCRChar>& chars) {
    if (chars.empty()) return CalibratedMetrics(0, calibratedPadding, 0);
    std::vector<double> heights;
    for (const auto& c : chars) heights.push_back(c.rect.height);
    std::sort(heights.begin(), heights.end());
    const double medianHeight = heights[heights.size() / 2];
    const double fontSize = medianHeight / heightPerPoint;

    std::map<int, double> topOfLine;  // the first character recorded on each line
    for (const auto& c : chars) topOfLine.try_emplace(c.lineIndex, c.rect.minY());
    std::vector<double> tops;
    for (const auto& [line, top] : topOfLine) tops.push_back(top);
    std::sort(tops.begin(), tops.end());
    std::vector<double> steps;
    for (std::size_t k = 1; k < tops.size(); ++k)
        if (const double step = std::abs(tops[k] - tops[k - 1]); step != 0) steps.push_back(step);
    std::sort(steps.begin(), steps.end());
    const double lineStep = steps.empty() ? fontSize * heightPerPoint : steps[steps.size() / 2];
    return CalibratedMetrics(fontSize, calibratedPadding, lineStep);
}

}  // namespace murmurelle
