#pragma once

#include "Murmurelle/Orchestration/CaretTally.h"
#include "Murmurelle/Orchestration/GraphemeTally.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The text before the caret of the field the pass reads, with its length in characters: worked out
// again only when the field's revision or caret moved, so that a pass over a field that did not change
// does not go over the whole document again. Main thread only.
class PrefixAtCaret {
public:
    // From a read with a text and a caret; true when the text before the caret was worked out again.
    bool update(const AXSnapshot& snapshot);

    const std::string& text() const { return text_; }
    std::int64_t characters() const { return characters_; }
    // Where the caret fell, in UTF-16 units, once moved back to a character's start.
    std::int64_t caretUnits() const { return static_cast<std::int64_t>(caret_.units); }
    std::optional<std::uint64_t> revision() const { return revision_; }
    // The caret as the host gave it.
    std::int64_t caretIndex() const { return caretIndex_; }
    // Counts each time the text was worked out again.
    std::uint64_t changes() const { return changes_; }

    // Whether a word follows the caret on its line, from the text after the caret.
    static bool wordFollowsCaret(std::string_view after);
    static bool shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex);

private:
    CaretTally caretTally_;
    GraphemeTally count_;
    std::optional<std::uint64_t> revision_;
    std::int64_t caretIndex_ = 0;
    CaretTally::Prefix caret_;
    std::string text_;
    std::int64_t characters_ = 0;
    std::uint64_t changes_ = 0;
    ThreadChecker thread_;
};

}  // namespace murmurelle
