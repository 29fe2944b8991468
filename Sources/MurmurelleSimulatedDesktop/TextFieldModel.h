#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/TextMeasurement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// The text of one simulated host field and how it is laid out. The value is held in UTF-16, as hosts
// hold it, so a host that cut a surrogate pair keeps its lone half. Edits work on grapheme clusters
// where a user's key would: one Backspace removes one cluster. Layout follows the metric model: every
// cluster takes one advance, lines break at line feeds and wrap at word boundaries when the next word
// would pass the field's width (a word wider than the field is cut by clusters; trailing spaces may
// hang past the edge, as in text views).
class TextFieldModel {
public:
    // The text starts this far inside the field's frame.
    static constexpr double insetX = 4;
    static constexpr double insetY = 2;

    const std::u16string& value() const { return value_; }
    AXRange selection() const { return selection_; }
    // Moves at every edit that may have changed the value: a host tells a change without comparing.
    std::uint64_t edits() const { return edits_; }

    // Replaces the whole value; the caret goes to its end.
    void setValue(std::u16string value);
    // Clamped to the value; a location inside a cluster stays where it is, as hosts allow.
    void select(AXRange range);
    // Replaces the selection with `text`; the caret ends after it.
    void insert(const std::u16string& text);
    // Deletes the selection, else the one cluster before the caret. False when nothing was deleted.
    bool backspace();
    // One cluster to the left or right, collapsing a selection to its edge first.
    void moveCaretLeft();
    void moveCaretRight();

    // UTF-16 offsets of every cluster boundary, from 0 to the length.
    std::vector<std::size_t> clusterBoundaries() const;

    // The rectangle of `range` in screen points for a field whose frame is `frame` (screen points),
    // drawn in `font`: the union of its clusters' boxes, or a zero-width caret box for an empty range.
    // Nothing when the range lies outside the value.
    std::optional<Rect> boundsForRange(AXRange range, const Rect& frame, const FontSpec& font) const;

    // Where each cluster sits: its line and column; line feeds sit at the end of their line.
    struct Placement {
        std::size_t begin16 = 0;  // UTF-16 offset of the cluster
        std::size_t end16 = 0;
        int line = 0;
        int column = 0;
        bool isLineBreak = false;
    };
    // Kept from one call to the next, as a host keeps its layout: an edit lays out again only from
    // the line before the one it touched, so a long document costs what a line does.
    const std::vector<Placement>& layout(double fieldWidth, const FontSpec& font) const;

private:
    // The value changed from `offset` (UTF-16) on.
    void editedFrom(std::size_t offset) {
        laidOutUpTo_ = std::min(laidOutUpTo_, offset);
        ++edits_;
    }
    std::vector<std::size_t> clusterBoundariesFrom(std::size_t offset) const;

    std::u16string value_;
    AXRange selection_;
    std::uint64_t edits_ = 0;

    mutable std::vector<Placement> placements_;
    mutable std::size_t laidOutUpTo_ = 0;  // the placements that start before it still hold
    mutable double laidOutWidth_ = -1;
    mutable FontSpec laidOutFont_;
};

}  // namespace murmurelle
