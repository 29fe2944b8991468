/*
 * Holds the text, selection and edit count of one simulated field and turns UTF-16 ranges into
 * screen rectangles. Each edit goes through editedFrom, which lowers laidOutUpTo_ to the first
 * changed unit; layout later wraps again from near that point and keeps the result in placements_.
 * boundsForRange searches those placements by offset, relying on their text order. Cluster edges
 * are found in UTF-8 and mapped back to UTF-16 for caret moves, backspace and layout alike. layout
 * is const but writes its cache without a lock, so calls on one model must not overlap.
 */
#include "MurmurelleSimulatedDesktop/TextFieldModel.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleSimulatedDesktop/SimulatedTextMetrics.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {
namespace {

// A four-byte UTF-8 sequence encodes a code point above U+FFFF, which takes a surrogate pair in
// UTF-16; shorter sequences take one unit.
std::size_t codeUnitsOf(unsigned char leadByte) {
    return leadByte >= 0xF0 ? 2 : 1;
}

bool isLineBreakCluster(std::u16string_view cluster) {
    return cluster == u"\n" || cluster == u"\r\n" || cluster == u"\r" || cluster == u"\u2028";
}

bool isSpaceCluster(std::u16string_view cluster) {
    return cluster == u" " || cluster == u"\t";
}

}  // namespace

void TextFieldModel::setValue(std::u16string value) {
    value_ = std::move(value);
    selection_ = {std::int64_t(value_.size()), 0};
    editedFrom(0);
}

void TextFieldModel::select(AXRange range) {
    // Keeps the selection inside the value, which insert needs because std::u16string::replace
    // throws on a start past the end. With a length of 5, {3, 10} becomes {3, 2} and {9, 1}
    // becomes {5, 0}.
    const auto length = std::int64_t(value_.size());
    const auto location = std::clamp<std::int64_t>(range.location, 0, length);
    selection_ = {location, std::clamp<std::int64_t>(range.length, 0, length - location)};
}

void TextFieldModel::insert(const std::u16string& text) {
    // An empty insert with nothing selected leaves the text as it was, so it neither moves the
    // edit count nor drops any layout.
    if (selection_.length > 0 || !text.empty()) editedFrom(std::size_t(selection_.location));
    value_.replace(std::size_t(selection_.location), std::size_t(selection_.length), text);
    selection_ = {selection_.location + std::int64_t(text.size()), 0};
}

bool TextFieldModel::backspace() {
    if (selection_.length > 0) {
        insert(u"");
        return true;
    }
    const auto caret = std::size_t(selection_.location);
    if (caret == 0) return false;
    const auto boundaries = clusterBoundaries();
    // The last boundary before the caret: a caret left inside a cluster deletes the part before it.
    const auto it = std::lower_bound(boundaries.begin(), boundaries.end(), caret);
    // The caret is above 0 here and the first boundary is 0, so there is an element before `it`.
    // With boundaries 0, 2, 3, a caret at 2 gives start 0 and removes both units of the first
    // cluster.
    const std::size_t start = *(it - 1);
    editedFrom(start);
    value_.erase(start, caret - start);
    selection_ = {std::int64_t(start), 0};
    return true;
}

void TextFieldModel::moveCaretLeft() {
    if (selection_.length > 0) {
        selection_.length = 0;
        return;
    }
    const auto boundaries = clusterBoundaries();
    const auto it = std::lower_bound(boundaries.begin(), boundaries.end(), std::size_t(selection_.location));
    if (it != boundaries.begin()) selection_.location = std::int64_t(*(it - 1));
}

void TextFieldModel::moveCaretRight() {
    if (selection_.length > 0) {
        selection_ = {selection_.location + selection_.length, 0};
        return;
    }
    const auto boundaries = clusterBoundaries();
    // The first boundary strictly after the caret, so a caret inside a cluster moves to that
    // cluster's end. At the end of the text there is none and the caret stays.
    const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), std::size_t(selection_.location));
    if (it != boundaries.end()) selection_.location = std::int64_t(*it);
}

std::vector<std::size_t> TextFieldModel::clusterBoundaries() const {
    return clusterBoundariesFrom(0);
}

// `offset` must be a cluster boundary.
std::vector<std::size_t> TextFieldModel::clusterBoundariesFrom(std::size_t offset) const {
    // Lone surrogates become U+FFFD in UTF-8: one unit either way, so offsets map one to one.
    const std::string utf8 = text::fromUtf16(std::u16string_view(value_).substr(offset));
    const auto byteBoundaries = text::graphemeBoundaries(utf8);
    std::vector<std::size_t> result;
    result.reserve(byteBoundaries.size());
    std::size_t byte = 0;
    std::size_t units = offset;
    // Walks the bytes once, counting UTF-16 units alongside. For a two-byte character followed by
    // a four-byte one, byte boundaries 0, 2, 6 become offset + 0, offset + 1 and offset + 3.
    for (const std::size_t boundary : byteBoundaries) {
        while (byte < boundary) {
            const auto lead = static_cast<unsigned char>(utf8[byte]);
            units += codeUnitsOf(lead);
            byte += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
        result.push_back(units);
    }
    if (result.empty()) result.push_back(offset);
    return result;
}

const std::vector<TextFieldModel::Placement>& TextFieldModel::layout(double fieldWidth, const FontSpec& font) const {
    // Another width or font moves every wrap point, so nothing already placed can be kept.
    if (fieldWidth != laidOutWidth_ || !(font == laidOutFont_)) {
        laidOutUpTo_ = 0;
        laidOutWidth_ = fieldWidth;
        laidOutFont_ = font;
    }
    // The end check matters after a deletion at the end: backspace on "abc" leaves laidOutUpTo_
    // and the size both at 2, while the last placement still ends at 3.
    if (laidOutUpTo_ >= value_.size() && !placements_.empty() && placements_.back().end16 == value_.size())
        return placements_;

    // Greedy wrapping places a cluster from what comes before it alone, but an edit may pull the first
    // word of its line back onto the line above: the layout starts again at the start of that line.
    const auto firstStale = std::lower_bound(placements_.begin(), placements_.end(), laidOutUpTo_,
                                             [](const Placement& p, std::size_t offset) { return p.end16 <= offset; });
    // Placements before this index end at or before the first changed unit. For text appended at
    // the end that is all of them, hence the std::min below, which then takes the last placement's
    // line.
    std::size_t keep = std::size_t(firstStale - placements_.begin());
    int line = 0;
    std::size_t from = 0;
    if (!placements_.empty()) {
        const int editedLine = placements_[std::min(keep, placements_.size() - 1)].line;
        const int restartLine = std::max(0, editedLine - 1);
        while (keep > 0 && placements_[keep - 1].line >= restartLine) --keep;
        // The loop above stopped at the first cluster of the restart line, so wrapping can resume
        // there at column 0 with that cluster's line number and offset.
        if (keep < placements_.size()) {
            line = placements_[keep].line;
            from = placements_[keep].begin16;
        }
    }
    if (keep == 0) {
        line = 0;
        from = 0;
    }
    placements_.resize(keep);
    laidOutUpTo_ = value_.size();

    const auto boundaries = clusterBoundariesFrom(from);
    const double advance = SimulatedTextMetrics::advance(font);
    // At an advance of 8, a width of 100 leaves 92 between the insets, or 11.5 advances, so 11
    // columns. At least one column is kept so that a very narrow field still takes one cluster a
    // line.
    const int columns = std::max(1, int(std::floor((fieldWidth - 2 * insetX) / std::max(advance, 1e-9))));

    // Line and column are filled in by the loop below. A single boundary means no text and adds
    // nothing.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::u16string_view cluster(value_.data() + boundaries[i], boundaries[i + 1] - boundaries[i]);
        placements_.push_back({boundaries[i], boundaries[i + 1], 0, 0, isLineBreakCluster(cluster)});
    }
    std::vector<Placement>& placements = placements_;

    int column = 0;
    std::size_t i = keep;
    while (i < placements.size()) {
        // The break takes a cell on the line it ends, so an empty line still has a placement: its
        // own break.
        if (placements[i].isLineBreak) {
            placements[i].line = line;
            placements[i].column = column;
            ++line;
            column = 0;
            ++i;
            continue;
        }
        // One word and the spaces after it.
        std::size_t wordEnd = i;
        const auto clusterAt = [&](std::size_t k) {
            return std::u16string_view(value_.data() + placements[k].begin16,
                                       placements[k].end16 - placements[k].begin16);
        };
        while (wordEnd < placements.size() && !placements[wordEnd].isLineBreak && !isSpaceCluster(clusterAt(wordEnd)))
            ++wordEnd;
        const int wordLength = int(wordEnd - i);
        // With 10 columns, "hello " leaves column at 6, and 6 + 5 for "world" is over 10, so the
        // word wraps. At column 0 a new line would give no more room, so a long word is cut below
        // instead: 10 clusters in 4 columns go 4, 4, 2.
        if (column > 0 && column + wordLength > columns) {
            ++line;
            column = 0;
        }
        for (std::size_t k = i; k < wordEnd; ++k) {
            if (column >= columns) {
                ++line;
                column = 0;
            }
            placements[k].line = line;
            placements[k].column = column++;
        }
        std::size_t k = wordEnd;
        // Spaces are not checked against the width, so column may pass `columns`; the next word
        // then fails the fit test and wraps.
        while (k < placements.size() && !placements[k].isLineBreak && isSpaceCluster(clusterAt(k))) {
            placements[k].line = line;
            placements[k].column = column++;
            ++k;
        }
        i = k;
    }
    return placements_;
}

std::optional<Rect> TextFieldModel::boundsForRange(AXRange range, const Rect& frame, const FontSpec& font) const {
    const auto length = std::int64_t(value_.size());
    if (range.location < 0 || range.length < 0 || range.location + range.length > length) return std::nullopt;

    const double advance = SimulatedTextMetrics::advance(font);
    const double lineHeight = SimulatedTextMetrics::lineHeight(font);
    const auto& placements = layout(frame.width, font);
    const auto boxAt = [&](int line, int column, double width) {
        return Rect{frame.x + insetX + column * advance, frame.y + insetY + line * lineHeight, width, lineHeight};
    };

    const auto start = std::size_t(range.location);
    const auto end = std::size_t(range.location + range.length);
    // Searching by end16 finds the cluster that contains the offset, so a caret inside a cluster
    // is shown at that cluster's left edge.
    if (range.length == 0) {
        // The caret before the cluster that starts there, else after the last one.
        const auto at = std::upper_bound(placements.begin(), placements.end(), start,
                                         [](std::size_t offset, const Placement& p) { return offset < p.end16; });
        if (at != placements.end()) return boxAt(at->line, at->column, 0);
        if (placements.empty()) return boxAt(0, 0, 0);
        const auto& last = placements.back();
        // After a final line break the caret stands on a new line that has no placement of its own
        // yet.
        return last.isLineBreak ? boxAt(last.line + 1, 0, 0) : boxAt(last.line, last.column + 1, 0);
    }

    std::optional<Rect> united;
    const auto first = std::upper_bound(placements.begin(), placements.end(), start,
                                        [](std::size_t offset, const Placement& p) { return offset < p.end16; });
    // A cluster that the range only partly covers counts whole: for clusters 0-2 and 2-3, the
    // range {1, 1} gives the full box of the first.
    for (auto it = first; it != placements.end() && it->begin16 < end; ++it) {
        const Placement& p = *it;
        const Rect box = boxAt(p.line, p.column, p.isLineBreak ? 0 : advance);
        if (!united) {
            united = box;
            continue;
        }
        // Across lines the union is one rectangle: from column 9 of one line to column 1 of the
        // next, it spans columns 0 to 9 on both.
        const double left = std::min(united->minX(), box.minX());
        const double top = std::min(united->minY(), box.minY());
        const double right = std::max(united->maxX(), box.maxX());
        const double bottom = std::max(united->maxY(), box.maxY());
        united = Rect{left, top, right - left, bottom - top};
    }
    return united;
}

}  // namespace murmurelle
