#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murmurelle {

// The error codes of accessibility calls. Hosts may answer with codes outside this list; they travel
// unchanged (as a cast value), so a caller can still name them "unknown(<code>)".
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,  // also the answer of a host that did not answer within the time limit
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,  // every call while the process is not trusted
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

// One node of some application's accessibility tree, or the system-wide node. A plain handle: the
// backend knows what it stands for; two handles of the same node compare equal. A handle whose node
// went away answers every call with `invalidUIElement`.
struct AXElement {
    std::uint64_t handle = 0;  // 0: no element

    bool isNull() const { return handle == 0; }
    bool operator==(const AXElement&) const = default;
};

// A stretch of an element's value in UTF-16 code units, as every range of this interface counts.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    bool operator==(const AXRange&) const = default;
};

// A host's own opaque position pair (web views use them for the selection). Only the host that gave
// it can read it back.
struct AXTextMarkerRange {
    std::vector<std::uint8_t> bytes;

    bool operator==(const AXTextMarkerRange&) const = default;
};

// One run of an attributed string: the characters of `range` (UTF-16 units, relative to the string)
// are drawn in that font. `fontName` is the name under which the font is looked up again.
struct AXFontRun {
    AXRange range;
    std::string fontName;
    double pointSize = 0;

    bool operator==(const AXFontRun&) const = default;
};

struct AXAttributedString {
    std::u16string text;
    std::vector<AXFontRun> fontRuns;

    bool operator==(const AXAttributedString&) const = default;
};

// Whatever a host answers that none of the other kinds holds (an array, a URL, an action list).
struct AXOtherValue {
    std::string typeName;

    bool operator==(const AXOtherValue&) const = default;
};

// An attribute's value. Strings stay in UTF-16 as hosts give them, lone surrogates included: converting
// is the caller's choice. Points, sizes and rectangles are in screen points, top-left origin.
using AXValue = std::variant<std::u16string, bool, std::int64_t, double, Point, Size, Rect, AXRange, AXElement,
                             AXTextMarkerRange, AXAttributedString, AXOtherValue>;

// A read's answer: with `success` a value is present; any other code leaves it empty. A read that
// succeeds with nothing to say answers `noValue`.
struct AXResult {
    AXError error = AXError::failure;
    std::optional<AXValue> value;

    bool ok() const { return error == AXError::success && value.has_value(); }
    // The value when it is of that kind, else nothing.
    template <class T>
    std::optional<T> as() const {
        if (!ok()) return std::nullopt;
        if (const T* v = std::get_if<T>(&*value)) return *v;
        return std::nullopt;
    }
};

// A text element's "AXValue", held by the backend and shared with the caller instead of copied out.
struct AXSharedText {
    AXError error = AXError::failure;
    std::shared_ptr<const std::u16string> text;  // set only with `success`
};

struct AXPidResult {
    AXError error = AXError::failure;
    ProcessId pid = 0;
};

// One process's change notifications. Destroying the observer removes every registration; on the
// main executor no callback runs after that.
class AXObserver {
public:
    virtual ~AXObserver() = default;
    // Asks for `notification` ("AXFocusedUIElementChanged", "AXValueChanged", "AXSelectedTextChanged")
    // of `element` and of the nodes under it.
    virtual AXError addNotification(const AXElement& element, std::string_view notification) = 0;
    virtual AXError removeNotification(const AXElement& element, std::string_view notification) = 0;
};

// Runs on the main executor: the element the change concerns (for a focus change, the newly focused
// one) and the notification's name.
using AXObserverCallback = std::function<void(const AXElement& element, const std::string& notification)>;

struct AXObserverResult {
    AXError error = AXError::failure;
    std::unique_ptr<AXObserver> observer;  // set only with `success`
};

// The accessibility service of the desktop: another application's elements, their attributes, writes
// to them, change notifications, and whether this process may use any of it.
//
// Every call is synchronous and answers after the host has answered, or after the time limit, whichever
// comes first: a read that outlasts the limit is a failed read (`cannotComplete`), so one hung host
// cannot hold its caller for longer than that. Calls may come from any thread (callers keep them on
// their own serial queue); observer callbacks are posted to the main executor the backend was built
// with. Without the permission every call answers `apiDisabled`.
class AccessibilityBackend {
public:
    virtual ~AccessibilityBackend() = default;

    // The node that answers "AXFocusedApplication".
    virtual AXElement systemWide() = 0;
    // The application node of a process; a handle is given even for a process that is not there (its
    // reads then fail), as elements are not checked when they are made.
    virtual AXElement application(ProcessId pid) = 0;
    virtual AXPidResult pid(const AXElement& element) = 0;

    virtual AXResult copyAttribute(const AXElement& element, std::string_view attribute) = 0;
    // "AXBoundsForRange", "AXStringForRange", "AXAttributedStringForRange" with an AXRange,
    // "AXBoundsForTextMarkerRange" with an AXTextMarkerRange.
    virtual AXResult copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                                const AXValue& parameter) = 0;
    // The "AXValue" of a text element. A backend that keeps the text it read answers the same string
    // (the same object) for as long as the host's text has not changed, so a caller holding the last one
    // tells an unchanged document without comparing it, and a long document is not copied at each read.
    // This default copies the attribute out once; a value that is not a string answers `noValue`.
    virtual AXSharedText copySharedTextValue(const AXElement& element) {
        AXResult result = copyAttribute(element, "AXValue");
        if (!result.ok()) return {result.error == AXError::success ? AXError::noValue : result.error, nullptr};
        auto* text = std::get_if<std::u16string>(&*result.value);
        if (!text) return {AXError::noValue, nullptr};
        return {AXError::success, std::make_shared<const std::u16string>(std::move(*text))};
    }
    // "AXSelectedText" of a text element (a string), "AXEnhancedUserInterface" and
    // "AXManualAccessibility" of an application (true).
    virtual AXError setAttribute(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;

    // Replaces (location, length) UTF-16 units of a text element's value with `text` through the host's
    // editable text, the caret after it. Success says only that the host took the call (some accept it
    // and change nothing): whoever needs the text there reads the value back. A host that edits no
    // text this way answers `attributeUnsupported`, as this default does.
    virtual AXError replaceText(const AXElement& element, AXRange range, const std::u16string& text) {
        (void)element;
        (void)range;
        (void)text;
        return AXError::attributeUnsupported;
    }

    // Runs `reads`, whose calls go to this backend, as one visit: a backend that serves its calls on a
    // thread of its own runs them all there in one crossing instead of one crossing each, which is most
    // of what a snapshot of an idle field costs. This default runs `reads` where it is.
    virtual void together(const std::function<void()>& reads) { reads(); }

    // An observer of one process, delivering to `callback` once notifications are added.
    virtual AXObserverResult createObserver(ProcessId pid, AXObserverCallback callback) = 0;

    // The longest any single call waits for a host; applies to every later call, on every thread.
    virtual void setMessagingTimeout(std::chrono::milliseconds limit) = 0;
    virtual std::chrono::milliseconds messagingTimeout() const = 0;

    // Whether this process may use the service. The prompting form may, when not trusted, ask the
    // user; it answers at once with the state as it stands, never after the user's choice.
    virtual bool isProcessTrusted() = 0;
    virtual bool isProcessTrustedWithPrompt(bool prompt) = 0;
};

}  // namespace murmurelle
