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
    bool injectOnQueue(const std::string& text);
    bool replaceTrailingOnQueue(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    WriteOutcome insertAtCaretOnQueue(const std::string& text, const HostFieldTarget& target);
    bool replaceForCommitOnQueue(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    std::optional<Rect> readBoundsForFocusedRange(std::int64_t location, std::int64_t length);
    void forgetProcess(ProcessId pid);
    std::string readDiagnostic();
    std::vector<std::string> readAllApps();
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
    // The commit through the host's editable text: nothing when the host did not take the write and
    // the field is as it was (the key events then do it), else whether the field now holds the text.
    std::optional<bool> commitThroughEditableText(HostReader& reader, std::int64_t deleteChars, const std::string& text,
                                                  const HostFieldTarget& target);
    // Whether the focused field is still the one the replacement was computed for, asked again while
    // the host is late with its answers.
    bool stillFocused(const HostFieldTarget& target, std::int64_t deleteChars);
    bool fieldStillTargeted(HostReader& reader, const HostFieldTarget& target, std::int64_t deleteChars);
    // The field's value, read again while the host is late with it; nothing when it never came.
    std::optional<std::u16string> valueOnLateHost(const AXElement& element);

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
