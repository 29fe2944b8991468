#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleAX/Sleeper.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/SequenceBound.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/KeyboardHold.h"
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
    unconfirmed,   // sent to a host late to answer, which may yet apply it: never written again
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
// Everything it does to a host runs on one sequence, its queue, where the reader/writer of the field
// (`Session`: the hosts' liveness, observers and stand-downs, the last text read) lives, is used and
// dies. A read asked after a write therefore runs after it and sees it, with no bookkeeping above;
// the price is that a read asked while a commit streams its Backspaces waits for the commit (the pass
// asks for none meanwhile). Each entry point answers through `done` posted on the caller's executor
// (never run inside the call, never on the client's queue). Once the client is being destroyed its
// queue drops new work, and a reply is destroyed unrun (with its result) on the posting thread.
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

    // Whether this process may use the accessibility service, as the backend last found it; any thread.
    bool isTrusted() const;
    // The same, asked afresh on the client's queue, and asking the user for the permission when
    // `prompt` is set and it is missing.
    void ensureTrusted(bool prompt, Executor& caller, Reply<bool> done);

    // From any thread: the work runs on the client's queue, after everything asked before it, then
    // `done` is posted to `caller` with its answer. `caller` must outlive the client's queue (the main
    // executor does); a caller that may go first guards `done` (guarded() of Lifetime.h).
    void snapshot(Executor& caller, Reply<AXSnapshot> done);
    // Deletes `deleteChars` characters before the caret with Backspaces and types `text`; with no
    // deletion it is an insertion at the caret of `target` only. False, with nothing posted, when the
    // focused field is no longer `target` or an event cannot be made. `hold` (the keys typed since the
    // key that asked for the write) ends before any key of ours is typed, else with the reply.
    void replaceTrailing(std::int64_t deleteChars, std::string text, HostFieldTarget target, KeyboardHold hold,
                         Executor& caller, Reply<bool> done);
    // Inserts `text` at the caret of `target` only: through its editable text, else, while `target`
    // still has the focus, by typing; either way the field is read back, by ranges. `hold` as above:
    // the keys it holds reach the host after the text.
    void insertAtCaret(std::string text, HostFieldTarget target, KeyboardHold hold, Executor& caller,
                       Reply<WriteOutcome> done);
    // The same for a commit's rewrite of the whole reply, also false for a password field. Where the
    // host offers editable text, the range is replaced and the text inserted through it, then the
    // field is read back: a field that does not hold the expected text is a failure. A host that
    // refuses the write, or accepts it and changes nothing, gets key events with no modifiers held.
    void replaceForCommit(std::int64_t deleteChars, std::string text, HostFieldTarget target, Executor& caller,
                          Reply<bool> done);
    // The screen rectangle of (location, length) UTF-16 units of the focused field's value.
    void boundsForFocusedRange(std::int64_t location, std::int64_t length, Executor& caller,
                               Reply<std::optional<Rect>> done);
    // `done` once everything asked before has run on the queue (its answers posted before this one).
    void afterAskedSoFar(Executor& caller, Reply<void> done);

    // Called on the main thread for every focus, value or selection change of a watched host while
    // push mode is on. Set and read on the main thread only.
    void setOnHostAXChanged(std::function<void()> callback) { onHostAXChanged_ = std::move(callback); }
    // Push mode: value and selection changes are watched too, and changes are forwarded.
    bool axPushEnabled() const;

    static bool isPlausibleCaretRect(const Rect& r);
    // Whether `caret` stands in `field`, give or take a line, and is not the whole of it.
    static bool isCaretWithinField(const Rect& caret, const Rect& field);
    static Rect collapseToCaret(const Rect& r);
    static bool isPlausibleWordRect(const Rect& r);

private:
    class Session;

    void observerFired();

    AccessibilityBackend& accessibility_;
    const Environment& environment_;
    std::function<void()> onHostAXChanged_;  // main thread only
    Subscription terminations_;
    // Its thread starts once everything above exists, and stops (in the destructor) before it goes.
    SerialQueue queue_{"murmurelle.ax.client"};
    SequenceBound<Session> session_;  // made and destroyed on `queue_`
    Lifetime lifetime_;               // last: the observers' and terminations' notices, on the main thread, check it
};

}  // namespace murmurelle
