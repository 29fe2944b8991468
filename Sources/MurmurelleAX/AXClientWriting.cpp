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
// A write the host was late to answer is read back this long before it stands unconfirmed: within the
// hold of the keys typed after it, which must not reach the host before it.
constexpr auto lateWriteConfirmLimit = 1000ms;
// A host that answered a write and shows its old text this many times took the call and did nothing.
constexpr int unchangedReadsOfAnIgnoredWrite = 2;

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

bool AXClient::Session::stillFocused(const HostFieldTarget& target, std::int64_t deleteChars) {
    for (int attempt = 1;; ++attempt) {
        HostReader reader(accessibility_);
        if (fieldStillTargeted(reader, target, deleteChars)) return true;
        if (!reader.hostTimedOut() || attempt == lateHostAttempts) return false;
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

void AXClient::replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, KeyboardHold hold,
                               Executor& caller, Reply<bool> done) {
    session_.postAndReply(
        caller,
        [deleteChars, text = std::move(text), target = std::move(target), hold = std::move(hold)](Session& session) {
            return session.replaceTrailingOnQueue(deleteChars, text, target, hold);
        },
        std::move(done));
}

bool AXClient::Session::replaceTrailingOnQueue(std::int64_t deleteChars, const std::string& text,
                                               const HostFieldTarget& target, const KeyboardHold& hold) {
    if (deleteChars <= 0) return insertAtCaretOnQueue(text, target, hold) == WriteOutcome::written;
    // The Backspaces are keys: the keys held since the user's own go first, or ours would wait
    // behind them.
    hold.release();
    // The focus may have moved to another application since the caller read the field, and the
    // Backspaces would erase its text.
    if (!stillFocused(target, deleteChars)) {
        Log::warn(LogModule::ax, "replace_trailing_field_changed");
        return false;
    }
    return backspaceAndInject(deleteChars, text, KeyEventSource::hidSystemState, betweenTrailingBackspaces);
}

void AXClient::insertAtCaret(std::string text, HostFieldTarget target, KeyboardHold hold, Executor& caller,
                             Reply<WriteOutcome> done) {
    session_.postAndReply(
        caller,
        [text = std::move(text), target = std::move(target), hold = std::move(hold)](Session& session) {
            return session.insertAtCaretOnQueue(text, target, hold);
        },
        std::move(done));
}

WriteOutcome AXClient::Session::insertAtCaretOnQueue(const std::string& text, const HostFieldTarget& target,
                                                     const KeyboardHold& hold) {
    const FieldWrite write = writeThroughEditableText(0, text, target);
    switch (write.outcome) {
        case FieldWrite::Outcome::written: return WriteOutcome::written;
        case FieldWrite::Outcome::unconfirmed:
            Log::warn(LogModule::ax, "insert_unconfirmed");
            return WriteOutcome::unconfirmed;
        case FieldWrite::Outcome::fieldChanged:
            Log::warn(LogModule::ax, "insert_field_changed");
            return WriteOutcome::fieldChanged;
        case FieldWrite::Outcome::mismatch:
            Log::warn(LogModule::ax, "insert_readback_mismatch");
            return WriteOutcome::unconfirmed;
        case FieldWrite::Outcome::unchanged: Log::info(LogModule::ax, "insert_editable_unchanged"); break;
        case FieldWrite::Outcome::notTaken: break;
    }
    // The text goes by keys: the keys held since the user's Tab reach the host first, as they would
    // wait behind ours.
    hold.release();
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
    // Typed text shows as a longer field: its count is read, never the whole text.
    const auto grown = [&] {
        HostReader reader(accessibility_);
        const auto count = reader.copyAttr(target.element, "AXNumberOfCharacters");
        const auto* now = count ? std::get_if<std::int64_t>(&*count) : nullptr;
        return now && write.countBefore && *now != *write.countBefore;
    };
    for (auto waited = 0ms;; waited += typedReadBackStep) {
        if (grown()) return WriteOutcome::written;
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
    deleteChars = std::max<std::int64_t>(deleteChars, 0);
    const FieldWrite write = writeThroughEditableText(deleteChars, text, target);
    switch (write.outcome) {
        case FieldWrite::Outcome::written: return true;
        case FieldWrite::Outcome::fieldChanged: Log::warn(LogModule::ax, "replace_commit_field_changed"); return false;
        case FieldWrite::Outcome::unconfirmed: Log::warn(LogModule::ax, "replace_commit_unconfirmed"); return false;
        case FieldWrite::Outcome::mismatch: Log::warn(LogModule::ax, "replace_commit_readback_mismatch"); return false;
        case FieldWrite::Outcome::unchanged: Log::info(LogModule::ax, "replace_commit_editable_unchanged"); break;
        case FieldWrite::Outcome::notTaken: break;
    }
    // A rewrite streams for seconds: the user may have moved to another field meanwhile, whose
    // text the Backspaces would erase.
    if (!stillFocused(target, deleteChars)) {
        Log::warn(LogModule::ax, "replace_commit_field_changed");
        return false;
    }
    return backspaceAndInject(deleteChars, text, KeyEventSource::privateState, betweenCommitBackspaces);
}

AXClient::Session::FieldWrite AXClient::Session::writeThroughEditableText(std::int64_t deleteChars,
                                                                          const std::string& text,
                                                                          const HostFieldTarget& target) {
    FieldWrite write;
    const std::u16string inserted = text::toUtf16(text);
    const std::string replaced(text::graphemeSuffix(target.textBeforeCaret, static_cast<std::size_t>(deleteChars)));
    // A host busy for a moment lets a check run out of time, which tells nothing about its field: the
    // check is asked again a few times before the write gives up, and only then.
    std::int64_t start = 0, replacedUnits = 0, countBefore = 0;
    AXError sent = AXError::failure;
    for (int attempt = 1;; ++attempt) {
        bool late = false;
        write.outcome = FieldWrite::Outcome::fieldChanged;
        accessibility_.together([&] {
            HostReader reader(accessibility_);
            const auto check = checkTarget(reader, target, replaced);
            late = reader.hostTimedOut();
            if (!check) return;
            start = check->caret - check->replacedUnits;
            replacedUnits = check->replacedUnits;
            countBefore = check->count;
            write.countBefore = countBefore;
            sent = accessibility_.replaceText(target.element, AXRange{start, replacedUnits}, inserted);
            write.outcome = FieldWrite::Outcome::unconfirmed;
            if (sent != AXError::success && sent != AXError::cannotComplete) return;
            write.outcome =
                readBack(target.element, start, inserted, countBefore - replacedUnits + std::int64_t(inserted.size()),
                         countBefore, replacedUnits);
        });
        if (write.outcome != FieldWrite::Outcome::fieldChanged || !late || attempt == lateHostAttempts) break;
        sleeper_.sleepFor(lateHostRetryStep);
    }
    if (write.outcome == FieldWrite::Outcome::fieldChanged) return write;
    if (sent == AXError::invalidUIElement) {
        write.outcome = FieldWrite::Outcome::fieldChanged;
        return write;
    }
    // Not sent: the host edits no text this way, or said no.
    if (sent != AXError::success && sent != AXError::cannotComplete) {
        write.outcome = FieldWrite::Outcome::notTaken;
        return write;
    }
    // A host that answered the write and still shows its old text after a few reads took the call and
    // changed nothing: the keys may do it. A host whose answer was late may yet apply it, and is never
    // written to twice: it is read again until it shows the text or the write's time is up. Read
    // between a delete and its insertion, a busy host looks like neither.
    const std::int64_t expectedCount = countBefore - replacedUnits + std::int64_t(inserted.size());
    int unchangedReads = 0;
    for (auto waited = 0ms; write.outcome != FieldWrite::Outcome::written && waited < lateWriteConfirmLimit;
         waited += lateHostRetryStep) {
        if (write.outcome == FieldWrite::Outcome::unchanged && sent == AXError::success &&
            ++unchangedReads >= unchangedReadsOfAnIgnoredWrite)
            return write;
        sleeper_.sleepFor(lateHostRetryStep);
        accessibility_.together([&] {
            write.outcome = readBack(target.element, start, inserted, expectedCount, countBefore, replacedUnits);
        });
    }
    if (write.outcome == FieldWrite::Outcome::unchanged) write.outcome = FieldWrite::Outcome::unconfirmed;
    return write;
}

std::optional<AXClient::Session::TargetCheck> AXClient::Session::checkTarget(HostReader& reader,
                                                                             const HostFieldTarget& target,
                                                                             const std::string& replaced) {
    const auto app = focusedAppElement(reader);
    if (!app) return std::nullopt;
    const AXPidResult pid = accessibility_.pid(*app);
    if (pid.error != AXError::success || pid.pid != target.pid) return std::nullopt;
    const auto element = reader.copyElementAttr(*app, "AXFocusedUIElement");
    if (!element || !(*element == target.element)) return std::nullopt;
    if (reader.copyStringAttr(*element, "AXSubrole") == "AXSecureTextField") return std::nullopt;
    const auto count = reader.copyAttr(*element, "AXNumberOfCharacters");
    const auto selection = reader.copyAttr(*element, "AXSelectedTextRange");
    const auto* length = count ? std::get_if<std::int64_t>(&*count) : nullptr;
    const auto* range = selection ? std::get_if<AXRange>(&*selection) : nullptr;
    if (!length || !range || range->location < 0) return std::nullopt;
    // Some hosts report the caret past the end of their text: it stands at the end, as the pass reads it.
    TargetCheck check{std::min(range->location, *length), 0, *length};
    if (replaced.empty()) return check;
    // The characters to replace, counted on the host's own text as it holds them: the stretch before
    // the caret, with room for another normalisation of the same characters.
    const auto want = std::int64_t(text::toUtf16(replaced).size());
    const std::int64_t from = std::max<std::int64_t>(check.caret - (2 * want + 8), 0);
    const auto stretch = reader.stringForRange(*element, from, check.caret - from);
    if (!stretch || !text::hasCanonicalSuffix(*stretch, replaced)) return std::nullopt;
    check.replacedUnits = std::int64_t(
        text::toUtf16(text::graphemeSuffix(*stretch, static_cast<std::size_t>(text::graphemeCount(replaced)))).size());
    return check;
}

AXClient::Session::FieldWrite::Outcome AXClient::Session::readBack(const AXElement& element, std::int64_t start,
                                                                   const std::u16string& inserted,
                                                                   std::int64_t expectedCount, std::int64_t countBefore,
                                                                   std::int64_t replacedUnits) {
    HostReader reader(accessibility_);
    const auto count = reader.copyAttr(element, "AXNumberOfCharacters");
    const auto* now = count ? std::get_if<std::int64_t>(&*count) : nullptr;
    if (!now) return FieldWrite::Outcome::unconfirmed;
    // An empty insertion that deleted: the count says it all.
    if (inserted.empty()) {
        if (*now == expectedCount) return FieldWrite::Outcome::written;
        return *now == countBefore ? FieldWrite::Outcome::unchanged : FieldWrite::Outcome::mismatch;
    }
    if (*now == countBefore && replacedUnits != std::int64_t(inserted.size())) return FieldWrite::Outcome::unchanged;
    const auto written =
        reader.copyParameterized(element, "AXStringForRange", AXRange{start, std::int64_t(inserted.size())});
    const auto* there = written ? std::get_if<std::u16string>(&*written) : nullptr;
    if (!there) return *now == expectedCount ? FieldWrite::Outcome::unconfirmed : FieldWrite::Outcome::mismatch;
    // The text where it was written is what the user sees. A GTK field's count can stand one unit off
    // what it holds after an emoji was typed into it (seen: 18 read for a reply of 17, then 24 for a
    // rewrite of 24), so a count other than the one expected alone does not refuse a write that landed.
    if (text::canonicallyEqual(text::fromUtf16(*there), text::fromUtf16(inserted))) return FieldWrite::Outcome::written;
    if (*now != expectedCount) return FieldWrite::Outcome::mismatch;
    return replacedUnits == std::int64_t(inserted.size()) ? FieldWrite::Outcome::unchanged
                                                          : FieldWrite::Outcome::mismatch;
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
