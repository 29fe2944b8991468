/*
 * Reads attributes of a host's accessibility elements through the backend, turning each failure
 * and each value of an unexpected type into an absent answer. The general readers test the shared
 * timeout flag, call the backend and pass its error to note; the typed ones build on them and pick
 * one alternative out of the AXValue. Nothing here resets the flag, so a reader that has met a
 * timeout stays silent and a new operation needs a new reader.
 */
#include "MurmurelleAX/HostReader.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

// Only cannotComplete sets the flag: after any other error the host has still answered, so later
// reads go out. The error is returned unchanged, to be tested in the same expression.
AXError HostReader::note(AXError error) {
    if (error == AXError::cannotComplete) timedOut_ = true;
    return error;
}

AXResult HostReader::copyAttrResult(const AXElement& element, std::string_view attribute) {
    // Gives the same code as a real timeout, so a caller that reports errors needs no separate
    // case for a read that was never sent.
    if (timedOut_) return {AXError::cannotComplete, std::nullopt};
    AXResult result = accessibility_.copyAttribute(element, attribute);
    note(result.error);
    return result;
}

std::optional<AXValue> HostReader::copyAttr(const AXElement& element, std::string_view attribute) {
    AXResult result = copyAttrResult(element, attribute);
    if (!result.ok()) return std::nullopt;
    return std::move(result.value);
}

std::optional<std::u16string> HostReader::copyUtf16Attr(const AXElement& element, std::string_view attribute) {
    auto value = copyAttr(element, attribute);
    if (!value) return std::nullopt;
    // A field's whole value can be a long document: moved out, not copied.
    if (auto* text = std::get_if<std::u16string>(&*value)) return std::move(*text);
    return std::nullopt;
}

std::shared_ptr<const std::u16string> HostReader::copySharedTextValue(const AXElement& element) {
    if (timedOut_) return nullptr;
    AXSharedText result = accessibility_.copySharedTextValue(element);
    if (note(result.error) != AXError::success) return nullptr;
    return std::move(result.text);
}

std::optional<std::string> HostReader::copyStringAttr(const AXElement& element, std::string_view attribute) {
    const auto text = copyUtf16Attr(element, attribute);
    if (!text) return std::nullopt;
    return text::fromUtf16(*text);
}

std::optional<AXElement> HostReader::copyElementAttr(const AXElement& element, std::string_view attribute) {
    const auto value = copyAttr(element, attribute);
    if (!value) return std::nullopt;
    const auto* found = std::get_if<AXElement>(&*value);
    // A null element counts as absent, so a caller that gets an element need not test isNull
    // itself.
    if (!found || found->isNull()) return std::nullopt;
    return *found;
}

std::optional<AXValue> HostReader::copyParameterized(const AXElement& element, std::string_view attribute,
                                                     const AXValue& parameter) {
    if (timedOut_) return std::nullopt;
    AXResult result = accessibility_.copyParameterizedAttribute(element, attribute, parameter);
    note(result.error);
    if (!result.ok()) return std::nullopt;
    return std::move(result.value);
}

std::optional<Rect> HostReader::boundsForRange(const AXElement& element, std::int64_t location, std::int64_t length) {
    const auto value = copyParameterized(element, "AXBoundsForRange", AXRange{location, length});
    if (!value) return std::nullopt;
    if (const auto* rect = std::get_if<Rect>(&*value)) return *rect;
    return std::nullopt;
}

std::optional<std::string> HostReader::stringForRange(const AXElement& element, std::int64_t location,
                                                      std::int64_t length) {
    // A range without characters is refused before the backend is asked, and an empty answer below
    // counts as none too.
    if (length < 1) return std::nullopt;
    const auto value = copyParameterized(element, "AXStringForRange", AXRange{location, length});
    if (!value) return std::nullopt;
    const auto* text = std::get_if<std::u16string>(&*value);
    if (!text || text->empty()) return std::nullopt;
    return text::fromUtf16(*text);
}

}  // namespace murmurelle
