#pragma once

// The simulated desktop's inner state, shared by its services. Not for use outside this folder.

#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"
#include "MurmurelleSimulatedDesktop/SimulatedTextMetrics.h"
#include "MurmurelleSimulatedDesktop/TextFieldModel.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace murmurelle {

struct SimulatedApp {
    ProcessId pid = 0;
    std::string bundleIdentifier;
    std::string name;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    std::uint64_t launchSequence = 0;
    // Misbehaviour the tests ask for.
    std::map<std::string, AXError, std::less<>> failures;
    std::map<std::string, AXValue, std::less<>> scripted;
    std::chrono::milliseconds delay{0};
    bool truncatesLongKeyStrings = false;
    SelectedTextWrites selectedTextWrites = SelectedTextWrites::apply;
    bool givesTextMarkers = false;
    std::optional<AXError> observerFailure;
    std::map<std::string, bool, std::less<>> writtenSwitches;  // "AXEnhancedUserInterface", "AXManualAccessibility"
};

struct SimulatedWindow {
    WindowId id = 0;
    ProcessId owner = 0;
    std::string title;
    Rect frame;
    std::int64_t layer = 0;
    std::vector<std::string> lines;
    bool visible = true;
    std::vector<FieldId> fields;
    std::optional<FieldId> focusedField;
};

struct SimulatedField {
    FieldId id = 0;
    WindowId window = 0;
    SimulatedFieldSpec spec;  // its `value` is not kept up to date: `text` holds the value
    TextFieldModel text;
};

struct SimulatedObserverShared {
    ProcessId pid = 0;
    AXObserverCallback callback;
    std::atomic<bool> alive{true};
    std::set<std::pair<std::uint64_t, std::string>>
        registrations;  // element handle, notification; under the desktop's lock
};

struct SimulatedTapShared {
    std::string threadName;
    KeyTapCallback callback;
    bool enabled = false;  // under the desktop's lock
    std::vector<KeyChord> interceptedKeys;
    std::vector<KeyChord> refusedKeys;  // as last told to the callback; under the desktop's lock
    std::uint64_t sequence = 0;
};

// Element handles carry their kind in the top byte.
enum class ElementKind : std::uint64_t { none = 0, systemWide = 1, application = 2, window = 3, field = 4 };
inline AXElement makeElement(ElementKind kind, std::uint64_t id) {
    return {(std::uint64_t(kind) << 56) | (id & 0x00FF'FFFF'FFFF'FFFFull)};
}
inline ElementKind kindOf(const AXElement& e) {
    return ElementKind(e.handle >> 56);
}
inline std::uint64_t idOf(const AXElement& e) {
    return e.handle & 0x00FF'FFFF'FFFF'FFFFull;
}

struct SimulatedDesktop::State : std::enable_shared_from_this<SimulatedDesktop::State> {
    State(Executor& main, const Clock& clock) : mainExecutor(main), clock(clock) {}

    Executor& mainExecutor;
    const Clock& clock;
    mutable std::mutex mutex;

    // --- The world (all under `mutex`)
    std::map<ProcessId, SimulatedApp> apps;
    std::map<WindowId, SimulatedWindow> windows;
    std::vector<WindowId> frontToBack;
    std::map<FieldId, SimulatedField> fields;
    std::optional<ProcessId> activePid;
    ProcessId ownPid = 100;
    ProcessId nextPid = 1001;
    WindowId nextWindowId = 1;
    FieldId nextFieldId = 1;
    std::uint64_t nextSequence = 1;
    std::vector<Screen> screenList{{{0, 0, 1440, 900}, {0, 25, 1440, 875}}};
    std::int64_t pasteboardChangeCount = 0;
    std::optional<std::string> pasteboardText;
    std::uint64_t heldModifiers = 0;

    bool accessibilityTrusted = true;
    int trustPrompts = 0;
    PermissionState inputMonitoring = PermissionState::granted;
    bool screenRecording = true;
    bool grantScreenRecordingOnRequest = false;
    int screenRecordingRequests = 0;
    std::vector<SettingsPane> openedPanes;
    std::vector<std::filesystem::path> revealedFiles;
    bool refusesKeyTaps = false;
    std::vector<KeyChord> keysHeldElsewhere;
    // A tap's hold: the keys pressed or posted meanwhile wait, in order, for its release.
    bool holdingKeys = false;
    bool holdReleased = false;  // since the last key a tap was shown: a hold asked for by it ends at once
    std::vector<KeyEvent> keysOnHold;
    bool windowListFails = false;
    std::optional<AXError> focusedApplicationFailure;
    int keyEventsUntilFailure = 0;
    std::atomic<std::int64_t> messagingTimeoutMillis{6000};
    std::map<std::string, int, std::less<>> accessCounts;
    std::vector<PostedKeyEvent> posted;

    std::vector<std::weak_ptr<SimulatedObserverShared>> observers;
    std::vector<std::weak_ptr<SimulatedTapShared>> taps;
    std::uint64_t nextSubscription = 1;
    std::map<std::uint64_t, std::function<void(const KeyEvent&)>> keyMonitors;
    std::map<std::uint64_t, std::function<void(const RunningApplication&)>> launchObservers;
    std::map<std::uint64_t, std::function<void(const RunningApplication&)>> terminationObservers;

    SimulatedTextMetrics metrics;

    // --- Helpers; the ones named `...Locked` expect `mutex` held.
    RunningApplication describeLocked(const SimulatedApp& app) const;
    SimulatedApp* appLocked(ProcessId pid);
    SimulatedWindow* windowLocked(WindowId id);
    SimulatedField* fieldLocked(FieldId id);
    std::optional<WindowId> frontWindowOfLocked(ProcessId pid) const;
    std::optional<FieldId> focusedFieldOfLocked(ProcessId pid) const;
    AXElement focusedElementOfLocked(ProcessId pid) const;
    Rect screenFrameOfLocked(const SimulatedField& field) const;
    // The application an element belongs to, or nothing for the system-wide element or a gone one.
    std::optional<ProcessId> ownerOfLocked(const AXElement& element) const;

    void notifyLocked(ProcessId pid, const AXElement& element, const std::string& notification);
    void notifyEditLocked(const SimulatedField& field, bool valueChanged, bool selectionChanged);
    void bringToFrontLocked(WindowId window);
    void postToAll(const std::map<std::uint64_t, std::function<void(const RunningApplication&)>>& observers,
                   const RunningApplication& app);

    // Routes one key event: the enabled taps first (key-downs only, newest tap first), then the
    // focused host. Called without `mutex`.
    KeyDelivery deliverKey(const KeyEvent& event);
    // Ends a tap's hold: what waited reaches the host, in order.
    void releaseHeldKeys();
    // Brings the tap's refused keys up to date; true when they changed and the tap must be told.
    bool refreshRefusedLocked(SimulatedTapShared& tap) const;
    void applyKeyLocked(SimulatedField& field, const SimulatedApp& app, const KeyEvent& event);

    // Adds `observer` to one of the observer tables above; the subscription takes it out again.
    template <class Event>
    Subscription subscribe(std::map<std::uint64_t, std::function<void(const Event&)>> State::*table,
                           std::function<void(const Event&)> observer) {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex);
            id = nextSubscription++;
            (this->*table).emplace(id, std::move(observer));
        }
        std::weak_ptr<State> weak = shared_from_this();
        return Subscription([weak, table, id] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                ((*state).*table).erase(id);
            }
        });
    }
};

}  // namespace murmurelle
