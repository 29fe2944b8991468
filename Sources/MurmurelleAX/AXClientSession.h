#pragma once

#include "MurmurelleAX/AXClient.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmurelle {

// The reader/writer of the focused field: made, used and destroyed on the client's queue only, so its
// state needs no lock and its calls run in the order they were asked for.
class AXClient::Session final {
public:
    // `changed` is given to every observer it creates; it runs on the main thread.
    Session(AccessibilityBackend& accessibility, Workspace& workspace, SyntheticKeyboard& keyboard, const Clock& clock,
            const Environment& environment, Sleeper& sleeper, AXClientOptions options, AXObserverCallback changed);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AXSnapshot readSnapshot();
    bool replaceTrailingOnQueue(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target,
                                const KeyboardHold& hold);
    WriteOutcome insertAtCaretOnQueue(const std::string& text, const HostFieldTarget& target, const KeyboardHold& hold);
    bool replaceForCommitOnQueue(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    std::optional<Rect> readBoundsForFocusedRange(std::int64_t location, std::int64_t length);
    void forgetProcess(ProcessId pid);
    bool askTrust(bool prompt) { return accessibility_.isProcessTrustedWithPrompt(prompt); }

private:
    struct Caret {
        std::optional<std::int64_t> index;
        std::optional<Rect> rect;
    };
    struct FocusedApp {
        AXElement element;
        std::optional<std::string> bundleID;
    };

    AXSnapshot readSnapshotTogether();
    void readFocusedElement(HostReader& reader, const AXElement& app, const AXElement& element, AXSnapshot& snapshot);
    // The field's text from `location` for `length` UTF-16 units, without a pair cut at either end.
    std::shared_ptr<const std::u16string> readStretch(HostReader& reader, const AXElement& element,
                                                      std::int64_t& location, std::int64_t length);
    // `value` is the field's text as read for the same snapshot, when it was, from `valueOffset` on.
    Caret readCaret(HostReader& reader, const AXElement& element, std::optional<std::int64_t> index,
                    const std::u16string* value, std::int64_t valueOffset);
    Caret readCaretRect(HostReader& reader, const AXElement& element, std::optional<std::int64_t> index,
                        const std::u16string* value, std::int64_t valueOffset);
    // `caret` as the line count of the text before it places it.
    Rect onItsLine(HostReader& reader, const AXElement& element, const std::u16string& value, std::int64_t index,
                   const Rect& caret);
    std::optional<Rect> textMarkerCaretRect(HostReader& reader, const AXElement& element);
    std::optional<Rect> flatCaretRect(HostReader& reader, const AXElement& element, std::int64_t index,
                                      const std::u16string* value, std::int64_t valueOffset);
    std::optional<double> rowDistance(HostReader& reader, const AXElement& element, const std::u16string& value,
                                      std::int64_t local, std::int64_t valueOffset);
    std::optional<AXFontInfo> readFont(HostReader& reader, const AXElement& element, std::int64_t index);
    std::optional<Rect> readElementRect(HostReader& reader, const AXElement& element);
    std::optional<std::string> readTextAfterCaret(HostReader& reader, const AXElement& element,
                                                  const std::u16string& value, std::int64_t caret);
    // The snapshot's text for the host's `value`, converted only when it changed since the last one.
    const std::string& utf8ValueOf(const std::shared_ptr<const std::u16string>& value);
    std::optional<AXElement> focusedAppElement(HostReader& reader);
    std::optional<FocusedApp> focusedApplication(HostReader& reader);
    std::optional<std::string> bundleIdentifier(ProcessId pid);

    // Typing: every event is made before the first is posted, so a failure leaves the field as it was.
    std::optional<std::vector<SyntheticKeyEvent>> makeTextEvents(KeyEventSource source, const std::string& text);
    std::optional<std::vector<SyntheticKeyEvent>> makeBackspaces(KeyEventSource source, std::int64_t count);
    bool injectViaKeyEvents(const std::string& text);
    bool backspaceAndInject(std::int64_t count, const std::string& text, KeyEventSource source,
                            std::chrono::nanoseconds between);
    // How a write through the host's editable text ended.
    struct FieldWrite {
        enum class Outcome {
            written,       // read back: the field holds the text
            notTaken,      // not sent: the host edits no text this way, or said no
            unchanged,     // sent, answered, and the field still holds its old text
            unconfirmed,   // sent to a host late to answer, which may yet apply it
            mismatch,      // sent, and the field now holds neither the old text nor the new
            fieldChanged,  // not sent: the focus, or the text the write replaces, moved on
        };
        Outcome outcome = Outcome::fieldChanged;
        std::optional<std::int64_t> countBefore;  // the field's length in UTF-16 units, once checked
    };
    // The field as a write finds it: the caret, the units before it that the write replaces, the length.
    struct TargetCheck {
        std::int64_t caret = 0;
        std::int64_t replacedUnits = 0;
        std::int64_t count = 0;
    };
    // The one write into a host's field, for an accept and a commit alike: `deleteChars` characters
    // before the caret of `target` replaced by `text`, checked, written and read back by ranges in one
    // visit to the host. It is sent once whatever the host answers: a late answer is a write on its
    // way, read again for a while, never a reason to write it twice.
    FieldWrite writeThroughEditableText(std::int64_t deleteChars, const std::string& text,
                                        const HostFieldTarget& target);
    // Whether `target` still has the focus and ends, before its caret, with `replaced`; nothing if not.
    std::optional<TargetCheck> checkTarget(HostReader& reader, const HostFieldTarget& target,
                                           const std::string& replaced);
    FieldWrite::Outcome readBack(const AXElement& element, std::int64_t start, const std::u16string& inserted,
                                 std::int64_t expectedCount, std::int64_t countBefore, std::int64_t replacedUnits);
    // Whether the focused field is still the one the replacement was computed for, asked again while
    // the host is late with its answers.
    bool stillFocused(const HostFieldTarget& target, std::int64_t deleteChars);
    bool fieldStillTargeted(HostReader& reader, const HostFieldTarget& target, std::int64_t deleteChars);

    void ensureAccessibilityActivated(HostReader& reader, const AXElement& app, const std::string& bundleID);
    void recordTreeLiveness(ProcessId pid, bool focusedReadable);
    // Whether the snapshot leaves this host alone for now; `standDownIfTimedOut` starts a stand-down
    // after a read of `reader` ran out of time.
    bool isStandingDown(std::uint64_t key);
    void standDownIfTimedOut(const HostReader& reader, std::uint64_t key);
    void traceActivation(const std::string& bundleID, ProcessId pid, bool everLive, int attempts, AXError enhanced,
                         AXError manual, AXError observer);

    AccessibilityBackend& accessibility_;
    Workspace& workspace_;
    SyntheticKeyboard& keyboard_;
    const Clock& clock_;
    const Environment& environment_;
    Sleeper& sleeper_;
    const AXClientOptions options_;
    const AXObserverCallback changed_;
    const AXElement systemWide_;

    std::set<ProcessId> treeLiveNowPIDs_;
    std::set<ProcessId> treeEverLivePIDs_;
    std::map<ProcessId, int> initialActivationAttempts_;
    std::map<ProcessId, std::unique_ptr<AXObserver>> observersByPID_;
    // Until when a timed-out host is left alone: by element handle, or by application element handle
    // when its focused element could not be read.
    std::map<std::uint64_t, MonotonicTime> standDownUntil_;
    struct {
        std::shared_ptr<const std::u16string> utf16;
        std::string utf8;
        std::uint64_t revision = 0;
    } lastValue_;                           // of the last snapshot that read a text
    bool caretOutsideFieldLogged_ = false;  // until a caret in its field is read again
};

// Whether value and selection changes are watched and forwarded too; any thread.
bool axPushEnabled(const Environment& environment);

}  // namespace murmurelle
