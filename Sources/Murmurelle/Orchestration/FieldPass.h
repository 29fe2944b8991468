#pragma once

#include "Murmurelle/Stores/AllowlistRule.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/TextMeasurement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// What the first half of the pass (the gates, the focus, the caret and its font) hands to the ghost
// following: the focused field as one read of the host saw it.
struct FieldPass {
    const AXSnapshot& snapshot;
    std::string bundleID;
    std::string_view text;         // the snapshot's, which outlives the pass
    std::int64_t caretIndex;       // UTF-16 units, clamped to the text's characters
    std::int64_t caretCharacters;  // the same caret in characters
    const std::string& prefix;
    // Moves whenever `prefix` may differ from the last pass's: two passes at one revision hold the same
    // text before the caret, and whoever compared with it may keep the answer.
    std::uint64_t prefixRevision;
    std::optional<Rect> caretRect;
    std::optional<FontSpec> font;
    AllowlistMode mode;
};

}  // namespace murmurelle
