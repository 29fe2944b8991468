#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleAX/Sleeper.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/SyntheticKeyboard.h"
#include "MurmurellePlatform/Workspace.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace murmurelle {

class HostReader;

// How an insertion at the caret of the field a key was pressed in ended.
enum class WriteOutcome {
    written,       // the field holds the text
    fieldChanged,  // the focus or the text before the caret moved on first: nothing was written
    refused,       // the field is still there, but neither its editable text nor the keys changed it
};

struct AXClientOptions {
    // The longest one call may wait for a host: a hung host fails its reads instead of holding the
    // main loop, whose snapshot waits for them.
    std::chrono::milliseconds hostCallTimeout{100};
    // The debug trace of the activations, written only while MURMURELLE_PREDICT_LOG is set; nothing:
    // "murmurelle-tick.log" in the private trace folder, beside the program's other traces.
    std::optional<std::filesystem::path> traceFile;
};

// The only component that reads the focused text field of another application and writes into it.
// Two queues of its own: the reads (snapshot, span query, reports) run one at a time on the read
// queue, the writes (insertion, trailing replacement, commit) on the write queue, so a rewrite that
// streams Backspaces for half a second never holds a snapshot back. Each entry point comes twice:
// asynchronous, answering through `done` posted on the caller's executor (never run inside the call,
// never on a queue of the client), which is what the main thread uses; and synchronous, the caller's
// thread waiting, for tests, reports and threads that may wait. Once the client is being destroyed
// its queues drop new work: a synchronous call then answers empty or false at once, and an
// asynchronous reply is destroyed unrun (with its result) on the posting thread.
//
// Each snapshot also brings the focused host's accessibility tree alive and keeps one change observer
// per host process. After a read that ran out of time the snapshot stands down for that element (or,
// when no element could be read, that application) for `hostStandDown`: it names the application and
// the element and reads nothing more, instead of paying the limit at every pass. Created once by the
// application object and kept for the whole run.
class AXClient final {
public:
    static constexpr std::array<std::string_view, 3> textRoles{"AXTextField", "AXTextArea", "AXComboBox"};
    static constexpr std::int64_t textAfterCaretLimit = 500;
    // A longer field is read around its caret at each snapshot: what the prompt and the typing aids
    // use of it, so that a pass costs the same in a long document as in a line (UTF-16 units).
    // The prompt takes at most 2,048 characters before the caret.
    static constexpr std::int64_t wholeTextLimit = 8 * 1024;
    static constexpr std::int64_t unitsReadBeforeCaret = 4 * 1024;  // at least; up to one step more
    static constexpr std::int64_t stretchStep = 2 * 1024;
    static constexpr std::int64_t unitsReadAfterCaret = 1024;
    static constexpr std::int64_t unitsReadAtEnd = 1024;
    // Activation stops for a process that was never live once it has been counted this often.
    static constexpr int maxInitialActivationAttempts = 40;
    // How long a host that let a read run out of time is left alone by the snapshot.
    static constexpr std::chrono::seconds hostStandDown{2};

    AXClient(AccessibilityBackend& accessibility, Workspace& workspace, SyntheticKeyboard& keyboard, const Clock& clock,
             const Environment& environment, Sleeper& sleeper = Sleeper::thread(), AXClientOptions options = {});
    ~AXClient();
    AXClient(const AXClient&) = delete;
    AXClient& operator=(const AXClient&) = delete;

    // Whether this process may use the accessibility service; any thread.
    bool isTrusted() const;
    // The same, asking the user for the permission when `prompt` is set and it is missing.
    bool ensureTrusted(bool prompt) const;

    // Synchronous forms: they wait on the caller's thread (never the main thread's in the program).
    AXSnapshot snapshot();
    // Inserts `text` at the caret: through the accessibility service when the host takes it, else by
    // typing. False for a password field or when nothing could be done.
    bool inject(const std::string& text);
    // Deletes `deleteChars` characters before the caret with Backspaces and types `text`; with no
    // deletion it is `inject(text)` into `target` only. False, with nothing posted, when the focused
    // field is no longer `target` or an event cannot be made.
    bool replaceTrailing(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    // Inserts `text` at the caret of `target` only: through its editable text, else, while `target`
    // still has the focus, by typing; either way the field is read back.
    WriteOutcome insertAtCaret(const std::string& text, const HostFieldTarget& target);
    // The same for a commit's rewrite of the whole reply, also false for a password field. Where the
    // host offers editable text, the range is replaced and the text inserted through it, then the
    // field is read back: a field that does not hold the expected text is a failure. A host that
    // refuses the write, or accepts it and changes nothing, gets key events with no modifiers held.
    bool replaceForCommit(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    // The screen rectangle of (location, length) UTF-16 units of the focused field's value.
    std::optional<Rect> boundsForFocusedRange(std::int64_t location, std::int64_t length);

    // Asynchronous forms, from any thread: the work runs on the read or write queue, then `done` is
    // posted to `caller` with its answer. `caller` must outlive the client's queues (the main
    // executor does); a caller that may go first guards `done` (guarded() of Lifetime.h).
    void snapshot(Executor& caller, Reply<AXSnapshot> done);
    void inject(std::string text, Executor& caller, Reply<bool> done);
    void replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, Executor& caller,
                         Reply<bool> done);
    void insertAtCaret(std::string text, HostFieldTarget target, Executor& caller, Reply<WriteOutcome> done);
    void replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target, Executor& caller,
                          Reply<bool> done);
    void boundsForFocusedRange(std::int64_t location, std::int64_t length, Executor& caller,
                               Reply<std::optional<Rect>> done);

    // Called on the main thread for every focus, value or selection change of a watched host while
    // push mode is on. Set and read on the main thread only.
    void setOnHostAXChanged(std::function<void()> callback) { onHostAXChanged_ = std::move(callback); }
    // Push mode: value and selection changes are watched too, and changes are forwarded.
    bool axPushEnabled() const;

    // Two reports for diagnosing a host; nothing calls them in normal use.
    std::string diagnostic();
    std::vector<std::string> scanAllApps();

    static bool isPlausibleCaretRect(const Rect& r);
    // Whether `caret` stands in `field`, give or take a line, and is not the whole of it.
    static bool isCaretWithinField(const Rect& caret, const Rect& field);
    static Rect collapseToCaret(const Rect& r);
    static bool isPlausibleWordRect(const Rect& r);

private:
    struct Caret {
        std::optional<std::int64_t> index;
        std::optional<Rect> rect;
    };
    struct FocusedApp {
        AXElement element;
        std::optional<std::string> bundleID;
    };

    AXSnapshot readSnapshot();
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
    bool injectOnQueue(const std::string& text);
    bool replaceTrailingOnQueue(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    WriteOutcome insertAtCaretOnQueue(const std::string& text, const HostFieldTarget& target);
    bool replaceForCommitOnQueue(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    // The commit through the host's editable text: nothing when the host did not take the write and
    // the field is as it was (the key events then do it), else whether the field now holds the text.
    std::optional<bool> commitThroughEditableText(HostReader& reader, std::int64_t deleteChars,
                                                  const std::string& text, const HostFieldTarget& target);
    std::optional<Rect> readBoundsForFocusedRange(std::int64_t location, std::int64_t length);
    // Whether the focused field is still the one the replacement was computed for.
    bool stillFocused(HostReader& reader, const HostFieldTarget& target, std::int64_t deleteChars);

    void ensureAccessibilityActivated(HostReader& reader, const AXElement& app, const std::string& bundleID);
    void recordTreeLiveness(ProcessId pid, bool focusedReadable);
    // Whether the snapshot leaves this host alone for now; `standDownIfTimedOut` starts a stand-down
    // after a read of `reader` ran out of time.
    bool isStandingDown(std::uint64_t key);
    void standDownIfTimedOut(const HostReader& reader, std::uint64_t key);
    void observerFired();
    void forgetProcess(ProcessId pid);
    void traceActivation(const std::string& bundleID, ProcessId pid, bool everLive, int attempts, AXError enhanced,
                         AXError manual, AXError observer);

    std::string readDiagnostic();

    AccessibilityBackend& accessibility_;
    Workspace& workspace_;
    SyntheticKeyboard& keyboard_;
    const Clock& clock_;
    const Environment& environment_;
    Sleeper& sleeper_;
    const AXClientOptions options_;
    const AXElement systemWide_;

    // Touched only on `queue_`.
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
    } lastValue_;  // of the last snapshot that read a text
    bool caretOutsideFieldLogged_ = false;  // until a caret in its field is read again

    std::function<void()> onHostAXChanged_;  // main thread only
    Subscription terminations_;
    // Their threads start once everything above exists, and stop (in the destructor) before it goes.
    SerialQueue queue_{"tessaravin.ax.client"};
    SerialQueue writeQueue_{"tessaravin.ax.client.write"};
    Lifetime lifetime_;  // last: the observers' and terminations' notices, on the main thread, check it
};

}  // namespace murmurelle
