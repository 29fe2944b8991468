#pragma once

// What the AT-SPI backend keeps, all of it owned by its dispatcher thread: the element table, the
// focus followed from events, the focused field's copy, the observers' registrations. The public
// members of AtspiAccessibility post their work to that thread. Not for use outside this folder.

#include "MurmurelleDesktopX11/AtspiAccessibility.h"
#include "MurmurelleDesktopX11/AtspiDispatcher.h"
#include "MurmurelleDesktopX11/ToolkitOffsets.h"
#include "MurmurelleDesktopX11/WindowRelativeExtents.h"

#include <atspi/atspi.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmurelle {
namespace x11 {
class ActiveWindowOwner;
}

namespace atspi_backend {
class TrustWatch;

using namespace std::chrono_literals;

// The walk at start gives up past this many nodes: a tree walk costs milliseconds a level.
constexpr int walkBudget = 2000;
// GTK reports its field's focus lost and found again around every key another client grabs: a loss
// counts once it lasted this long without the field taking the focus back.
constexpr auto focusLossGrace = 250ms;
// What is kept of the focused field lasts until the bus's change events say otherwise: an idle field
// costs its host nothing. Every so often one small call checks the host's character count and caret
// against the copy, so that a host whose event went astray is read again soon enough. Names and roles
// come with events too, but not from every toolkit: they are read again after a while. The geometry
// has no events on the bus (a window moves, a view scrolls, silently): it is measured again after any
// key or button the user presses (a wheel's notch is a button), after the active window moves, and
// otherwise after a while, for a view that scrolls by itself.
constexpr auto copyCheckInterval = 2s;
// How long a check that found the host's count ahead of the copy waits for the change's events.
constexpr auto eventsAwaitLimit = 100ms;
constexpr auto steadyCopyLifetime = 10s;
constexpr auto geometryCopyLifetime = 2s;
// A pass reads a stretch around the caret and one at the end: a few more may be kept.
constexpr std::size_t keptStretches = 8;

enum class Kind : std::uint64_t { systemWide = 1, application = 2, object = 3 };
inline AXElement makeHandle(Kind kind, std::uint64_t id) {
    return {(std::uint64_t(kind) << 56) | (id & 0x00FF'FFFF'FFFF'FFFFull)};
}
inline Kind kindOf(const AXElement& e) {
    return Kind(e.handle >> 56);
}
inline std::uint64_t idOf(const AXElement& e) {
    return e.handle & 0x00FF'FFFF'FFFF'FFFFull;
}

inline AXResult answer(AXValue value) {
    return {AXError::success, std::move(value)};
}
inline AXResult failed(AXError error) {
    return {error, std::nullopt};
}

// One GError's meaning for the caller; frees it.
AXError errorOf(GError*& error);
// An integer property of a node's text ("CharacterCount", "CaretOffset"), asked on its host's connection
// within `limit`; nothing, with `why`, when the host did not answer it.
std::optional<int> textProperty(AtspiText* text, const char* name, std::chrono::milliseconds limit, AXError& why);
std::string takeString(gchar* s);
bool isTextRole(AtspiRole role);
bool hasState(AtspiAccessible* object, AtspiStateType state);

// A callback of one observer, dropped once the observer is gone: what was posted to the main executor
// before that runs no more.
struct ObserverLink {
    AXObserverCallback callback;
    std::atomic<bool> alive{true};
};

}  // namespace atspi_backend

struct AtspiAccessibility::Impl {
    explicit Impl(Executor& main);
    ~Impl();

    Executor& main;
    const ProcessId ownPid = ProcessId(getpid());
    GMainContext* context = nullptr;
    // Read by any thread; the dispatcher sets libatspi's own.
    std::atomic<std::int64_t> timeoutMillis{1500};
    std::chrono::milliseconds callLimit() const { return std::chrono::milliseconds(timeoutMillis.load()); }
    std::atomic<int> trusted{-1};  // -1: not asked yet; then asked again when the session bus says it changed
    std::atomic<bool> trustCheckDue{false};
    // A check that found no answering bus may have only run out of time on a loaded machine, and the
    // session bus announces no change then: while untrusted, the dispatcher asks again this often.
    static constexpr std::chrono::seconds untrustedRecheck{2};
    std::chrono::steady_clock::time_point lastTrustRecheck;  // the dispatcher's
    std::unique_ptr<AtspiDispatcher> dispatcher;

    // Everything below is the dispatcher thread's.
    AtspiEventListener* listener = nullptr;

    // --- The element table (AtspiElements.cpp): one id per node, kept (with a reference) for the
    // backend's life.
    std::map<std::uint64_t, AtspiAccessible*> objects;
    std::map<AtspiAccessible*, std::uint64_t> ids;
    std::uint64_t nextId = 1;
    // The desktop's Xft.dpi and the screen's own resolution, for the font sizes the toolkits give in
    // points: each toolkit turns them into pixels its own way (toolkitTextDpi).
    std::optional<double> resourceDpi;
    double screenDpi = 96.0;
    // The toolkit each process is drawn with: its name and version decide the offset unit and the
    // resolution of its font sizes.
    struct Toolkit {
        std::string name;
        std::string version;
    };
    std::map<ProcessId, Toolkit> toolkits;
    WindowRelativeExtents windowRelative;
    std::map<ProcessId, AtspiAccessible*> applicationNodes;  // held by `objects`
    // Asking a node's process is a call on the bus daemon each time: it is asked once per connection
    // (a unique name is never given again while the bus lives).
    std::map<std::string, ProcessId> pidsByBusName;
    // libatspi asks the host for a role at every call unless its own cache runs, which it does only
    // under its own main loop: the roles of the nodes we hold, until a property change of the node.
    std::map<AtspiAccessible*, AtspiRole> roles;

    AXElement handleOf(AtspiAccessible* object);
    AtspiAccessible* objectOf(const AXElement& element);
    AtspiAccessible* applicationNode(ProcessId pid);
    AtspiAccessible* findApplicationNode(ProcessId pid);
    std::optional<AtspiRole> roleOf(AtspiAccessible* object, AXError& why);
    std::optional<ProcessId> pidOf(AtspiAccessible* object);
    Toolkit toolkitOf(AtspiAccessible* object);
    OffsetUnit unitOf(AtspiAccessible* object);
    double textDpiOf(AtspiAccessible* object);
    AtspiAccessible* windowOf(AtspiAccessible* object);
    // How the node's extents are asked and brought to the screen (GTK 4 answers relative to its window).
    ExtentsFrame frameOf(AtspiAccessible* object);
    void releaseElements();

    // --- The focus (AtspiFocus.cpp), followed from events after one walk of the tree at start.
    AtspiAccessible* focused = nullptr;  // a reference of its own
    // Whether the focused node's own focused descendant was looked for (see readApplication).
    bool focusDescentTried = false;
    std::optional<ProcessId> focusedPid;
    std::optional<std::chrono::steady_clock::time_point> focusLostAt;
    // Without it (no X server) the last focus event is all there is to go on.
    std::unique_ptr<x11::ActiveWindowOwner> activeWindow;

    void setFocused(AtspiAccessible* object);
    bool focusLost() const;
    AtspiAccessible* currentFocus();
    AtspiAccessible* findFocused(AtspiAccessible* node, int& budget);
    void descendToFocusedText();
    AtspiAccessible* findFocusedText(AtspiAccessible* node, int& budget);
    void walkForFocus();
    void onActiveWindowInput();

    // --- The focused field's copy (AtspiFieldText.cpp). Each pass reads it many times over, and an
    // idle field costs the host nothing when the copy answers. A long field is never held whole on the
    // keystroke path: its offsets are kept, from one read and then from the change events, and a
    // stretch of it is read from the host as asked.
    struct FontCopy {
        std::string family;
        double size = 0;
    };
    struct FieldCopy {
        std::chrono::steady_clock::time_point checkedAt;
        std::chrono::steady_clock::time_point steadyReadAt;
        std::chrono::steady_clock::time_point geometryReadAt;
        std::optional<ToolkitOffsetMap> offsets;      // the host's whole text's, as far as known
        std::shared_ptr<const std::u16string> value;  // the whole text, once read; shared, never copied whole
        OffsetUnit unit = OffsetUnit::codePoint;
        std::optional<std::optional<AXRange>> selection;
        std::map<std::int64_t, std::optional<FontCopy>> fonts;  // by UTF-16 offset
        std::optional<std::map<std::string, std::string>> attributes;
        std::map<std::pair<std::int64_t, std::int64_t>, std::optional<Rect>> bounds;  // by toolkit range
        // The stretches of a long field read since its text last changed, by UTF-16 range: an idle
        // field's passes ask the same ones again.
        std::map<std::pair<std::int64_t, std::int64_t>, std::u16string> stretches;
        std::optional<std::optional<Rect>> extents;
        // How far a flat character's extents stand off the text (see flatOnTextArea).
        std::optional<Point> flatShift;
        // What rarely changes while the field has the focus, of the field, its window and its
        // application: role, subrole, names, the focused window. Kept with the copy, by node.
        std::map<std::pair<AtspiAccessible*, std::string>, AXResult> steady;
    };
    FieldCopy copy;

    // A field's text as a read needs it: its offsets always, its whole value when asked for.
    struct TextState {
        std::optional<ToolkitOffsetMap> own;  // a node other than the focused field's
        std::shared_ptr<const std::u16string> value;
        OffsetUnit unit = OffsetUnit::codePoint;
        AtspiText* text = nullptr;  // a new reference
        FieldCopy* copy = nullptr;  // the focused field's, else nothing
        const ToolkitOffsetMap& offsets() const { return copy ? *copy->offsets : *own; }
        TextState() = default;
        TextState(TextState&& other) noexcept;
        TextState& operator=(TextState&&) = delete;
        ~TextState();
    };
    enum class Need { offsets, value };

    static bool isSteadyAttribute(std::string_view attribute);
    template <class Read>
    AXResult steadyRead(AtspiAccessible* node, std::string_view attribute, Read read);
    FieldCopy* copyOf(AtspiAccessible* object);
    void forgetText();
    void forgetGeometry();
    void forgetCaret();
    void forgetSteady(AtspiAccessible* node);
    void onTextChanged(AtspiEvent* event, bool inserted);
    bool isGtk4(AtspiAccessible* object);
    std::optional<TextState> textOf(AtspiAccessible* object, Need need, AXError& error);
    bool stillMatches(FieldCopy& kept, AtspiText* text);
    // After a write, the next read asks the host's count before it trusts the copy's offsets.
    void checkCopyAtNextRead() { copy.checkedAt = {}; }
    // What a write makes stale at once; the offsets follow from the write's own events.
    void forgetAfterWrite();
    std::optional<std::u16string> stringOf(const TextState& state, AXRange range, AXError& why);
    // Nothing, with `why`, when the field has no caret or its host did not say where.
    std::optional<AXRange> selectionOf(const TextState& state, AXError& why);
    std::optional<AXRange> readSelection(const TextState& state, AXError& why);
    std::optional<int> characterCount(AtspiText* text, AXError& why) {
        return atspi_backend::textProperty(text, "CharacterCount", callLimit(), why);
    }
    std::optional<int> caretOffset(AtspiText* text, AXError& why) {
        return atspi_backend::textProperty(text, "CaretOffset", callLimit(), why);
    }

    // --- Events and observers (AtspiEvents.cpp).
    struct ObserverEntry {
        ProcessId pid = 0;
        std::shared_ptr<atspi_backend::ObserverLink> link;
        std::set<std::pair<std::uint64_t, std::string>> registrations;
    };
    std::map<std::uint64_t, ObserverEntry> observers;
    std::uint64_t nextObserverId = 1;

    static std::vector<const char*> eventTypes();
    static void eventCallback(AtspiEvent* event, void* data);
    void onEvent(AtspiEvent* event);
    void notify(ProcessId pid, AXElement element, const std::string& notification);

    // --- Trust (AtspiTrustWatch.cpp): asked again when the session bus says it changed.
    std::unique_ptr<atspi_backend::TrustWatch> trustWatch;
    bool checkTrust();

    // --- Attributes (AtspiAttributes.cpp).
    std::optional<Rect> extentsOf(AtspiAccessible* object);
    std::optional<Rect> flatOnTextArea(AtspiAccessible* object, std::optional<Rect> rect);
    std::optional<Rect> readExtents(AtspiAccessible* object);
    std::optional<std::string> attributeOf(AtspiAccessible* object, const char* name);
    bool isSearchEntry(AtspiAccessible* object);
    std::optional<Rect> boundsOf(AtspiAccessible* object, const TextState& state, AXRange range);
    std::optional<Rect> readBounds(AtspiAccessible* object, const TextState& state, std::int64_t start,
                                   std::int64_t end);
    std::optional<AXFontRun> fontRunOf(const TextState& state, std::int64_t length, std::int64_t atUtf16, double dpi);
    std::optional<FontCopy> readFont(const TextState& state, std::int64_t atUtf16, double dpi);
    static bool keptInHost(AtspiRole role, std::string_view attribute);
    AXSharedText sharedTextOf(AtspiAccessible* object);
    AXResult readObject(AtspiAccessible* object, std::string_view attribute);
    AXResult readApplication(ProcessId pid, AtspiAccessible* app, std::string_view attribute);
    AXResult readSystemWide(std::string_view attribute);
    AXResult readParameterized(AtspiAccessible* object, std::string_view attribute, AXRange range);
    AXResult attributedOf(AtspiAccessible* object, const TextState& state, std::u16string substring, std::int64_t at);
    AXError writeAttribute(AtspiAccessible* object, std::string_view attribute, const AXValue& value);
    AXError replaceText(AtspiAccessible* object, AXRange range, const std::u16string& text);
    AXError replaceRange(const TextState& state, AtspiEditableText* editable, AXRange range,
                         const std::u16string& typed);
};

// `read()` of a steady attribute of `node`, answered from the focused field's copy while there is one.
template <class Read>
AXResult AtspiAccessibility::Impl::steadyRead(AtspiAccessible* node, std::string_view attribute, Read read) {
    if (!focused || !isSteadyAttribute(attribute)) return read();
    const std::pair<AtspiAccessible*, std::string> key{node, std::string(attribute)};
    if (FieldCopy* kept = copyOf(focused)) {
        if (const auto found = kept->steady.find(key); found != kept->steady.end()) return found->second;
    }
    AXResult result = read();
    // A host that ran out of time said nothing about the attribute.
    if (result.error != AXError::cannotComplete) {
        if (FieldCopy* kept = copyOf(focused)) kept->steady[key] = result;
    }
    return result;
}

}  // namespace murmurelle
