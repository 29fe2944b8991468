#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/Accessibility.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The reads of one operation on the focused host. Once a read has run out of time the host is taken
// for hung and every later read of the operation fails at once: one call's time limit is the most a
// hung host can cost the caller, instead of one limit per attribute.
class HostReader {
public:
    explicit HostReader(AccessibilityBackend& accessibility) : accessibility_(accessibility) {}

    AccessibilityBackend& backend() { return accessibility_; }
    bool hostTimedOut() const { return timedOut_; }

    // The attribute's value; absent on any error.
    std::optional<AXValue> copyAttr(const AXElement& element, std::string_view attribute);
    // The read with its error code, for the reports that name it.
    AXResult copyAttrResult(const AXElement& element, std::string_view attribute);
    std::optional<std::string> copyStringAttr(const AXElement& element, std::string_view attribute);
    std::optional<std::u16string> copyUtf16Attr(const AXElement& element, std::string_view attribute);
    // The element's "AXValue" as the backend shares it; nothing on any error.
    std::shared_ptr<const std::u16string> copySharedTextValue(const AXElement& element);
    std::optional<AXElement> copyElementAttr(const AXElement& element, std::string_view attribute);
    std::optional<AXValue> copyParameterized(const AXElement& element, std::string_view attribute,
                                             const AXValue& parameter);

    std::optional<Rect> boundsForRange(const AXElement& element, std::int64_t location, std::int64_t length);
    std::optional<std::string> stringForRange(const AXElement& element, std::int64_t location, std::int64_t length);

private:
    // A host that timed out once is not asked again by this reader.
    AXError note(AXError error);

    AccessibilityBackend& accessibility_;
    bool timedOut_ = false;
};

}  // namespace murmurelle
