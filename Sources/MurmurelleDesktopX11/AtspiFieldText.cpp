// The focused field's copy and its text's offsets. A long field is read a stretch at a time: its
// offsets (where the pairs of UTF-16 units stand, for a toolkit that counts code points) come from one
// whole read, then follow the host's change events, so that a stretch, the caret and a write cost the
// same in a long document as in a line. On the dispatcher thread.

#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/AtspiBackend.h"

#include <algorithm>

namespace murmurelle {

using namespace atspi_backend;
using Impl = AtspiAccessibility::Impl;

Impl::TextState::TextState(TextState&& other) noexcept
    : own(std::move(other.own)),
      value(std::move(other.value)),
      unit(other.unit),
      text(std::exchange(other.text, nullptr)),
      copy(other.copy) {}

Impl::TextState::~TextState() {
    if (text) g_object_unref(text);
}

bool Impl::isSteadyAttribute(std::string_view attribute) {
    return attribute == "AXRole" || attribute == "AXSubrole" || attribute == "AXTitle" || attribute == "AXHelp" ||
           attribute == "AXPlaceholderValue" || attribute == "AXFocusedWindow" || attribute == "AXWindow";
}

// The copy when `object` is the focused field, aged out pieces dropped; nothing for any other node.
Impl::FieldCopy* Impl::copyOf(AtspiAccessible* object) {
    if (!object || object != focused) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (now - copy.steadyReadAt > steadyCopyLifetime) {
        copy.steady.clear();
        copy.attributes.reset();
        copy.steadyReadAt = now;
    }
    if (now - copy.geometryReadAt > geometryCopyLifetime) forgetGeometry();
    return &copy;
}

void Impl::forgetText() {
    copy.value.reset();
    copy.offsets.reset();
    copy.stretches.clear();
    copy.fonts.clear();
    forgetCaret();
}

void Impl::forgetAfterWrite() {
    copy.value.reset();
    copy.stretches.clear();
    copy.fonts.clear();
    forgetCaret();
    checkCopyAtNextRead();
}

void Impl::forgetGeometry() {
    copy.bounds.clear();
    copy.extents.reset();
    copy.flatShift.reset();
    copy.geometryReadAt = std::chrono::steady_clock::now();
}

// A caret that moved may have scrolled the view: what was measured goes with it.
void Impl::forgetCaret() {
    copy.selection.reset();
    copy.bounds.clear();
}

// What a node's name, role or attributes gave, once the host says one of them changed.
void Impl::forgetSteady(AtspiAccessible* node) {
    std::erase_if(copy.steady, [node](const auto& entry) { return entry.first.first == node; });
    if (node == focused) copy.attributes.reset();
}

// The event says where the text changed (in the toolkit's unit) and, for an insertion, what came in:
// the offsets follow it. An event that does not fit them drops them, and the next read starts over.
void Impl::onTextChanged(AtspiEvent* event, bool inserted) {
    std::optional<ToolkitOffsetMap> offsets = std::move(copy.offsets);
    forgetText();
    if (!offsets) return;
    const std::int64_t start = event->detail1, length = event->detail2;
    if (length < 0) return;
    if (inserted) {
        const char* added = G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : nullptr;
        const std::u16string text = text::toUtf16(added ? added : "");
        if (toolkitOffsetOf(text, std::int64_t(text.size()), offsets->unit()) != length) return;
        if (!isGtk4(event->source)) {
            // Moved along in place: a copy of a long document's offsets at each key costs what the
            // document's length does.
            if (start < 0 || start > offsets->toolkitLength()) return;
            offsets->inserted(offsets->utf16Offset(start), text);
            copy.offsets = std::move(offsets);
            return;
        }
        const ToolkitOffsetMap before = *offsets;
        const auto insertedAt = [&](std::int64_t at) {
            std::optional<ToolkitOffsetMap> after;
            if (at >= 0 && at <= before.toolkitLength()) {
                after = before;
                after->inserted(before.utf16Offset(at), text);
            }
            return after;
        };
        offsets = insertedAt(start);
        // GTK 4 has been seen to give the insertion's start less its length (a text set whole starts
        // at minus its length): where the two places give other offsets, neither is taken.
        const auto later = insertedAt(start + length);
        if (!offsets)
            offsets = later;
        else if (later && !(*offsets == *later))
            offsets.reset();
        if (!offsets) return;
    } else {
        if (start < 0 || start + length > offsets->toolkitLength()) return;
        const auto from = offsets->utf16Offset(start);
        offsets->deleted(from, offsets->utf16Offset(start + length) - from);
    }
    copy.offsets = std::move(offsets);
}

bool Impl::isGtk4(AtspiAccessible* object) {
    const Toolkit toolkit = toolkitOf(object);
    return offsetUnitOfToolkit(toolkit.name) == OffsetUnit::codePoint && toolkit.name.starts_with("GTK") &&
           toolkit.version.starts_with("4.");
}

std::optional<Impl::TextState> Impl::textOf(AtspiAccessible* object, Need need, AXError& error) {
    TextState state;
    state.text = atspi_accessible_get_text_iface(object);
    if (!state.text) {
        error = AXError::attributeUnsupported;
        return std::nullopt;
    }
    FieldCopy* kept = copyOf(object);
    if (kept && kept->offsets && !stillMatches(*kept, state.text)) forgetText();
    kept = copyOf(object);  // the events let in meanwhile may have moved the focus
    if (kept && kept->offsets && (need == Need::offsets || kept->value)) {
        state.value = kept->value;
        state.unit = kept->unit;
        state.copy = kept;
        return state;
    }
    const OffsetUnit unit = unitOf(object);
    GError* gerror = nullptr;
    std::optional<ToolkitOffsetMap> offsets;
    if (need == Need::offsets && unit == OffsetUnit::utf16) {
        // A toolkit that counts UTF-16 units needs only the length.
        const auto count = characterCount(state.text, error);
        if (!count) return std::nullopt;
        offsets = ToolkitOffsetMap::ofUtf16Length(*count);
    } else {
        const std::string utf8 = takeString(atspi_text_get_text(state.text, 0, -1, &gerror));
        if (gerror) {
            error = errorOf(gerror);
            return std::nullopt;
        }
        state.value = std::make_shared<const std::u16string>(text::toUtf16(utf8));
        offsets.emplace(*state.value, unit);
    }
    state.unit = unit;
    if (kept) {
        kept->value = state.value;
        kept->offsets = std::move(offsets);
        kept->unit = unit;
        kept->checkedAt = std::chrono::steady_clock::now();
        state.copy = kept;
    } else {
        state.own = std::move(offsets);
    }
    return state;
}

// Whether the host's character count and caret still agree with the copy; asked at most once a
// `copyCheckInterval`, else taken for granted. A host that does not answer keeps its copy.
bool Impl::stillMatches(FieldCopy& kept, AtspiText* text) {
    const auto now = std::chrono::steady_clock::now();
    if (now - kept.checkedAt < copyCheckInterval) return true;
    kept.checkedAt = now;
    AXError why = AXError::success;
    const auto counted = characterCount(text, why);
    if (!counted) return true;
    const int count = *counted;
    if (kept.offsets && count != kept.offsets->toolkitLength()) {
        // The change's events may be on their way still (a host may send them after its reply to a
        // write): once in, they bring the offsets along. A whole read before they came would count
        // them twice.
        const auto until = std::chrono::steady_clock::now() + eventsAwaitLimit;
        do {
            dispatcher->awaitEvents(until);
        } while (kept.offsets && count != kept.offsets->toolkitLength() && std::chrono::steady_clock::now() < until);
        if (!kept.offsets || count != kept.offsets->toolkitLength()) return false;
    }
    if (!kept.offsets) return false;
    if (kept.selection && *kept.selection) {
        const auto caret = caretOffset(text, why);
        if (!caret || *caret < 0) return true;
        const AXRange& range = **kept.selection;
        const auto at = kept.offsets->utf16Offset(*caret);
        if (at != range.location && at != range.location + range.length) kept.selection.reset();
    }
    return true;
}

// `range` (UTF-16, within the text) of the host's text, read from the host unless the copy holds the
// whole text. A range edge inside a pair of units reads the whole pair, then keeps the units asked for,
// as a cut of the whole text would.
// Nothing when the host's text no longer fits the offsets (`why` says cannotComplete then).
std::optional<std::u16string> Impl::stringOf(const TextState& state, AXRange range, AXError& why) {
    if (state.value) return state.value->substr(std::size_t(range.location), std::size_t(range.length));
    const std::pair<std::int64_t, std::int64_t> key{range.location, range.length};
    if (state.copy) {
        if (const auto kept = state.copy->stretches.find(key); kept != state.copy->stretches.end()) return kept->second;
    }
    const ToolkitOffsetMap& offsets = state.offsets();
    auto start = offsets.toolkitOffset(range.location);
    auto end = offsets.toolkitOffset(range.location + range.length);
    if (offsets.utf16Offset(end) < range.location + range.length) ++end;
    // A toolkit that counts UTF-16 units cuts where it is asked, and the bus carries UTF-8, where half
    // a pair has no place: one unit more on each side, dropped after, keeps both halves whole.
    if (offsets.unit() == OffsetUnit::utf16) {
        start = std::max<std::int64_t>(start - 1, 0);
        end = std::min(end + 1, offsets.toolkitLength());
    }
    const auto readFrom = offsets.utf16Offset(start);
    const auto readTo = offsets.utf16Offset(end);
    GError* error = nullptr;
    const std::u16string read =
        text::toUtf16(takeString(atspi_text_get_text(state.text, int(start), int(end), &error)));
    if (error) {
        why = errorOf(error);
        return std::nullopt;
    }
    if (std::int64_t(read.size()) != readTo - readFrom) {
        why = AXError::cannotComplete;
        return std::nullopt;
    }
    auto stretch = read.substr(std::size_t(range.location - readFrom), std::size_t(range.length));
    if (state.copy) {
        if (state.copy->stretches.size() >= keptStretches) state.copy->stretches.clear();
        state.copy->stretches.emplace(key, stretch);
    }
    return stretch;
}

std::optional<AXRange> Impl::selectionOf(const TextState& state, AXError& why) {
    if (state.copy && state.copy->selection) {
        if (!*state.copy->selection) why = AXError::noValue;
        return *state.copy->selection;
    }
    why = AXError::noValue;
    auto selection = readSelection(state, why);
    // A host late to answer said nothing about its caret: it is asked again next time.
    if (state.copy && why != AXError::cannotComplete) state.copy->selection = selection;
    return selection;
}

std::optional<AXRange> Impl::readSelection(const TextState& state, AXError& why) {
    GError* error = nullptr;
    std::int64_t start = 0, end = 0;
    const int selections = atspi_text_get_n_selections(state.text, &error);
    if (error && errorOf(error) == AXError::cannotComplete) {
        why = AXError::cannotComplete;
        return std::nullopt;
    }
    if (selections > 0) {
        AtspiRange* range = atspi_text_get_selection(state.text, 0, &error);
        if (range) {
            start = range->start_offset;
            end = range->end_offset;
            g_free(range);
        }
        g_clear_error(&error);
    }
    if (end <= start) {
        const auto caret = caretOffset(state.text, why);
        // -1: the host has no caret in the field.
        if (!caret || *caret < 0) return std::nullopt;
        start = end = *caret;
    }
    const auto from = state.offsets().utf16Offset(start);
    const auto to = state.offsets().utf16Offset(end);
    return AXRange{from, to - from};
}

}  // namespace murmurelle
