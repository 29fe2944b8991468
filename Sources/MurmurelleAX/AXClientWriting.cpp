#include "MurmurelleAX/AXClientSession.h"
#include "MurmurelleAX/HostReader.h"
#include "MurmurelleAX/KeyStringChunks.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

constexpr auto selectedTextSettle = 50ms;
constexpr auto beforeFirstBackspace = 5ms;
constexpr auto afterLastBackspace = 5ms;
constexpr auto betweenTrailingBackspaces = 2ms;
constexpr auto betweenCommitBackspaces = 1500us;
// Typed text reaches the host after a trip through the display server: the field is read again until
// it shows, for this long at most.
constexpr auto typedReadBackStep = 10ms;
constexpr auto typedReadBackLimit = 400ms;
// The user's key was swallowed by a grab of the whole keyboard, which the host saw as the keyboard
// leaving it and coming back: keys typed sooner than this after it are dropped by some hosts (a web
// browser lost the first two characters of the word in half the accepts; none was lost once 50 ms
// had passed).
constexpr auto keyboardBackAfterGrab = 80ms;
// Key code of the events that carry text: the text, not the key, is what the host types.
constexpr std::int64_t textKeyCode = 0;
// A host busy for a moment (a loaded machine, a long redraw) lets a read run out of time, which tells
// nothing about its field: what a write checks or reads back is asked again this often, this far
// apart, before the write gives up. A hung host costs a check about half a second.
constexpr int lateHostAttempts = 4;
constexpr auto lateHostRetryStep = 50ms;

void post(SyntheticKeyboard& keyboard, const std::vector<SyntheticKeyEvent>& events) {
    for (const auto& event : events) keyboard.post(event);
}

}  // namespace

bool AXClient::isPlausibleWordRect(const Rect& r) {
    return r.width >= 2 && r.height >= 2 && std::isfinite(r.x) && std::isfinite(r.y) && r.width < 4000 &&
           r.height < 400;
}

std::optional<std::vector<SyntheticKeyEvent>> AXClient::Session::makeTextEvents(KeyEventSource source,
                                                                                const std::string& text) {
    std::vector<SyntheticKeyEvent> events;
    for (std::u16string& chunk : keyStringChunks(text)) {
        for (const bool down : {true, false}) {
            auto event = keyboard_.makeKeyEvent(source, textKeyCode, down);
            if (!event) return std::nullopt;
            // Modifiers the user still holds (the accept-all binding's) would turn the text into a
            // shortcut of the host.
            event->event.flags = 0;
            event->event.text = chunk;
            events.push_back(std::move(*event));
        }
    }
    return events;
}

std::optional<std::vector<SyntheticKeyEvent>> AXClient::Session::makeBackspaces(KeyEventSource source,
                                                                                std::int64_t count) {
    std::vector<SyntheticKeyEvent> events;
    for (std::int64_t i = 0; i < count; ++i) {
        for (const bool down : {true, false}) {
            auto event = keyboard_.makeKeyEvent(source, keycode::backspace, down);
            if (!event) return std::nullopt;
            event->event.flags = 0;  // with a modifier held, a Backspace deletes a word or a line
            events.push_back(std::move(*event));
        }
    }
    return events;
}

bool AXClient::Session::injectViaKeyEvents(const std::string& text) {
    const auto events = makeTextEvents(KeyEventSource::hidSystemState, text);
    if (!events) return false;
    post(keyboard_, *events);
    return true;
}

void AXClient::inject(std::string text, Executor& caller, Reply<bool> done) {
    session_.postAndReply(
        caller, [text = std::move(text)](Session& session) { return session.injectOnQueue(text); }, std::move(done));
}

bool AXClient::Session::injectOnQueue(const std::string& text) {
    HostReader reader(accessibility_);
    const auto app = focusedAppElement(reader);
    if (!app) return false;
    const auto element = reader.copyElementAttr(*app, "AXFocusedUIElement");
    if (!element) return injectViaKeyEvents(text);
    if (reader.copyStringAttr(*element, "AXSubrole") == "AXSecureTextField") return false;

    const std::u16string before = reader.copyUtf16Attr(*element, "AXValue").value_or(u"");
    if (accessibility_.setAttribute(*element, "AXSelectedText", text::toUtf16(text)) == AXError::success) {
        sleeper_.sleepFor(selectedTextSettle);
        // Some hosts accept the write and change nothing: only a changed value counts.
        if (reader.copyUtf16Attr(*element, "AXValue").value_or(u"") != before) return true;
    }
    return injectViaKeyEvents(text);
}

bool AXClient::Session::stillFocused(const HostFieldTarget& target, std::int64_t deleteChars) {
    for (int attempt = 1;; ++attempt) {
        HostReader reader(accessibility_);
        if (fieldStillTargeted(reader, target, deleteChars)) return true;
        if (!reader.hostTimedOut() || attempt == lateHostAttempts) return false;
        sleeper_.sleepFor(lateHostRetryStep);
    }
}

std::optional<std::u16string> AXClient::Session::valueOnLateHost(const AXElement& element) {
    for (int attempt = 1;; ++attempt) {
        AXResult read = accessibility_.copyAttribute(element, "AXValue");
        if (read.error != AXError::cannotComplete || attempt == lateHostAttempts) return read.as<std::u16string>();
        sleeper_.sleepFor(lateHostRetryStep);
    }
}

bool AXClient::Session::fieldStillTargeted(HostReader& reader, const HostFieldTarget& target,
                                           std::int64_t deleteChars) {
    const auto app = focusedAppElement(reader);
    if (!app) return false;
    const AXPidResult pid = accessibility_.pid(*app);
    if (pid.error != AXError::success || pid.pid != target.pid) return false;
    const auto element = reader.copyElementAttr(*app, "AXFocusedUIElement");
    if (!element || !(*element == target.element)) return false;
    if (reader.copyStringAttr(*element, "AXSubrole") == "AXSecureTextField") return false;
    const auto value = reader.copyUtf16Attr(*element, "AXValue");
    const auto selection = reader.copyAttr(*element, "AXSelectedTextRange");
    const auto* range = selection ? std::get_if<AXRange>(&*selection) : nullptr;
    if (!value || !range || range->location < 0) return false;
    // Some hosts report the caret past the end of their text: it stands at the end, as the pass reads it.
    const auto caret = std::min(static_cast<std::size_t>(range->location), value->size());
    const std::string before = text::fromUtf16(std::u16string_view(*value).substr(0, caret));
    const auto replaced = text::graphemeSuffix(target.textBeforeCaret, static_cast<std::size_t>(deleteChars));
    return text::hasCanonicalSuffix(before, replaced);
}

bool AXClient::Session::backspaceAndInject(std::int64_t count, const std::string& text, KeyEventSource source,
                                           std::chrono::nanoseconds between) {
    auto backspaces = makeBackspaces(source, count);
    auto typed = makeTextEvents(source, text);
    if (!backspaces || !typed) return false;
    sleeper_.sleepFor(beforeFirstBackspace);
    for (std::size_t i = 0; i + 1 < backspaces->size(); i += 2) {
        keyboard_.post((*backspaces)[i]);
        keyboard_.post((*backspaces)[i + 1]);
        sleeper_.sleepFor(between);
    }
    sleeper_.sleepFor(afterLastBackspace);
    post(keyboard_, *typed);
    return true;
}

void AXClient::replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, Executor& caller,
                               Reply<bool> done) {
    session_.postAndReply(
        caller,
        [deleteChars, text = std::move(text), target = std::move(target)](Session& session) {
            return session.replaceTrailingOnQueue(deleteChars, text, target);
        },
        std::move(done));
}

bool AXClient::Session::replaceTrailingOnQueue(std::int64_t deleteChars, const std::string& text,
                                               const HostFieldTarget& target) {
    // Also with nothing to delete: the focus may have moved to another application since the caller
    // read the field, and the text would land there.
    if (!stillFocused(target, std::max<std::int64_t>(deleteChars, 0))) {
        Log::warn(LogModule::ax, "replace_trailing_field_changed");
        return false;
    }
    if (deleteChars <= 0) return insertAtCaretOnQueue(text, target) == WriteOutcome::written;
    return backspaceAndInject(deleteChars, text, KeyEventSource::hidSystemState, betweenTrailingBackspaces);
}

void AXClient::insertAtCaret(std::string text, HostFieldTarget target, Executor& caller, Reply<WriteOutcome> done) {
    session_.postAndReply(
        caller,
        [text = std::move(text), target = std::move(target)](Session& session) {
            return session.insertAtCaretOnQueue(text, target);
        },
        std::move(done));
}

WriteOutcome AXClient::Session::insertAtCaretOnQueue(const std::string& text, const HostFieldTarget& target) {
    // The focus may have moved to another application since the caller read the field, and the text
    // would land there.
    if (!stillFocused(target, 0)) {
        Log::warn(LogModule::ax, "insert_field_changed");
        return WriteOutcome::fieldChanged;
    }
    HostReader reader(accessibility_);
    // Written into the field itself, never into whichever has the focus by now.
    const AXElement& element = target.element;
    const auto valueNow = [&] { return reader.copyUtf16Attr(element, "AXValue"); };
    const std::optional<std::u16string> before = valueNow();
    // A read the host did not answer (it is busy taking the text) tells nothing: only a value read
    // that differs counts.
    const auto changed = [&] {
        const auto now = valueNow();
        return now && now != before;
    };
    if (accessibility_.setAttribute(element, "AXSelectedText", text::toUtf16(text)) == AXError::success) {
        sleeper_.sleepFor(selectedTextSettle);
        // Some hosts accept the write and change nothing: only a changed value counts.
        if (changed()) return WriteOutcome::written;
        Log::info(LogModule::ax, "insert_editable_unchanged");
    }
    sleeper_.sleepFor(keyboardBackAfterGrab);
    // The keys go to the field that has the focus when they arrive: it must still be this one.
    if (!stillFocused(target, 0)) {
        Log::warn(LogModule::ax, "insert_field_changed");
        return WriteOutcome::fieldChanged;
    }
    if (!injectViaKeyEvents(text)) {
        Log::warn(LogModule::ax, "insert_keys_failed");
        return WriteOutcome::refused;
    }
    for (auto waited = 0ms;; waited += typedReadBackStep) {
        if (changed()) return WriteOutcome::written;
        if (waited >= typedReadBackLimit) break;
        sleeper_.sleepFor(typedReadBackStep);
    }
    // Nothing came: typed into another field the focus moved to meanwhile, or lost by the host.
    if (!stillFocused(target, 0)) {
        Log::warn(LogModule::ax, "insert_field_changed");
        return WriteOutcome::fieldChanged;
    }
    Log::warn(LogModule::ax, "insert_keys_unchanged");
    return WriteOutcome::refused;
}

void AXClient::replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target, Executor& caller,
                                Reply<bool> done) {
    session_.postAndReply(
        caller,
        [deleteChars, text = std::move(text), target = std::move(target)](Session& session) {
            return session.replaceForCommitOnQueue(deleteChars, text, target);
        },
        std::move(done));
}

bool AXClient::Session::replaceForCommitOnQueue(std::int64_t deleteChars, const std::string& text,
                                                const HostFieldTarget& target) {
    {
        HostReader reader(accessibility_);
        if (const auto app = focusedAppElement(reader)) {
            if (const auto element = reader.copyElementAttr(*app, "AXFocusedUIElement");
                element && reader.copyStringAttr(*element, "AXSubrole") == "AXSecureTextField")
                return false;
        }
    }
    // A rewrite streams for seconds: the user may have moved to another field meanwhile, whose
    // text the Backspaces would erase.
    if (deleteChars > 0 && !stillFocused(target, deleteChars)) {
        Log::warn(LogModule::ax, "replace_commit_field_changed");
        return false;
    }
    HostReader reader(accessibility_);
    if (const auto written = commitThroughEditableText(reader, std::max<std::int64_t>(deleteChars, 0), text, target))
        return *written;
    return backspaceAndInject(std::max<std::int64_t>(deleteChars, 0), text, KeyEventSource::privateState,
                              betweenCommitBackspaces);
}

std::optional<bool> AXClient::Session::commitThroughEditableText(HostReader& reader, std::int64_t deleteChars,
                                                                 const std::string& text,
                                                                 const HostFieldTarget& target) {
    std::optional<AXElement> element;
    if (!target.element.isNull()) {
        element = target.element;
    } else if (const auto app = focusedAppElement(reader)) {
        element = reader.copyElementAttr(*app, "AXFocusedUIElement");
    }
    if (!element) return std::nullopt;
    const auto before = reader.copyUtf16Attr(*element, "AXValue");
    const auto selection = reader.copyAttr(*element, "AXSelectedTextRange");
    const auto* range = selection ? std::get_if<AXRange>(&*selection) : nullptr;
    if (!before || !range || range->location < 0) return std::nullopt;
    // The characters the Backspaces would have removed, counted on the host's own text, as it holds them.
    const auto caret = std::min(static_cast<std::size_t>(range->location), before->size());
    const std::string beforeCaret = text::fromUtf16(std::u16string_view(*before).substr(0, caret));
    const auto replaced = text::toUtf16(text::graphemeSuffix(beforeCaret, static_cast<std::size_t>(deleteChars)));
    const auto start = caret - std::min(replaced.size(), caret);
    const std::u16string inserted = text::toUtf16(text);
    const std::u16string expected = before->substr(0, start) + inserted + before->substr(caret);

    const AXError error = accessibility_.replaceText(
        *element, AXRange{static_cast<std::int64_t>(start), static_cast<std::int64_t>(caret - start)}, inserted);
    if (error == AXError::attributeUnsupported || error == AXError::notImplemented) return std::nullopt;
    // Hosts answer before they are done, and some accept a write and change nothing: what counts is
    // the field as it reads once it holds either. A busy host is read between its delete and its
    // insertion, or before either: it is read again a few times before its answer stands.
    std::optional<std::u16string> after;
    for (int attempt = 1;; ++attempt) {
        after = valueOnLateHost(*element);
        if (after && text::canonicallyEqual(text::fromUtf16(*after), text::fromUtf16(expected))) return true;
        if (attempt == lateHostAttempts) break;
        sleeper_.sleepFor(lateHostRetryStep);
    }
    if (after && *after == *before) {
        if (error == AXError::success) Log::info(LogModule::ax, "replace_commit_editable_unchanged");
        return std::nullopt;
    }
    Log::warn(LogModule::ax, "replace_commit_readback_mismatch");
    return false;
}
void AXClient::boundsForFocusedRange(std::int64_t location, std::int64_t length, Executor& caller,
                                     Reply<std::optional<Rect>> done) {
    if (location < 0 || length < 1) {
        if (done) caller.post([done = std::move(done)]() mutable { done(std::nullopt); });
        return;
    }
    session_.postAndReply(
        caller, [location, length](Session& session) { return session.readBoundsForFocusedRange(location, length); },
        std::move(done));
}

std::optional<Rect> AXClient::Session::readBoundsForFocusedRange(std::int64_t location, std::int64_t length) {
    HostReader reader(accessibility_);
    const auto app = focusedAppElement(reader);
    if (!app) return std::nullopt;
    const auto element = reader.copyElementAttr(*app, "AXFocusedUIElement");
    if (!element) return std::nullopt;
    const auto rect = reader.boundsForRange(*element, location, length);
    if (!rect || !isPlausibleWordRect(*rect)) return std::nullopt;
    return rect;
}

}  // namespace murmurelle
