#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/DesktopIds.h"
#include "MurmurellePlatform/DesktopSettings.h"
#include "MurmurellePlatform/GlobalKeyMonitor.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "MurmurellePlatform/KeyTap.h"
#include "MurmurellePlatform/Pasteboard.h"
#include "MurmurellePlatform/Permissions.h"
#include "MurmurellePlatform/Screens.h"
#include "MurmurellePlatform/SyntheticKeyboard.h"
#include "MurmurellePlatform/TextMeasurement.h"
#include "MurmurellePlatform/WindowCapture.h"
#include "MurmurellePlatform/WindowList.h"
#include "MurmurellePlatform/Workspace.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// A field of a simulated window.
using FieldId = std::uint64_t;

struct SimulatedFieldSpec {
    std::string role = "AXTextArea";
    std::optional<std::string> subrole;
    Rect frame{20, 400, 600, 120};  // relative to the window's top-left corner
    FontSpec font{"DejaVu Sans Mono", 14};
    std::string value;
    std::optional<std::string> placeholder;
    std::optional<std::string> help;
    bool secure = false;  // a password field: its text is never given out
};

// What happened to one pressed key.
struct KeyDelivery {
    bool swallowed = false;  // an armed tap kept it from the host
    std::optional<ProcessId> deliveredTo;
};

// One synthetic event as it was posted, on the desktop's clock.
struct PostedKeyEvent {
    MonotonicTime at;
    SyntheticKeyEvent event;
};

// What a host does with a write through its editable text: "AXSelectedText" and the range replacement.
enum class SelectedTextWrites { apply, acceptWithoutChange, refuse };

// A whole desktop in the process: applications, windows front to back, focused fields that hold text
// and react to keys, a keyboard routed through the key taps, a pasteboard, permissions, and window
// images. Its services (the accessors below) answer the platform interfaces as a real desktop would,
// notifications reaching `mainExecutor`; the scripting calls play the user and the hosts. Every call
// may come from any thread. A key tap's callback runs inline, on the thread that presses or posts the
// key (the X11 backend runs it on its event thread; KeyTap.h allows both), so a test sees a key's
// whole journey within one call. A hung host really makes its caller wait, up to the time limit.
class SimulatedDesktop {
public:
    SimulatedDesktop(Executor& mainExecutor, const Clock& clock);
    ~SimulatedDesktop();
    SimulatedDesktop(const SimulatedDesktop&) = delete;
    SimulatedDesktop& operator=(const SimulatedDesktop&) = delete;

    // --- The platform services
    AccessibilityBackend& accessibility();
    SyntheticKeyboard& keyboard();
    KeyTapProvider& keyTaps();
    GlobalKeyMonitor& keyMonitor();
    Workspace& workspace();
    WindowList& windowList();
    Screens& screens();
    WindowCapture& windowCapture();
    Pasteboard& pasteboard();
    Permissions& permissions();
    DesktopSettings& desktopSettings();
    TextMeasurement& textMeasurement();

    // --- Applications and windows
    // This program itself: running from the start, accessory, never frontmost unless focused.
    ProcessId ownPid() const;
    // `reusePid`: the pid of an application that quit, to play a pid the system hands out again; else
    // the next free one.
    ProcessId launch(std::string bundleIdentifier, std::string name,
                     ActivationPolicy policy = ActivationPolicy::regular, std::optional<ProcessId> reusePid = {});
    // Closes the application's windows and ends it; its pid may then be reused.
    void quit(ProcessId pid);
    // A window opens in front of the others, but the keyboard focus stays where it was until the user
    // clicks. `frame` is in screen points; `lines` is its visible text, one entry a line, drawn from the
    // top of its content into its image.
    WindowId openWindow(ProcessId owner, std::string title, Rect frame = {100, 100, 800, 600},
                        std::vector<std::string> lines = {}, std::int64_t layer = 0);
    void closeWindow(WindowId window);
    void setWindowTitle(WindowId window, std::string title);
    void setWindowFrame(WindowId window, Rect frame);
    void setWindowLines(WindowId window, std::vector<std::string> lines);
    void setWindowVisible(WindowId window, bool visible);  // hidden windows leave the window list
    FieldId addField(WindowId window, SimulatedFieldSpec field);
    void setScreens(std::vector<Screen> screens);

    // --- Focus: the user clicks
    void focusApp(ProcessId pid);         // its front window comes forward with its focused field
    void focusWindow(WindowId window);    // the window comes to the front, its application frontmost
    void focusField(FieldId field);       // and the field takes the keyboard focus
    void clearFieldFocus(ProcessId pid);  // the application keeps the focus, but no field has it

    // --- The user's keyboard: every key-down goes through the enabled taps, then to the focused field
    // Types `text` one grapheme cluster a key, each as a key-down and key-up with the cluster as its string.
    void type(const std::string& text);
    KeyDelivery pressKey(std::int64_t keyCode, std::uint64_t flags = 0, std::u16string text = {});
    // Modifiers held down on the real keyboard; synthetic events of the shared source carry them.
    void holdModifiers(std::uint64_t flags);

    // --- The user's edits with the mouse or menus (no keys)
    void moveCaret(FieldId field, std::int64_t utf16Location);
    void select(FieldId field, AXRange range);
    void setFieldValue(FieldId field, const std::string& text);  // as a host's own change (paste, undo)
    // Copies the focused field's selection (a password field copies nothing); false when nothing was copied.
    bool copySelection();
    void copyToPasteboard(const std::string& text);
    void copyNonTextToPasteboard();  // an image, say: the count moves, there is no text

    // --- What the tests read back without the accessibility interface
    std::u16string fieldValue(FieldId field) const;
    AXRange fieldSelection(FieldId field) const;
    std::vector<PostedKeyEvent> postedKeyEvents() const;
    // How often an attribute (plain or parameterized, by name) was read or written, on any element.
    int accessCount(const std::string& attribute) const;
    void resetAccessCounts();
    int trustPrompts() const;
    int screenRecordingRequests() const;
    // The settings pages and the files our windows asked the desktop to show, in order.
    std::vector<SettingsPane> openedPanes() const;
    std::vector<std::filesystem::path> revealedFiles() const;

    // --- Hosts that misbehave
    // Every access of that attribute of that application's elements answers `error`; nothing clears it.
    void failAttribute(ProcessId pid, std::string attribute, std::optional<AXError> error);
    // That attribute answers `value` instead of the model's; nothing clears it.
    void scriptAttribute(ProcessId pid, std::string attribute, std::optional<AXValue> value);
    // Every call on the application's elements takes this long to answer (zero: at once).
    void setHostDelay(ProcessId pid, std::chrono::milliseconds delay);
    // The host keeps only the first 20 UTF-16 units of each key event's string.
    void setTruncatesLongKeyStrings(ProcessId pid, bool truncates);
    void setSelectedTextWrites(ProcessId pid, SelectedTextWrites behaviour);
    // Text markers, as web views give them: "AXSelectedTextMarkerRange" and its bounds.
    void setGivesTextMarkers(ProcessId pid, bool gives);
    // createObserver (nothing) or addNotification (the notification name) answers `error`.
    void failObservers(ProcessId pid, std::optional<AXError> error);
    // The system-wide element answers this for "AXFocusedApplication".
    void failFocusedApplication(std::optional<AXError> error);
    // The k-th synthetic event made from now on (1 = the next) cannot be made; 0 clears it.
    void failKeyEventCreation(int k);
    void failWindowList(bool fails);

    // --- Permissions and the key taps
    void setAccessibilityTrusted(bool trusted);
    void setInputMonitoring(PermissionState state);
    void setScreenRecording(bool granted);
    void setGrantScreenRecordingOnRequest(bool grants);
    void setRefusesKeyTaps(bool refuses);
    // The system switches every enabled tap off and tells it why.
    void disableKeyTaps(KeyTapEventType notice);
    // Another program (a window manager's binding) holds that key, or lets it go: a tap cannot take it,
    // and a press of it reaches neither the taps nor the focused field. Each tap that wants the key is
    // told, on the calling thread.
    void holdKeyElsewhere(KeyChord key, bool held);

    struct State;

private:
    struct Services;
    std::shared_ptr<State> state_;
    std::unique_ptr<Services> services_;
};

}  // namespace murmurelle
