/*
 * Answers accessibility calls from a desktop held in memory, with the error codes a caller has to
 * handle. Reads and writes of attributes first pass through enter, which counts the call, checks
 * trust, waits out the app's delay and returns a scripted failure. The call then takes the state
 * mutex itself, looks up the element's owner and hands over to the read helper for its kind, or
 * edits the field and reports the change. The helpers and the state's methods ending in Locked run
 * with that mutex held. Observers share a record with the desktop that holds their callback and
 * registrations.
 */
#include "MurmurelleSimulatedDesktop/SimulatedServices.h"

#include "MurmurelleBase/Text.h"

#include <cstring>
#include <thread>

namespace murmurelle {
namespace {

using State = SimulatedDesktop::State;

AXResult answer(AXValue value) {
    return {AXError::success, std::move(value)};
}
AXResult failed(AXError error) {
    return {error, std::nullopt};
}
std::u16string u16(const std::string& text) {
    return text::toUtf16(text);
}

// A text marker range names a field and two offsets; only this desktop reads it back.
AXTextMarkerRange encodeMarkers(FieldId field, AXRange range) {
    // Stores the field, the start and the end, not the length: field 7 with location 4 and length
    // 3 becomes 7, 4, 7.
    AXTextMarkerRange markers;
    markers.bytes.resize(3 * sizeof(std::int64_t));
    const std::int64_t parts[3] = {std::int64_t(field), range.location, range.location + range.length};
    std::memcpy(markers.bytes.data(), parts, sizeof parts);
    return markers;
}

std::optional<std::pair<FieldId, AXRange>> decodeMarkers(const AXTextMarkerRange& markers) {
    // Markers of another size were not made by encodeMarkers; this check also keeps the copy below
    // within the buffer.
    if (markers.bytes.size() != 3 * sizeof(std::int64_t)) return std::nullopt;
    std::int64_t parts[3];
    std::memcpy(parts, markers.bytes.data(), sizeof parts);
    // An end before the start would give a negative length. The offsets are not compared with the
    // text here; readFieldRange does that.
    if (parts[2] < parts[1]) return std::nullopt;
    return std::pair{FieldId(parts[0]), AXRange{parts[1], parts[2] - parts[1]}};
}

// The caller's end of an observer. It holds the desktop weakly, so an observer that outlives the
// desktop gets an error rather than keeping it alive. Destroying it clears the alive flag in the
// shared record and doesn't take the record out of the desktop's list.
class SimulatedObserver final : public AXObserver {
public:
    SimulatedObserver(std::weak_ptr<State> state, std::shared_ptr<SimulatedObserverShared> shared)
        : state_(std::move(state)), shared_(std::move(shared)) {}
    ~SimulatedObserver() override { shared_->alive = false; }

    AXError addNotification(const AXElement& element, std::string_view notification) override {
        // Taken before the mutex and released after it, since locals go in reverse order: the
        // strong reference keeps the mutex in existence while it is locked.
        auto state = state_.lock();
        if (!state) return AXError::invalidUIElementObserver;
        std::lock_guard lock(state->mutex);
        if (!state->accessibilityTrusted) return AXError::apiDisabled;
        const auto* app = state->appLocked(shared_->pid);
        if (!app) return AXError::invalidUIElementObserver;
        // A failure scripted for the app comes before any look at the element or the
        // notification's name.
        if (app->observerFailure) return *app->observerFailure;
        // An observer serves one process, so an element of another app is refused even if it
        // exists.
        if (state->ownerOfLocked(element) != shared_->pid) return AXError::invalidUIElement;
        if (notification != "AXFocusedUIElementChanged" && notification != "AXValueChanged" &&
            notification != "AXSelectedTextChanged")
            return AXError::notificationUnsupported;
        // The key is the element's handle with the name, so one element can have several
        // notifications, each registered once.
        if (!shared_->registrations.emplace(element.handle, std::string(notification)).second)
            return AXError::notificationAlreadyRegistered;
        return AXError::success;
    }

    // Asks neither for trust nor for a running app, so a registration can still be withdrawn after
    // either is gone.
    AXError removeNotification(const AXElement& element, std::string_view notification) override {
        auto state = state_.lock();
        if (!state) return AXError::invalidUIElementObserver;
        std::lock_guard lock(state->mutex);
        if (shared_->registrations.erase({element.handle, std::string(notification)}) == 0)
            return AXError::notificationNotRegistered;
        return AXError::success;
    }

private:
    std::weak_ptr<State> state_;
    std::shared_ptr<SimulatedObserverShared> shared_;
};

AXResult readSystemWide(State& state, std::string_view attribute) {
    if (attribute == "AXRole") return answer(u16("AXSystemWide"));
    // The scripted failure is for this attribute alone: AXFocusedUIElement below still answers
    // while it is set.
    if (attribute == "AXFocusedApplication") {
        if (state.focusedApplicationFailure) return failed(*state.focusedApplicationFailure);
        if (!state.activePid) return failed(AXError::noValue);
        return answer(makeElement(ElementKind::application, std::uint64_t(*state.activePid)));
    }
    if (attribute == "AXFocusedUIElement") {
        if (!state.activePid) return failed(AXError::noValue);
        return answer(state.focusedElementOfLocked(*state.activePid));
    }
    return failed(AXError::attributeUnsupported);
}

// Two kinds of refusal are kept apart: noValue for an attribute the app has but which is empty
// now, such as the focused field when none is, and attributeUnsupported for a name it doesn't
// know.
AXResult readApplication(State& state, const SimulatedApp& app, std::string_view attribute) {
    if (attribute == "AXRole") return answer(u16("AXApplication"));
    if (attribute == "AXTitle") return answer(u16(app.name));
    if (attribute == "AXFocusedUIElement") {
        const auto field = state.focusedFieldOfLocked(app.pid);
        if (!field) return failed(AXError::noValue);
        return answer(makeElement(ElementKind::field, *field));
    }
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
        const auto window = state.frontWindowOfLocked(app.pid);
        if (!window) return failed(AXError::noValue);
        return answer(makeElement(ElementKind::window, *window));
    }
    if (attribute == "AXEnhancedUserInterface" || attribute == "AXManualAccessibility") {
        // The switches have no value until setAttribute has written one, so a read before that
        // gives noValue rather than false.
        const auto it = app.writtenSwitches.find(attribute);
        if (it == app.writtenSwitches.end()) return failed(AXError::noValue);
        return answer(it->second);
    }
    return failed(AXError::attributeUnsupported);
}

AXResult readWindow(const SimulatedWindow& window, std::string_view attribute) {
    if (attribute == "AXRole") return answer(u16("AXWindow"));
    if (attribute == "AXTitle") return answer(u16(window.title));
    if (attribute == "AXPosition") return answer(window.frame.origin());
    if (attribute == "AXSize") return answer(window.frame.size());
    return failed(AXError::attributeUnsupported);
}

// A secure field withholds its text, whole or selected, but still tells its length, selection and
// frame.
AXResult readField(State& state, const SimulatedApp& app, const SimulatedField& field, std::string_view attribute) {
    const auto& spec = field.spec;
    const auto& text = field.text;
    const Rect frame = state.screenFrameOfLocked(field);
    if (attribute == "AXRole") return answer(u16(spec.role));
    if (attribute == "AXSubrole") return spec.subrole ? answer(u16(*spec.subrole)) : failed(AXError::noValue);
    if (attribute == "AXValue") return spec.secure ? failed(AXError::noValue) : answer(text.value());
    // Lengths and offsets count UTF-16 units, so a character outside the basic plane, such as most
    // emoji, counts as 2.
    if (attribute == "AXNumberOfCharacters") return answer(std::int64_t(text.value().size()));
    if (attribute == "AXSelectedTextRange") return answer(text.selection());
    if (attribute == "AXSelectedText") {
        if (spec.secure) return failed(AXError::noValue);
        const auto selection = text.selection();
        // A selection at 2 of length 3 in "abcdef" gives "cde"; a bare caret has length 0 and
        // gives an empty string, which is still a success.
        return answer(text.value().substr(std::size_t(selection.location), std::size_t(selection.length)));
    }
    if (attribute == "AXSelectedTextMarkerRange") {
        if (!app.givesTextMarkers) return failed(AXError::attributeUnsupported);
        return answer(encodeMarkers(field.id, text.selection()));
    }
    if (attribute == "AXPosition") return answer(frame.origin());
    if (attribute == "AXSize") return answer(frame.size());
    if (attribute == "AXPlaceholderValue")
        return spec.placeholder ? answer(u16(*spec.placeholder)) : failed(AXError::noValue);
    if (attribute == "AXHelp") return spec.help ? answer(u16(*spec.help)) : failed(AXError::noValue);
    if (attribute == "AXWindow") return answer(makeElement(ElementKind::window, field.window));
    if (attribute == "AXFocused") {
        // True only when the app is active as well: the field that has the focus inside a
        // background app answers false.
        return answer(state.activePid == app.pid && state.focusedFieldOfLocked(app.pid) == field.id);
    }
    return failed(AXError::attributeUnsupported);
}

// Serves ranges given directly and ranges decoded from text markers, so both get the same bounds
// check. Called with the mutex held and a range in UTF-16 units.
AXResult readFieldRange(State& state, const SimulatedField& field, std::string_view attribute, AXRange range) {
    const auto& value = field.text.value();
    // An empty range at the very end is allowed, as a caret there needs it: in a text of 5,
    // location 5 with length 0 passes and location 4 with length 2 doesn't. The check also keeps
    // substr below from throwing on a start past the end.
    if (range.location < 0 || range.length < 0 || range.location + range.length > std::int64_t(value.size()))
        return failed(AXError::illegalArgument);
    // Handled before the secure check, so a secure field still tells where its caret is while its
    // text stays withheld.
    if (attribute == "AXBoundsForRange" || attribute == "AXBoundsForTextMarkerRange") {
        const auto bounds = field.text.boundsForRange(range, state.screenFrameOfLocked(field), field.spec.font);
        return bounds ? answer(*bounds) : failed(AXError::noValue);
    }
    if (field.spec.secure) return failed(AXError::noValue);
    auto substring = value.substr(std::size_t(range.location), std::size_t(range.length));
    if (attribute == "AXStringForRange") return answer(std::move(substring));
    if (attribute == "AXAttributedStringForRange") {
        AXAttributedString attributed;
        // One run covers the whole answer, as a field has a single font. It counts from the start
        // of the substring, not of the field, and its length must be read before the substring is
        // moved away below.
        attributed.fontRuns.push_back(
            {{0, std::int64_t(substring.size())}, field.spec.font.familyName, field.spec.font.pointSize});
        attributed.text = std::move(substring);
        return answer(std::move(attributed));
    }
    return failed(AXError::parameterizedAttributeUnsupported);
}

}  // namespace

AXElement SimulatedAccessibility::systemWide() {
    return makeElement(ElementKind::systemWide, 0);
}

AXElement SimulatedAccessibility::application(ProcessId pid) {
    // The cast through 32 bits keeps a negative pid from filling the upper half of the id: -1
    // becomes 4294967295. Whether such an app runs isn't asked here; the calls that use the
    // element find out.
    return makeElement(ElementKind::application, std::uint64_t(std::uint32_t(pid)));
}

// Doesn't pass through enter, so it is not counted or delayed and works without trust. The
// system-wide element belongs to no process and is refused before the lookup.
AXPidResult SimulatedAccessibility::pid(const AXElement& element) {
    std::lock_guard lock(state_->mutex);
    if (kindOf(element) == ElementKind::systemWide) return {AXError::illegalArgument, 0};
    const auto owner = state_->ownerOfLocked(element);
    if (!owner) return {AXError::invalidUIElement, 0};
    return {AXError::success, *owner};
}

// The common gate of reads and writes: nothing returned means the call may go on. It works in two
// locked parts with the wait between them, and it holds no lock when it returns, so the caller
// must lock and look up the owner again.
std::optional<AXError> SimulatedAccessibility::enter(const AXElement& element, std::string_view attribute) {
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(state_->mutex);
        // Counted before any check, so calls that are then refused or time out are in the count
        // too.
        ++state_->accessCounts[std::string(attribute)];
        if (!state_->accessibilityTrusted) return AXError::apiDisabled;
        // The system-wide element has no app behind it, so neither a delay nor a scripted failure
        // applies.
        if (kindOf(element) == ElementKind::systemWide) return std::nullopt;
        const auto owner = state_->ownerOfLocked(element);
        if (!owner) return AXError::invalidUIElement;
        // Copied out because the app's record may not be used once the lock is released.
        delay = state_->appLocked(*owner)->delay;
    }
    // Waits without the mutex, so other threads can read and change the desktop meanwhile. With a
    // delay of 300 ms and a limit of 100 the caller waits 100 and gets cannotComplete; a delay
    // equal to the limit still succeeds.
    if (delay.count() > 0) {
        // The caller waits as long as the host takes, but never past the limit: then the read fails.
        const std::chrono::milliseconds limit(state_->messagingTimeoutMillis.load());
        std::this_thread::sleep_for(std::min(delay, limit));
        if (delay > limit) return AXError::cannotComplete;
    }
    std::lock_guard lock(state_->mutex);
    // Looked up again because the element may have vanished during the wait.
    const auto owner = state_->ownerOfLocked(element);
    if (!owner) return AXError::invalidUIElement;
    const auto& failures = state_->appLocked(*owner)->failures;
    // Checked after the wait, so a scripted failure takes as long as an answer from the same app
    // would.
    if (const auto it = failures.find(attribute); it != failures.end()) return it->second;
    return std::nullopt;
}

AXResult SimulatedAccessibility::copyAttribute(const AXElement& element, std::string_view attribute) {
    if (const auto error = enter(element, attribute)) return failed(*error);
    std::lock_guard lock(state_->mutex);
    auto& state = *state_;
    if (kindOf(element) == ElementKind::systemWide) return readSystemWide(state, attribute);
    const auto owner = state.ownerOfLocked(element);
    // The mutex was free between enter and here, so the owner found there may be gone.
    if (!owner) return failed(AXError::invalidUIElement);
    const auto& app = *state.appLocked(*owner);
    // A scripted answer replaces the real one for any element of the app, whatever its kind. A
    // failure scripted for the same attribute wins, since enter has already returned it.
    if (const auto it = app.scripted.find(attribute); it != app.scripted.end()) return answer(it->second);
    switch (kindOf(element)) {
        case ElementKind::application: return readApplication(state, app, attribute);
        case ElementKind::window: return readWindow(*state.windowLocked(idOf(element)), attribute);
        case ElementKind::field: return readField(state, app, *state.fieldLocked(idOf(element)), attribute);
        default: return failed(AXError::invalidUIElement);
    }
}

AXResult SimulatedAccessibility::copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                                            const AXValue& parameter) {
    if (const auto error = enter(element, attribute)) return failed(*error);
    std::lock_guard lock(state_->mutex);
    auto& state = *state_;
    const auto owner = state.ownerOfLocked(element);
    // An element without an owner gives illegalArgument here, where copyAttribute gives
    // invalidUIElement.
    if (!owner) return failed(AXError::illegalArgument);
    const auto& app = *state.appLocked(*owner);
    // Comes before the checks on kind and parameter, so a scripted answer is given for windows too
    // and with any parameter.
    if (const auto it = app.scripted.find(attribute); it != app.scripted.end()) return answer(it->second);
    if (kindOf(element) != ElementKind::field) return failed(AXError::parameterizedAttributeUnsupported);
    const auto& field = *state.fieldLocked(idOf(element));

    if (attribute == "AXBoundsForTextMarkerRange") {
        if (!app.givesTextMarkers) return failed(AXError::parameterizedAttributeUnsupported);
        const auto* markers = std::get_if<AXTextMarkerRange>(&parameter);
        const auto decoded = markers ? decodeMarkers(*markers) : std::nullopt;
        // Markers carry the field they were made for, and a range taken from one field is refused
        // by another even where its offsets would fit.
        if (!decoded || decoded->first != field.id) return failed(AXError::illegalArgument);
        return readFieldRange(state, field, attribute, decoded->second);
    }
    // The name is judged before the parameter: an unknown attribute is reported as unsupported
    // even when its parameter has the wrong type too.
    if (attribute != "AXBoundsForRange" && attribute != "AXStringForRange" && attribute != "AXAttributedStringForRange")
        return failed(AXError::parameterizedAttributeUnsupported);
    const auto* range = std::get_if<AXRange>(&parameter);
    if (!range) return failed(AXError::illegalArgument);
    return readFieldRange(state, field, attribute, *range);
}

// Writes a switch of an application or the text of a field; windows take nothing. A value of the
// wrong type gives illegalArgument before anything changes. Field writes that get to the end share
// one notification step.
AXError SimulatedAccessibility::setAttribute(const AXElement& element, std::string_view attribute,
                                             const AXValue& value) {
    if (const auto error = enter(element, attribute)) return *error;
    std::lock_guard lock(state_->mutex);
    auto& state = *state_;
    const auto owner = state.ownerOfLocked(element);
    if (!owner) return AXError::illegalArgument;
    auto& app = *state.appLocked(*owner);

    if (kindOf(element) == ElementKind::application) {
        if (attribute != "AXEnhancedUserInterface" && attribute != "AXManualAccessibility")
            return AXError::attributeUnsupported;
        const auto* flag = std::get_if<bool>(&value);
        if (!flag) return AXError::illegalArgument;
        // Kept as written, for readApplication to give back; the write has no other effect here.
        app.writtenSwitches[std::string(attribute)] = *flag;
        return AXError::success;
    }
    if (kindOf(element) != ElementKind::field) return AXError::attributeUnsupported;
    auto& field = *state.fieldLocked(idOf(element));
    auto& text = field.text;
    // Copies, not references: the text is edited in place below, and the notification needs the
    // state before the edit to compare with.
    const auto valueBefore = text.value();
    const auto selectionBefore = text.selection();

    if (attribute == "AXSelectedText") {
        const auto* typed = std::get_if<std::u16string>(&value);
        if (!typed) return AXError::illegalArgument;
        if (app.selectedTextWrites == SelectedTextWrites::refuse) return AXError::attributeUnsupported;
        // When the app neither refuses nor applies, the write changes nothing and still returns
        // success, so a caller learns the truth only by reading the text back.
        if (app.selectedTextWrites == SelectedTextWrites::apply) text.insert(*typed);
    } else if (attribute == "AXSelectedTextRange") {
        const auto* range = std::get_if<AXRange>(&value);
        if (!range) return AXError::illegalArgument;
        text.select(*range);
    } else if (attribute == "AXValue") {
        const auto* whole = std::get_if<std::u16string>(&value);
        if (!whole) return AXError::illegalArgument;
        text.setValue(*whole);
    } else {
        return AXError::attributeUnsupported;
    }
    // Tells value and selection changes apart. Writing the value a field already has passes false
    // for the value, and a moved caret alone passes true only for the selection.
    state.notifyEditLocked(field, text.value() != valueBefore, !(text.selection() == selectionBefore));
    return AXError::success;
}

// Replaces a given range in one call, where attribute writes would need a selection first and then
// a text. The edit follows the same app setting as AXSelectedText.
AXError SimulatedAccessibility::replaceText(const AXElement& element, AXRange range, const std::u16string& text) {
    // Counted under the name of the write it is, beside "AXSelectedText".
    if (const auto error = enter(element, "AXReplaceText")) return *error;
    std::lock_guard lock(state_->mutex);
    auto& state = *state_;
    const auto owner = state.ownerOfLocked(element);
    if (!owner || kindOf(element) != ElementKind::field) return AXError::illegalArgument;
    auto& app = *state.appLocked(*owner);
    auto& field = *state.fieldLocked(idOf(element));
    if (field.spec.secure) return AXError::attributeUnsupported;
    // One host, one editable text: it takes, ignores or refuses this write as it does a selected text.
    if (app.selectedTextWrites == SelectedTextWrites::refuse) return AXError::attributeUnsupported;
    auto& model = field.text;
    const auto size = static_cast<std::int64_t>(model.value().size());
    // Checked before the app's setting to ignore writes, so a bad range fails even there. In a
    // text of 11, location 6 with length 5 reaches the end and passes; length 6 fails.
    if (range.location < 0 || range.length < 0 || range.location + range.length > size) return AXError::illegalArgument;
    if (app.selectedTextWrites == SelectedTextWrites::acceptWithoutChange) return AXError::success;
    const auto valueBefore = model.value();
    // Read before select, which moves the selection; otherwise the comparison below would start
    // from the range just set.
    const auto selectionBefore = model.selection();
    // insert works at the selection, so the range has to be selected first. Both steps are
    // reported as one edit.
    model.select(range);
    model.insert(text);
    state.notifyEditLocked(field, model.value() != valueBefore, !(model.selection() == selectionBefore));
    return AXError::success;
}

// Makes an observer with no registrations yet: the callback has nothing to report until
// addNotification is called. A missing app and an empty callback are both refused as
// illegalArgument.
AXObserverResult SimulatedAccessibility::createObserver(ProcessId pid, AXObserverCallback callback) {
    std::lock_guard lock(state_->mutex);
    if (!state_->accessibilityTrusted) return {AXError::apiDisabled, nullptr};
    const auto* app = state_->appLocked(pid);
    if (!app || !callback) return {AXError::illegalArgument, nullptr};
    if (app->observerFailure) return {*app->observerFailure, nullptr};
    auto shared = std::make_shared<SimulatedObserverShared>();
    shared->pid = pid;
    shared->callback = std::move(callback);
    // Listed before the record is moved into the observer below, so the desktop and the observer
    // refer to the same one. The observer takes the state as a weak pointer, which avoids a cycle
    // of ownership.
    state_->observers.push_back(shared);
    return {AXError::success, std::make_unique<SimulatedObserver>(state_, std::move(shared))};
}

void SimulatedAccessibility::setMessagingTimeout(std::chrono::milliseconds limit) {
    // A negative limit becomes 0, with which a call to an app that has any delay fails. The value
    // is atomic, so it is set without the mutex; enter reads it once per wait, and a wait already
    // begun keeps its old limit.
    state_->messagingTimeoutMillis = std::max<std::int64_t>(limit.count(), 0);
}

std::chrono::milliseconds SimulatedAccessibility::messagingTimeout() const {
    return std::chrono::milliseconds(state_->messagingTimeoutMillis.load());
}

bool SimulatedAccessibility::isProcessTrusted() {
    std::lock_guard lock(state_->mutex);
    return state_->accessibilityTrusted;
}

bool SimulatedAccessibility::isProcessTrustedWithPrompt(bool prompt) {
    std::lock_guard lock(state_->mutex);
    // Counts a prompt only when one would appear, that is when asked for and not yet trusted.
    // Prompting doesn't grant trust: the answer is the state as it stands.
    if (prompt && !state_->accessibilityTrusted) ++state_->trustPrompts;
    return state_->accessibilityTrusted;
}

}  // namespace murmurelle
