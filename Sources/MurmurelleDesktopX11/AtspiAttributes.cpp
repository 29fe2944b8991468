// The attributes of the accessibility interface, answered from the Accessible, Text, Component and
// EditableText interfaces of the bus, and the writes through EditableText. On the dispatcher thread.

#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/AtspiBackend.h"
#include "MurmurelleDesktopX11/ToolkitFontSizes.h"

namespace murmurelle {
namespace {

using namespace atspi_backend;

std::string axRoleOf(AtspiRole role, bool multiLine) {
    switch (role) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_EDITBAR:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_TERMINAL: return multiLine ? "AXTextArea" : "AXTextField";
        case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG: return "AXWindow";
        case ATSPI_ROLE_APPLICATION: return "AXApplication";
        case ATSPI_ROLE_PUSH_BUTTON: return "AXButton";
        case ATSPI_ROLE_LABEL: return "AXStaticText";
        case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
        default: return "AXGroup";
    }
}

}  // namespace

using Impl = AtspiAccessibility::Impl;

std::optional<Rect> Impl::extentsOf(AtspiAccessible* object) {
    FieldCopy* kept = copyOf(object);
    if (kept && kept->extents) return *kept->extents;
    auto extents = readExtents(object);
    if (kept) kept->extents = extents;
    return extents;
}

std::optional<Rect> Impl::readExtents(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component) return std::nullopt;
    GError* error = nullptr;
    const ExtentsFrame frame = frameOf(object);
    AtspiRect* rect = atspi_component_get_extents(component, frame.type, &error);
    g_object_unref(component);
    g_clear_error(&error);
    return frame.rectOf(rect);
}

std::optional<std::string> Impl::attributeOf(AtspiAccessible* object, const char* name) {
    FieldCopy* kept = copyOf(object);
    if (!kept || !kept->attributes) {
        std::map<std::string, std::string> all;
        GError* error = nullptr;
        if (GHashTable* attributes = atspi_accessible_get_attributes(object, &error)) {
            GHashTableIter it;
            gpointer key = nullptr, value = nullptr;
            g_hash_table_iter_init(&it, attributes);
            while (g_hash_table_iter_next(&it, &key, &value))
                if (key && value) all.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
            g_hash_table_unref(attributes);
        }
        g_clear_error(&error);
        if (!kept) {
            const auto found = all.find(name);
            return found == all.end() || found->second.empty() ? std::nullopt : std::optional(found->second);
        }
        kept->attributes = std::move(all);
    }
    const auto found = kept->attributes->find(name);
    return found == kept->attributes->end() || found->second.empty() ? std::nullopt : std::optional(found->second);
}

// This bus has no role of its own for a search box: web engines and GTK 4 say it in the "xml-roles"
// attribute; where a toolkit says nothing, the field's name or placeholder does.
bool Impl::isSearchEntry(AtspiAccessible* object) {
    if (const auto roles = attributeOf(object, "xml-roles"); roles && roles->find("search") != std::string::npos)
        return true;
    GError* error = nullptr;
    std::string said = takeString(atspi_accessible_get_name(object, &error));
    g_clear_error(&error);
    if (const auto placeholder = attributeOf(object, "placeholder-text")) said += " " + *placeholder;
    const std::string lower = text::lowercased(said);
    for (const char* word : {"search", "cherch"})  // "Search…", "Rechercher", "Chercher"
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// The bounds of a stretch, in screen points. An empty stretch is the caret: GTK gives a zero-width
// rectangle there, Qt nothing at the end of the text, where the previous character's right edge
// stands in, else the field's own extents.
std::optional<Rect> Impl::boundsOf(AtspiAccessible* object, const TextState& state, AXRange range) {
    const auto start = state.offsets().toolkitOffset(range.location);
    const auto end = state.offsets().toolkitOffset(range.location + range.length);
    if (state.copy) {
        if (const auto found = state.copy->bounds.find({start, end}); found != state.copy->bounds.end())
            return found->second;
    }
    auto bounds = readBounds(object, state, start, end);
    if (state.copy) state.copy->bounds[{start, end}] = bounds;
    return bounds;
}

std::optional<Rect> Impl::readBounds(AtspiAccessible* object, const TextState& state, std::int64_t start,
                                     std::int64_t end) {
    GError* error = nullptr;
    const ExtentsFrame frame = frameOf(object);
    const auto usable = [](const std::optional<Rect>& r) { return r && (r->width > 0 || r->height > 0); };
    // One character: its own extents, which agree with the caret's on both toolkits (Qt's range
    // extents of one character reach past it).
    if (end > start + 1) {
        auto rect = frame.rectOf(atspi_text_get_range_extents(state.text, int(start), int(end), frame.type, &error));
        g_clear_error(&error);
        if (usable(rect)) return rect;
    }
    auto rect = flatOnTextArea(
        object, frame.rectOf(atspi_text_get_character_extents(state.text, int(start), frame.type, &error)));
    g_clear_error(&error);
    if (usable(rect)) {
        if (end <= start) rect->width = 0;
        return rect;
    }
    if (start > 0) {
        auto previous = flatOnTextArea(
            object, frame.rectOf(atspi_text_get_character_extents(state.text, int(start - 1), frame.type, &error)));
        g_clear_error(&error);
        if (usable(previous)) return Rect{previous->maxX(), previous->y, 0, previous->height};
    }
    return extentsOf(object);
}

// KTextEditor gives a character's extents with a height of 0, and counts the border beside its text
// (line numbers, folding marks) twice into their x: every character stands that border's width right of
// where it is drawn, which is how far the field stands into its parent (KWrite: 43 pixels; its rows' tops
// are right, a message bar above the text or not). A flat rectangle is moved back by that; the caret's
// line height is worked out from the rows' distance, above this layer.
std::optional<Rect> Impl::flatOnTextArea(AtspiAccessible* object, std::optional<Rect> rect) {
    if (!rect || rect->height != 0 || rect->width < 0) return rect;
    const bool focusedField = object == focused;
    std::optional<Point> shift = focusedField ? copy.flatShift : std::nullopt;
    if (!shift) {
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(object, &error);
        g_clear_error(&error);
        const auto own = extentsOf(object);
        const auto around = parent ? readExtents(parent) : std::nullopt;
        if (parent) g_object_unref(parent);
        // A read that failed (a busy host) is asked again at the next one, never kept: the rectangle
        // cannot be placed meanwhile.
        if (!own || !around) return std::nullopt;
        shift = around->contains(Point{own->x, own->y}) ? Point{own->x - around->x, 0} : Point{};
        if (focusedField) copy.flatShift = shift;
    }
    return Rect{rect->x - shift->x, rect->y, rect->width, 0};
}

std::optional<AXFontRun> Impl::fontRunOf(const TextState& state, std::int64_t length, std::int64_t atUtf16,
                                         double dpi) {
    std::optional<FontCopy> font;
    if (const auto found = state.copy ? state.copy->fonts.find(atUtf16) : decltype(copy.fonts)::iterator();
        state.copy && found != state.copy->fonts.end()) {
        font = found->second;
    } else {
        font = readFont(state, atUtf16, dpi);
        if (state.copy) state.copy->fonts[atUtf16] = font;
    }
    if (!font) return std::nullopt;
    AXFontRun run;
    run.range = {0, length};
    run.fontName = font->family;
    run.pointSize = font->size;
    return run;
}

std::optional<Impl::FontCopy> Impl::readFont(const TextState& state, std::int64_t atUtf16, double dpi) {
    GError* error = nullptr;
    int from = 0, to = 0;
    GHashTable* run =
        atspi_text_get_attribute_run(state.text, int(state.offsets().toolkitOffset(atUtf16)), TRUE, &from, &to, &error);
    g_clear_error(&error);
    if (!run) return std::nullopt;
    std::optional<FontCopy> result;
    const auto* family = static_cast<const char*>(g_hash_table_lookup(run, "family-name"));
    const char* size = static_cast<const char*>(g_hash_table_lookup(run, "size"));
    if (!size) size = static_cast<const char*>(g_hash_table_lookup(run, "font-size"));
    // Qt quotes a family name that holds a space.
    std::string_view name = family ? family : "";
    while (!name.empty() && (name.front() == '"' || name.front() == '\'')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.remove_suffix(1);
    if (!name.empty()) result = FontCopy{std::string(name), size ? screenSizeOfRun(size, dpi) : 0};
    g_hash_table_unref(run);
    return result;
}

// A password field's text never leaves the host (GTK would give bullets, Qt an empty string): only
// where the caret is, how long the text is and where a range of it is drawn.
bool Impl::keptInHost(AtspiRole role, std::string_view attribute) {
    return role == ATSPI_ROLE_PASSWORD_TEXT && attribute != "AXSelectedTextRange" &&
           attribute != "AXNumberOfCharacters" && attribute != "AXBoundsForRange";
}

// The text of a field, as the copy holds it while the field has the focus: the same object until the
// host's text changes.
AXSharedText Impl::sharedTextOf(AtspiAccessible* object) {
    AXError why = AXError::failure;
    const auto role = roleOf(object, why);
    if (!role) return {why, nullptr};
    if (keptInHost(*role, "AXValue")) return {AXError::noValue, nullptr};
    auto state = textOf(object, Need::value, why);
    if (!state) return {why, nullptr};
    return {AXError::success, state->value};
}

AXResult Impl::readSystemWide(std::string_view attribute) {
    if (attribute == "AXRole") return answer(std::u16string(u"AXSystemWide"));
    AtspiAccessible* focus = currentFocus();
    if (attribute == "AXFocusedUIElement") return focus ? answer(handleOf(focus)) : failed(AXError::noValue);
    if (attribute == "AXFocusedApplication")
        return focus ? answer(makeHandle(Kind::application, std::uint64_t(std::uint32_t(*focusedPid))))
                     : failed(AXError::noValue);
    return failed(AXError::attributeUnsupported);
}

AXResult Impl::readObject(AtspiAccessible* object, std::string_view attribute) {
    GError* error = nullptr;
    AXError why = AXError::failure;
    const auto known = roleOf(object, why);
    if (!known) return failed(why);
    const AtspiRole role = *known;
    const bool secure = role == ATSPI_ROLE_PASSWORD_TEXT;

    if (attribute == "AXRole") {
        if (role == ATSPI_ROLE_APPLICATION) return answer(std::u16string(u"AXApplication"));
        const bool multiLine = isTextRole(role) && hasState(object, ATSPI_STATE_MULTI_LINE);
        return answer(text::toUtf16(axRoleOf(role, multiLine)));
    }
    if (attribute == "AXSubrole") {
        if (secure) return answer(std::u16string(u"AXSecureTextField"));
        if (isTextRole(role) && isSearchEntry(object)) return answer(std::u16string(u"AXSearchField"));
        return failed(AXError::noValue);
    }
    if (attribute == "AXTitle") {
        auto name = takeString(atspi_accessible_get_name(object, &error));
        if (error) return failed(errorOf(error));
        return name.empty() ? failed(AXError::noValue) : answer(text::toUtf16(name));
    }
    if (attribute == "AXHelp") {
        auto description = takeString(atspi_accessible_get_description(object, &error));
        if (error) return failed(errorOf(error));
        return description.empty() ? failed(AXError::noValue) : answer(text::toUtf16(description));
    }
    if (attribute == "AXPlaceholderValue") {
        const auto placeholder = attributeOf(object, "placeholder-text");
        return placeholder ? answer(text::toUtf16(*placeholder)) : failed(AXError::noValue);
    }
    if (attribute == "AXFocused") return answer(hasState(object, ATSPI_STATE_FOCUSED));
    if (attribute == "AXPosition" || attribute == "AXSize") {
        const auto rect = extentsOf(object);
        if (!rect) return failed(AXError::attributeUnsupported);
        return attribute == "AXPosition" ? answer(rect->origin()) : answer(rect->size());
    }
    if (attribute == "AXWindow") {
        AtspiAccessible* window = windowOf(object);
        if (!window) return failed(AXError::noValue);
        const AXElement handle = handleOf(window);
        g_object_unref(window);
        return answer(handle);
    }
    if (attribute == "AXValue" || attribute == "AXNumberOfCharacters" || attribute == "AXSelectedTextRange" ||
        attribute == "AXSelectedText") {
        if (keptInHost(role, attribute)) return failed(AXError::noValue);
        const bool secureCount = secure && attribute == "AXNumberOfCharacters";
        auto state = textOf(object, attribute == "AXValue" ? Need::value : Need::offsets, why);
        if (!state) return failed(why);
        if (attribute == "AXValue") return answer(*state->value);
        if (attribute == "AXNumberOfCharacters") {
            // The offsets' length in UTF-16 units is the answer for any field whose text is read; the
            // host is asked only for a password field's, whose text stays with it.
            if (!secureCount) return answer(state->offsets().utf16Length());
            const auto count = characterCount(state->text, why);
            return count ? answer(std::int64_t(*count)) : failed(why);
        }
        const auto selection = selectionOf(*state, why);
        if (!selection) return failed(why);
        if (attribute == "AXSelectedTextRange") return answer(*selection);
        auto selected = stringOf(*state, *selection, why);
        return selected ? answer(std::move(*selected)) : failed(why);
    }
    return failed(AXError::attributeUnsupported);
}

AXResult Impl::readApplication(ProcessId pid, AtspiAccessible* app, std::string_view attribute) {
    if (attribute == "AXRole") return answer(std::u16string(u"AXApplication"));
    if (attribute == "AXTitle") return readObject(app, "AXTitle");
    if (attribute == "AXFocusedUIElement") {
        if (focused && focusedPid == pid && focusLost()) return failed(AXError::noValue);
        if (!focused || focusedPid != pid) {
            // A focus event can be missed (sent before the host's bridge knew of us): look once.
            int budget = walkBudget;
            AtspiAccessible* found = findFocused(app, budget);
            if (!found) return failed(AXError::noValue);
            setFocused(found);
            g_object_unref(found);
        }
        descendToFocusedText();
        return answer(handleOf(focused));
    }
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
        if (focused && pidOf(focused) == pid) {
            if (AtspiAccessible* window = windowOf(focused)) {
                const AXElement handle = handleOf(window);
                g_object_unref(window);
                return answer(handle);
            }
        }
        GError* error = nullptr;
        const int count = atspi_accessible_get_child_count(app, &error);
        g_clear_error(&error);
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, &error);
            g_clear_error(&error);
            if (!window) continue;
            const bool active = hasState(window, ATSPI_STATE_ACTIVE);
            const AXElement handle = active ? handleOf(window) : AXElement{};
            g_object_unref(window);
            if (active) return answer(handle);
        }
        return failed(AXError::noValue);
    }
    return failed(AXError::attributeUnsupported);
}

AXResult Impl::readParameterized(AtspiAccessible* object, std::string_view attribute, AXRange range) {
    AXError why = AXError::failure;
    auto state = textOf(object, Need::offsets, why);
    if (!state) return failed(why == AXError::attributeUnsupported ? AXError::parameterizedAttributeUnsupported : why);
    // A field whose role cannot be told is kept as a password field would be.
    const auto role = roleOf(object, why);
    if (!role || keptInHost(*role, attribute))
        return failed(AXError::noValue);  // Qt gives an empty text with a non-zero count: no range fits it
    if (range.location < 0 || range.length < 0 || range.location + range.length > state->offsets().utf16Length())
        return failed(AXError::illegalArgument);
    if (attribute == "AXBoundsForRange") {
        const auto bounds = boundsOf(object, *state, range);
        return bounds ? answer(*bounds) : failed(AXError::noValue);
    }
    auto substring = stringOf(*state, range, why);
    if (!substring && why == AXError::cannotComplete && state->copy) {
        // The host's text moved under the offsets without an event yet: read it whole, once.
        forgetText();
        state.reset();
        auto whole = textOf(object, Need::value, why);
        if (!whole) return failed(why);
        if (range.location + range.length > std::int64_t(whole->value->size())) return failed(AXError::illegalArgument);
        substring = stringOf(*whole, range, why);
        if (substring && attribute == "AXAttributedStringForRange")
            return attributedOf(object, *whole, std::move(*substring), range.location);
    }
    if (!substring) return failed(why);
    if (attribute == "AXStringForRange") return answer(std::move(*substring));
    return attributedOf(object, *state, std::move(*substring), range.location);
}

AXResult Impl::attributedOf(AtspiAccessible* object, const TextState& state, std::u16string substring,
                            std::int64_t at) {
    AXAttributedString attributed;
    if (auto run = fontRunOf(state, std::int64_t(substring.size()), at, textDpiOf(object)))
        attributed.fontRuns.push_back(*run);
    attributed.text = std::move(substring);
    return answer(std::move(attributed));
}

AXError Impl::writeAttribute(AtspiAccessible* object, std::string_view attribute, const AXValue& value) {
    // A write goes where the host's text is now, and what is read after it is the host's too.
    if (object == focused) checkCopyAtNextRead();
    AXError why = AXError::failure;
    auto state = textOf(object, Need::offsets, why);
    if (!state) return why;
    GError* error = nullptr;
    AXError result = AXError::attributeUnsupported;
    if (attribute == "AXSelectedTextRange") {
        if (const auto* range = std::get_if<AXRange>(&value)) {
            const auto start = state->offsets().toolkitOffset(range->location);
            const auto end = state->offsets().toolkitOffset(range->location + range->length);
            bool ok = atspi_text_set_caret_offset(state->text, int(start), &error);
            if (end > start && !error)
                ok = atspi_text_set_selection(state->text, 0, int(start), int(end), &error) ||
                     atspi_text_add_selection(state->text, int(start), int(end), &error);
            result = error ? errorOf(error) : ok ? AXError::success : AXError::failure;
        } else {
            result = AXError::illegalArgument;
        }
    } else if (attribute == "AXSelectedText" || attribute == "AXValue") {
        const auto* typed = std::get_if<std::u16string>(&value);
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
        if (!typed) {
            result = AXError::illegalArgument;
        } else if (!editable) {
            result = AXError::attributeUnsupported;
        } else if (attribute == "AXValue") {
            atspi_editable_text_set_text_contents(editable, text::fromUtf16(*typed).c_str(), &error);
            result = error ? errorOf(error) : AXError::success;
        } else if (const auto selection = selectionOf(*state, why)) {
            result = replaceRange(*state, editable, *selection, *typed);
        } else {
            result = AXError::cannotComplete;
        }
        if (editable) g_object_unref(editable);
    }
    if (object == focused) forgetAfterWrite();
    return result;
}

AXError Impl::replaceText(AtspiAccessible* object, AXRange range, const std::u16string& text) {
    AXError why = AXError::failure;
    const auto role = roleOf(object, why);
    if (!role) return why;
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return AXError::attributeUnsupported;
    // The range counts in the host's text as it is now, not as the copy last saw it.
    if (object == focused) checkCopyAtNextRead();
    auto state = textOf(object, Need::offsets, why);
    if (!state) return why;
    AXError result = AXError::attributeUnsupported;
    if (range.location < 0 || range.length < 0 || range.location + range.length > state->offsets().utf16Length()) {
        result = AXError::illegalArgument;
    } else if (AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object)) {
        result = replaceRange(*state, editable, range, text);
        g_object_unref(editable);
    }
    if (object == focused) forgetAfterWrite();
    return result;
}

// Replaces `range` (UTF-16) of the field by `typed` through its editable text, the caret after it.
AXError Impl::replaceRange(const TextState& state, AtspiEditableText* editable, AXRange range,
                           const std::u16string& typed) {
    GError* error = nullptr;
    const auto start = state.offsets().toolkitOffset(range.location);
    const auto end = state.offsets().toolkitOffset(range.location + range.length);
    AXError result = AXError::success;
    if (end > start) {
        atspi_editable_text_delete_text(editable, int(start), int(end), &error);
        result = errorOf(error);
    }
    // A delete the host was late to answer still reaches it, and what is sent after it comes after
    // it: the insertion follows, else the host would apply the delete alone and the text be lost.
    const bool sent = result == AXError::success || result == AXError::cannotComplete;
    if (sent && !typed.empty()) {
        const auto utf8 = text::fromUtf16(typed);
        atspi_editable_text_insert_text(editable, int(start), utf8.c_str(), int(insertLengthOf(typed, state.unit)),
                                        &error);
        if (const AXError inserted = errorOf(error); inserted != AXError::success) result = inserted;
    }
    // Qt moves the caret past the insertion, GTK leaves it: put it there on both.
    if (result == AXError::success || result == AXError::cannotComplete) {
        const auto after = toolkitOffsetOf(typed, std::int64_t(typed.size()), state.unit);
        atspi_text_set_caret_offset(state.text, int(start + after), &error);
        g_clear_error(&error);
    }
    return result;
}

}  // namespace murmurelle
