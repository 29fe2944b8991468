#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleAX/Sleeper.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/SyntheticKeyboard.h"
#include "MurmurellePlatform/Workspace.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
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

struct AXClientOptions {
    // The longest one call may wait for a host: a hung host fails its reads instead of holding the
    // main loop, whose snapshot waits for them.
    std::chrono::milliseconds hostCallTimeout{100};
    // The debug trace of the activations, written only while MURMURELLE_PREDICT_LOG is set; nothing:
    // "murmurelle-tick.log" in the private trace folder, beside the program's other traces.
    std::optional<std::filesystem::path> traceFile;
};

// The only component that reads the focused text field of another application and writes into it.
// Reads, insertions, the commit replacement and the span query run one at a time on the client's
// own queue, their callers waiting; the trailing replacement runs on its caller's thread. Each
// snapshot also brings the focused host's accessibility tree alive and keeps one change observer per
// host process. Created once by the application object and kept for the whole run.
class AXClient final {
public:
    static constexpr std::array<std::string_view, 3> textRoles{"AXTextField", "AXTextArea", "AXComboBox"};
    static constexpr std::int64_t textAfterCaretLimit = 500;
    // Activation stops for a process that was never live once it has been counted this often.
    static constexpr int maxInitialActivationAttempts = 40;

    AXClient(AccessibilityBackend& accessibility, Workspace& workspace, SyntheticKeyboard& keyboard, const Clock& clock,
             const Environment& environment, Sleeper& sleeper = Sleeper::thread(), AXClientOptions options = {});
    ~AXClient();
    AXClient(const AXClient&) = delete;
    AXClient& operator=(const AXClient&) = delete;

    // Whether this process may use the accessibility service; any thread.
    bool isTrusted() const;
    // The same, asking the user for the permission when `prompt` is set and it is missing.
    bool ensureTrusted(bool prompt) const;

    AXSnapshot snapshot();

    // Inserts `text` at the caret: through the accessibility service when the host takes it, else by
    // typing. False for a password field or when nothing could be done.
    bool inject(const std::string& text);
    // Deletes `deleteChars` characters before the caret with Backspaces and types `text`; with no
    // deletion it is `inject(text)` into `target` only. Runs on the caller's thread. False, with
    // nothing posted, when the focused field is no longer `target` or an event cannot be made.
    bool replaceTrailing(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    // The same for a commit's rewrite of the whole reply, on the client's queue, with no modifiers
    // held; also false for a password field.
    bool replaceForCommit(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target);
    // The screen rectangle of (location, length) UTF-16 units of the focused field's value.
    std::optional<Rect> boundsForFocusedRange(std::int64_t location, std::int64_t length);

    // Called on the main thread for every focus, value or selection change of a watched host while
    // push mode is on. Set and read on the main thread only.
    void setOnHostAXChanged(std::function<void()> callback) { onHostAXChanged_ = std::move(callback); }
    // Push mode: value and selection changes are watched too, and changes are forwarded.
    bool axPushEnabled() const;

    // Two reports for diagnosing a host; nothing calls them in normal use.
    std::string diagnostic();
    std::vector<std::string> scanAllApps();

    static bool isPlausibleCaretRect(const Rect& r);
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

    template <class F>
    auto onQueue(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (queue_.isCurrent()) return work();
        std::promise<R> done;
        auto answer = done.get_future();
        queue_.post([&] {
            if constexpr (std::is_void_v<R>) {
                work();
                done.set_value();
            } else {
                done.set_value(work());
            }
        });
        return answer.get();
    }

    AXSnapshot readSnapshot();
    Caret readCaret(HostReader& reader, const AXElement& element);
    std::optional<Rect> textMarkerCaretRect(HostReader& reader, const AXElement& element);
    std::optional<AXFontInfo> readFont(HostReader& reader, const AXElement& element, std::int64_t index);
    std::optional<Rect> readElementRect(HostReader& reader, const AXElement& element);
    std::optional<std::string> readTextAfterCaret(HostReader& reader, const AXElement& element,
                                                  const std::u16string& value, std::int64_t caret);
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
    // Whether the focused field is still the one the replacement was computed for.
    bool stillFocused(HostReader& reader, const HostFieldTarget& target, std::int64_t deleteChars);

    void ensureAccessibilityActivated(HostReader& reader, const AXElement& app, const std::string& bundleID);
    void recordTreeLiveness(ProcessId pid, bool focusedReadable);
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

    std::function<void()> onHostAXChanged_;  // main thread only
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);  // observer callbacks check it before touching `this`
    Subscription terminations_;
    SerialQueue queue_{"tessaravin.ax.client"};  // last: its thread starts once everything above exists
};

}  // namespace murmurelle
