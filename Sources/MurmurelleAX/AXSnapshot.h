#pragma once

#include "MurmurelleAX/AXFontInfo.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// The field a replacement was computed for: the Backspaces only go out while the focused field is
// still this one and still ends, before the caret, with the text they are to remove.
struct HostFieldTarget {
    ProcessId pid = 0;
    AXElement element;
    // The text before the caret as the caller last read it; the Backspaces remove its last characters.
    std::string textBeforeCaret;

    bool operator==(const HostFieldTarget&) const = default;
};

// One reading of the focused field of the focused application. Every field is absent when the host
// did not give it. Texts are UTF-8; `caretIndex` counts UTF-16 code units of `text`, as the
// accessibility interface does (a lone surrogate of the host's value reads as U+FFFD, which keeps the
// count).
struct AXSnapshot {
    std::optional<std::string> bundleID;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> text;
    // Changes each time the client reads a text other than the last one it read, of whatever field:
    // a reader that kept what it worked out from the text at one revision may reuse it at the same
    // revision without comparing the two. Set with `text`.
    std::optional<std::uint64_t> textRevision;
    std::optional<std::int64_t> caretIndex;
    std::optional<Rect> caretRect;
    std::optional<AXFontInfo> caretFont;
    std::optional<std::string> windowTitle;
    std::optional<Rect> elementRect;
    std::optional<std::string> placeholder;
    std::optional<std::string> help;
    std::optional<std::string> textAfterCaret;  // at most 500 UTF-16 units from the caret on
    // A field too long to read whole at every pass is read around its caret: `text` is then that
    // stretch, starting `textOffset` UTF-16 units into the field, `caretIndex` counts from its start,
    // `textLength` is the whole field's length in UTF-16 units, and `textEnd` the field's last units
    // when the stretch does not reach them. All absent for a field read whole.
    std::optional<std::int64_t> textOffset;
    std::optional<std::int64_t> textLength;
    std::optional<std::string> textEnd;
    // Which field this is, so that a later write can check the focus did not move meanwhile.
    std::optional<ProcessId> pid;
    std::optional<AXElement> element;

    bool isTextElement() const;
    bool isReadAroundCaret() const { return textOffset.has_value(); }
    bool isSecureField() const { return subrole == "AXSecureTextField"; }
    bool isSearchField() const { return subrole == "AXSearchField"; }

    // `text` up to the caret; absent without text or caret, or with a caret outside the text.
    std::optional<std::string> textBeforeCaret() const;
    // How many user-perceived characters stand before the caret: what the drawing and the estimator
    // count in. A caret inside a character (between a base and its accent) counts that one as after.
    std::optional<std::size_t> caretGraphemeIndex() const;
    // The target for a replacement of the text before the caret; absent when the field is unknown.
    std::optional<HostFieldTarget> target() const;

    bool operator==(const AXSnapshot&) const = default;
};

}  // namespace murmurelle
