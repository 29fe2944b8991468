/*
 * Plays user actions and host behaviour against one shared State, which the service objects are
 * built on too. A scripting call takes the State's mutex, changes the tables of applications,
 * windows and fields, and queues what observers should hear on the main executor. Focus is not
 * stored as one value: it follows from the active application, its frontmost visible window and
 * the field that window remembers. Methods that may move focus therefore compare the focused
 * element before and after the change, or whether the application was already active. Key presses
 * and key tap notices are the exception to the queueing, since they run on the calling thread
 * after the mutex is released.
 */
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleSimulatedDesktop/SimulatedServices.h"

#include <algorithm>

namespace murmurelle {

// --- State helpers

RunningApplication SimulatedDesktop::State::describeLocked(const SimulatedApp& app) const {
    // Takes the application itself rather than a pid, so launch can describe one that is not in
    // the table yet. With no active application the comparison is false for every pid.
    return {app.pid, app.bundleIdentifier, app.name, app.activationPolicy, activePid == app.pid};
}

// The Locked helpers take no lock themselves, so the caller must already hold the mutex. The
// pointer returned here is valid only until that application is erased from the map.
SimulatedApp* SimulatedDesktop::State::appLocked(ProcessId pid) {
    const auto it = apps.find(pid);
    return it == apps.end() ? nullptr : &it->second;
}

SimulatedWindow* SimulatedDesktop::State::windowLocked(WindowId id) {
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

SimulatedField* SimulatedDesktop::State::fieldLocked(FieldId id) {
    const auto it = fields.find(id);
    return it == fields.end() ? nullptr : &it->second;
}

// Walks the stacking order and skips hidden windows without removing them. If an application owns
// hidden window 7 in front of visible window 4, the answer is 4. Each id in frontToBack must also
// be in windows, because at() throws otherwise, so code that erases a window has to erase it from
// both.
std::optional<WindowId> SimulatedDesktop::State::frontWindowOfLocked(ProcessId pid) const {
    for (const WindowId id : frontToBack) {
        const auto& window = windows.at(id);
        if (window.owner == pid && window.visible) return id;
    }
    return std::nullopt;
}

// Each window remembers its own focused field, so only the front visible window's choice counts. A
// field focused in a window further back takes effect again once that window becomes the front
// one.
std::optional<FieldId> SimulatedDesktop::State::focusedFieldOfLocked(ProcessId pid) const {
    const auto front = frontWindowOfLocked(pid);
    if (!front) return std::nullopt;
    return windows.at(*front).focusedField;
}

// Falls back to the application element when no field has the focus, so there is always an element
// to compare or to put in a notification. The pid is not checked against the table.
AXElement SimulatedDesktop::State::focusedElementOfLocked(ProcessId pid) const {
    if (const auto field = focusedFieldOfLocked(pid)) return makeElement(ElementKind::field, *field);
    return makeElement(ElementKind::application, std::uint64_t(pid));
}

// Field frames are relative to their window, so moving a window moves its fields without touching
// them. A field at 20, 400 in a window at 100, 100 lands at 120, 500, and its size stays the same.
Rect SimulatedDesktop::State::screenFrameOfLocked(const SimulatedField& field) const {
    const auto& window = windows.at(field.window);
    const Rect& f = field.spec.frame;
    return {window.frame.x + f.x, window.frame.y + f.y, f.width, f.height};
}

// Elements can outlive what they point at, so the id is looked up again each time and gives
// nullopt once the application, window or field is gone. An application element becomes valid
// again if its pid is reused.
std::optional<ProcessId> SimulatedDesktop::State::ownerOfLocked(const AXElement& element) const {
    const auto id = idOf(element);
    switch (kindOf(element)) {
        case ElementKind::application:
            if (apps.contains(ProcessId(id))) return ProcessId(id);
            return std::nullopt;
        case ElementKind::window:
            if (const auto it = windows.find(id); it != windows.end()) return it->second.owner;
            return std::nullopt;
        case ElementKind::field:
            // The at() cannot miss as long as fields are erased together with their window, as
            // quit and closeWindow do.
            if (const auto it = fields.find(id); it != fields.end()) return windows.at(it->second.window).owner;
            return std::nullopt;
        default: return std::nullopt;
    }
}

void SimulatedDesktop::State::notifyLocked(ProcessId pid, const AXElement& element, const std::string& notification) {
    const AXElement appElement = makeElement(ElementKind::application, std::uint64_t(pid));
    // Observers are held weakly, so entries whose owner has let go are dropped here before the
    // list is walked.
    std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : observers) {
        auto observer = weak.lock();
        if (!observer || observer->pid != pid) continue;
        // A registration on the application element hears the notification for any element of that
        // application, while one on the element hears only its own. An observer registered on both
        // still gets one call, because the two tests are joined before posting.
        const bool registered = observer->registrations.contains({appElement.handle, notification}) ||
                                observer->registrations.contains({element.handle, notification});
        if (!registered) continue;
        mainExecutor.post([observer, element, notification] {
            // The flag is read when the task runs, not when it is queued, so an observer that
            // stops being alive in between is not called. The captured shared pointer keeps its
            // data valid until then.
            if (observer->alive.load()) observer->callback(element, notification);
        });
    }
}

void SimulatedDesktop::State::notifyEditLocked(const SimulatedField& field, bool valueChanged, bool selectionChanged) {
    const ProcessId pid = windows.at(field.window).owner;
    const AXElement element = makeElement(ElementKind::field, field.id);
    // When one edit changes both, the value notification is queued before the selection one.
    if (valueChanged) notifyLocked(pid, element, "AXValueChanged");
    if (selectionChanged) notifyLocked(pid, element, "AXSelectedTextChanged");
}

// Erasing first keeps each id in the list once, and does nothing for a window that was just
// created. Bringing 8 forward in 5, 3, 8 gives 8, 5, 3.
void SimulatedDesktop::State::bringToFrontLocked(WindowId window) {
    std::erase(frontToBack, window);
    frontToBack.insert(frontToBack.begin(), window);
}

void SimulatedDesktop::State::postToAll(
    const std::map<std::uint64_t, std::function<void(const RunningApplication&)>>& list,
    const RunningApplication& app) {
    for (const auto& [id, observer] : list) {
        // A queued task holds the State weakly, so it neither keeps a destroyed desktop alive nor
        // touches it. The pointer to the list is used only after the State has been locked, so the
        // list passed in must be a member of that State and not a temporary.
        std::weak_ptr<State> weak = shared_from_this();
        mainExecutor.post([weak, id, app, which = &list] {
            auto state = weak.lock();
            if (!state) return;
            std::function<void(const RunningApplication&)> call;
            {
                std::lock_guard lock(state->mutex);
                // The observer is looked up again by id when the task runs, so one removed after
                // the event was queued is not called.
                const auto it = which->find(id);
                if (it == which->end()) return;
                // The function is copied so that it can run after the mutex is released. An
                // observer may then call back into the desktop, or remove itself, without blocking
                // on the lock or destroying the function while it runs.
                call = it->second;
            }
            call(app);
        });
    }
}

// --- The desktop

struct SimulatedDesktop::Services {
    // The three objects share one State, so a change made through one interface is seen through
    // the others. Several platform interfaces are answered by the same object, which is why many
    // accessors return keyboard or workspace.
    explicit Services(const std::shared_ptr<State>& state) : accessibility(state), keyboard(state), workspace(state) {}
    SimulatedAccessibility accessibility;
    SimulatedKeyboard keyboard;
    SimulatedWorkspace workspace;
};

// The services are built from state_, so state_ has to stay declared before services_ in the
// class, because members are initialised in declaration order.
SimulatedDesktop::SimulatedDesktop(Executor& mainExecutor, const Clock& clock)
    : state_(std::make_shared<State>(mainExecutor, clock)), services_(std::make_unique<Services>(state_)) {
    // This program gets an ordinary entry in the application table, so windows, focus and lookups
    // treat it like any other. It is not made active here, and quit refuses to remove it.
    SimulatedApp self;
    self.pid = state_->ownPid;
    self.bundleIdentifier = "murmurelle";
    self.name = "Murmurelle";
    self.activationPolicy = ActivationPolicy::accessory;
    self.launchSequence = state_->nextSequence++;
    state_->apps.emplace(self.pid, std::move(self));
}

// Defined here because Services is incomplete in the header, and the unique_ptr needs the full
// type to delete it.
SimulatedDesktop::~SimulatedDesktop() = default;

AccessibilityBackend& SimulatedDesktop::accessibility() {
    return services_->accessibility;
}
SyntheticKeyboard& SimulatedDesktop::keyboard() {
    return services_->keyboard;
}
KeyTapProvider& SimulatedDesktop::keyTaps() {
    return services_->keyboard;
}
GlobalKeyMonitor& SimulatedDesktop::keyMonitor() {
    return services_->keyboard;
}
Workspace& SimulatedDesktop::workspace() {
    return services_->workspace;
}
WindowList& SimulatedDesktop::windowList() {
    return services_->workspace;
}
Screens& SimulatedDesktop::screens() {
    return services_->workspace;
}
WindowCapture& SimulatedDesktop::windowCapture() {
    return services_->workspace;
}
Pasteboard& SimulatedDesktop::pasteboard() {
    return services_->workspace;
}
Permissions& SimulatedDesktop::permissions() {
    return services_->workspace;
}
DesktopSettings& SimulatedDesktop::desktopSettings() {
    return services_->workspace;
}
TextMeasurement& SimulatedDesktop::textMeasurement() {
    return state_->metrics;
}

ProcessId SimulatedDesktop::ownPid() const {
    return state_->ownPid;
}

ProcessId SimulatedDesktop::launch(std::string bundleIdentifier, std::string name, ActivationPolicy policy,
                                   std::optional<ProcessId> reusePid) {
    std::lock_guard lock(state_->mutex);
    ProcessId pid = 0;
    // A requested pid is honoured only when it is positive and free. Otherwise the request is
    // dropped silently and the next free pid is used, so callers must rely on the returned value.
    if (reusePid && !state_->apps.contains(*reusePid) && *reusePid > 0) {
        pid = *reusePid;
    } else {
        while (state_->apps.contains(state_->nextPid)) ++state_->nextPid;
        pid = state_->nextPid++;
    }
    SimulatedApp app;
    app.pid = pid;
    app.bundleIdentifier = std::move(bundleIdentifier);
    app.name = std::move(name);
    app.activationPolicy = policy;
    app.launchSequence = state_->nextSequence++;
    // The description has to be made before the application is moved into the map, which leaves
    // the local one emptied.
    const auto description = state_->describeLocked(app);
    state_->apps.emplace(pid, std::move(app));
    state_->postToAll(state_->launchObservers, description);
    return pid;
}

void SimulatedDesktop::quit(ProcessId pid) {
    std::lock_guard lock(state_->mutex);
    auto* app = state_->appLocked(pid);
    if (!app || pid == state_->ownPid) return;
    // Copied while the entry still exists, because observers are told after it has been erased.
    // The active flag is cleared by hand, since activePid may still name this application at this
    // point.
    auto description = state_->describeLocked(*app);
    description.isActive = false;
    // The iterator is advanced by hand because erasing a window invalidates the one pointing at
    // it. The window's fields and its place in the stacking order go first, while its id and field
    // list can still be read.
    for (auto it = state_->windows.begin(); it != state_->windows.end();) {
        if (it->second.owner != pid) {
            ++it;
            continue;
        }
        for (const FieldId field : it->second.fields) state_->fields.erase(field);
        std::erase(state_->frontToBack, it->first);
        it = state_->windows.erase(it);
    }
    state_->apps.erase(pid);
    for (const auto& weak : state_->observers) {
        // Observers are matched by pid, so without this an observer of the ended application would
        // start hearing from a later one that was given the same pid.
        if (auto observer = weak.lock(); observer && observer->pid == pid) observer->registrations.clear();
    }
    if (state_->activePid == pid) state_->activePid.reset();
    state_->postToAll(state_->terminationObservers, description);
}

WindowId SimulatedDesktop::openWindow(ProcessId owner, std::string title, Rect frame, std::vector<std::string> lines,
                                      std::int64_t layer) {
    std::lock_guard lock(state_->mutex);
    // An unknown owner gives 0 instead of a window id. Nothing is added in that case, so every
    // window in the table starts out with a running owner.
    if (!state_->appLocked(owner)) return 0;
    SimulatedWindow window;
    window.id = state_->nextWindowId++;
    window.owner = owner;
    window.title = std::move(title);
    window.frame = frame;
    window.layer = layer;
    window.lines = std::move(lines);
    const WindowId id = window.id;
    state_->windows.emplace(id, std::move(window));
    state_->bringToFrontLocked(id);
    return id;
}

void SimulatedDesktop::closeWindow(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto* window = state_->windowLocked(id);
    if (!window) return;
    // The owner is copied out because the window pointer dangles once the entry is erased, and the
    // owner is still needed to find where the focus went.
    const ProcessId owner = window->owner;
    const AXElement before = state_->focusedElementOfLocked(owner);
    for (const FieldId field : window->fields) state_->fields.erase(field);
    std::erase(state_->frontToBack, id);
    state_->windows.erase(id);
    const AXElement after = state_->focusedElementOfLocked(owner);
    // Closing a window behind the front one leaves the focused element the same and stays silent.
    // A change in an application that is not active is not announced either.
    if (!(before == after) && state_->activePid == owner)
        state_->notifyLocked(owner, after, "AXFocusedUIElementChanged");
}

void SimulatedDesktop::setWindowTitle(WindowId id, std::string title) {
    std::lock_guard lock(state_->mutex);
    if (auto* window = state_->windowLocked(id)) window->title = std::move(title);
}

void SimulatedDesktop::setWindowFrame(WindowId id, Rect frame) {
    std::lock_guard lock(state_->mutex);
    if (auto* window = state_->windowLocked(id)) window->frame = frame;
}

void SimulatedDesktop::setWindowLines(WindowId id, std::vector<std::string> lines) {
    std::lock_guard lock(state_->mutex);
    if (auto* window = state_->windowLocked(id)) window->lines = std::move(lines);
}

// The window keeps its place in the stacking order while hidden, so showing it again puts it back
// at its old depth. To show it and raise it at once, use focusWindow.
void SimulatedDesktop::setWindowVisible(WindowId id, bool visible) {
    std::lock_guard lock(state_->mutex);
    if (auto* window = state_->windowLocked(id)) window->visible = visible;
}

FieldId SimulatedDesktop::addField(WindowId windowId, SimulatedFieldSpec spec) {
    std::lock_guard lock(state_->mutex);
    auto* window = state_->windowLocked(windowId);
    if (!window) return 0;
    SimulatedField field;
    field.id = state_->nextFieldId++;
    field.window = windowId;
    // The value must be read before the spec is moved on the next line. The text object then holds
    // the live contents as UTF-16, and later edits do not go back into spec.value.
    field.text.setValue(text::toUtf16(spec.value));
    field.spec = std::move(spec);
    const FieldId id = field.id;
    state_->fields.emplace(id, std::move(field));
    // The window's list of ids is what quit and closeWindow use to erase fields, so a field
    // missing from it would outlive its window. The new field does not take the focus.
    window->fields.push_back(id);
    return id;
}

void SimulatedDesktop::setScreens(std::vector<Screen> screens) {
    std::lock_guard lock(state_->mutex);
    state_->screenList = std::move(screens);
}

void SimulatedDesktop::focusApp(ProcessId pid) {
    std::lock_guard lock(state_->mutex);
    if (!state_->appLocked(pid)) return;
    // Also true when no application was active. Focusing the application that is already active
    // still raises its front window, but sends no notification.
    const bool changed = state_->activePid != pid;
    if (const auto front = state_->frontWindowOfLocked(pid)) state_->bringToFrontLocked(*front);
    state_->activePid = pid;
    if (changed) state_->notifyLocked(pid, state_->focusedElementOfLocked(pid), "AXFocusedUIElementChanged");
}

void SimulatedDesktop::focusWindow(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto* window = state_->windowLocked(id);
    if (!window) return;
    const ProcessId pid = window->owner;
    // Must be taken before the window is shown and raised, since both can change which window is
    // in front and so which element has the focus.
    const AXElement before = state_->focusedElementOfLocked(pid);
    const bool activated = state_->activePid != pid;
    window->visible = true;
    state_->bringToFrontLocked(id);
    state_->activePid = pid;
    const AXElement after = state_->focusedElementOfLocked(pid);
    // Activation is tested on its own because an application coming back to the front may have the
    // same focused element as before, and its observers still need to hear of it.
    if (activated || !(before == after)) state_->notifyLocked(pid, after, "AXFocusedUIElementChanged");
}

void SimulatedDesktop::focusField(FieldId id) {
    std::lock_guard lock(state_->mutex);
    auto* field = state_->fieldLocked(id);
    if (!field) return;
    auto& window = state_->windows.at(field->window);
    const ProcessId pid = window.owner;
    const AXElement before = state_->focusedElementOfLocked(pid);
    const bool activated = state_->activePid != pid;
    window.visible = true;
    // The focus is stored in the window, not in the desktop, so the field counts as focused only
    // because its window is also shown, raised and its application made active here.
    window.focusedField = id;
    state_->bringToFrontLocked(window.id);
    state_->activePid = pid;
    const AXElement after = state_->focusedElementOfLocked(pid);
    if (activated || !(before == after)) state_->notifyLocked(pid, after, "AXFocusedUIElementChanged");
}

void SimulatedDesktop::clearFieldFocus(ProcessId pid) {
    std::lock_guard lock(state_->mutex);
    const auto front = state_->frontWindowOfLocked(pid);
    if (!front) return;
    auto& window = state_->windows.at(*front);
    // Returning early keeps a second call from announcing a change that did not happen. After the
    // reset, the element announced is the application itself.
    if (!window.focusedField) return;
    window.focusedField.reset();
    state_->notifyLocked(pid, state_->focusedElementOfLocked(pid), "AXFocusedUIElementChanged");
}

void SimulatedDesktop::type(const std::string& text) {
    // Splitting by grapheme cluster makes a carriage return with its line feed one Return press,
    // and an accented letter built from two code points one key. Clusters other than space, line
    // breaks and tab go out with key code 0 and are told apart only by their text.
    for (const std::string_view cluster : text::graphemes(text)) {
        std::int64_t keyCode = 0;
        if (cluster == " ") keyCode = keycode::space;
        if (cluster == "\n" || cluster == "\r" || cluster == "\r\n") keyCode = keycode::returnKey;
        if (cluster == "\t") keyCode = keycode::tab;
        pressKey(keyCode, 0, text::toUtf16(cluster));
    }
}

KeyDelivery SimulatedDesktop::pressKey(std::int64_t keyCode, std::uint64_t flags, std::u16string text) {
    std::uint64_t held = 0;
    {
        std::lock_guard lock(state_->mutex);
        // The modifiers are read once, so the key-down and key-up carry the same flags even if a
        // callback changes what is held in between. The lock ends before delivery because tap
        // callbacks run inline and may call the desktop again.
        held = state_->heldModifiers;
    }
    const KeyEvent down{KeyEvent::Type::keyDown, keyCode, flags | held, text};
    const KeyDelivery delivery = state_->deliverKey(down);
    // The result of the key-up is ignored, so the returned delivery describes the key-down alone.
    state_->deliverKey(KeyEvent{KeyEvent::Type::keyUp, keyCode, flags | held, std::move(text)});
    return delivery;
}

void SimulatedDesktop::holdModifiers(std::uint64_t flags) {
    std::lock_guard lock(state_->mutex);
    // Replaces the whole set rather than adding to it, so 0 releases all modifiers.
    state_->heldModifiers = flags;
}

void SimulatedDesktop::moveCaret(FieldId id, std::int64_t location) {
    // A caret is a selection of length 0, counted in UTF-16 units. The lock is left to select,
    // which takes it.
    select(id, {location, 0});
}

void SimulatedDesktop::select(FieldId id, AXRange range) {
    std::lock_guard lock(state_->mutex);
    auto* field = state_->fieldLocked(id);
    if (!field) return;
    const AXRange before = field->text.selection();
    field->text.select(range);
    // Compares the selection the text ended up with, not the range asked for, so selecting the
    // same range twice notifies once.
    if (!(before == field->text.selection())) state_->notifyEditLocked(*field, false, true);
}

void SimulatedDesktop::setFieldValue(FieldId id, const std::string& text) {
    std::lock_guard lock(state_->mutex);
    auto* field = state_->fieldLocked(id);
    if (!field) return;
    const auto before = field->text.selection();
    const auto value = text::toUtf16(text);
    // Compared before the text is replaced. Setting an equal value still goes through setValue, so
    // it can send a selection notification without a value one.
    const bool valueChanged = value != field->text.value();
    field->text.setValue(value);
    state_->notifyEditLocked(*field, valueChanged, !(before == field->text.selection()));
}

bool SimulatedDesktop::copySelection() {
    std::lock_guard lock(state_->mutex);
    if (!state_->activePid) return false;
    const auto fieldId = state_->focusedFieldOfLocked(*state_->activePid);
    if (!fieldId) return false;
    const auto& field = state_->fields.at(*fieldId);
    const AXRange selection = field.text.selection();
    // Every refusal returns before the pasteboard is touched, so its text and change count stay as
    // they were.
    if (field.spec.secure || selection.length == 0) return false;
    // The selection counts UTF-16 units, so the cut is made on the UTF-16 value and converted
    // afterwards. With "hello world" and a selection at 6 of length 5, "world" is copied.
    state_->pasteboardText = text::fromUtf16(
        std::u16string_view(field.text.value()).substr(std::size_t(selection.location), std::size_t(selection.length)));
    ++state_->pasteboardChangeCount;
    return true;
}

void SimulatedDesktop::copyToPasteboard(const std::string& text) {
    std::lock_guard lock(state_->mutex);
    state_->pasteboardText = text;
    // The count moves even when the same text is copied again, so a reader watching the count sees
    // each copy.
    ++state_->pasteboardChangeCount;
}

void SimulatedDesktop::copyNonTextToPasteboard() {
    std::lock_guard lock(state_->mutex);
    state_->pasteboardText.reset();
    ++state_->pasteboardChangeCount;
}

// An id that is unknown or already closed gives an empty string, which looks the same as an empty
// field. The result is a copy, so later edits do not change it.
std::u16string SimulatedDesktop::fieldValue(FieldId id) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->fields.find(id);
    return it == state_->fields.end() ? std::u16string() : it->second.text.value();
}

AXRange SimulatedDesktop::fieldSelection(FieldId id) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->fields.find(id);
    return it == state_->fields.end() ? AXRange{} : it->second.text.selection();
}

std::vector<PostedKeyEvent> SimulatedDesktop::postedKeyEvents() const {
    std::lock_guard lock(state_->mutex);
    return state_->posted;
}

int SimulatedDesktop::accessCount(const std::string& attribute) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->accessCounts.find(attribute);
    return it == state_->accessCounts.end() ? 0 : it->second;
}

void SimulatedDesktop::resetAccessCounts() {
    std::lock_guard lock(state_->mutex);
    state_->accessCounts.clear();
}

int SimulatedDesktop::trustPrompts() const {
    std::lock_guard lock(state_->mutex);
    return state_->trustPrompts;
}

int SimulatedDesktop::screenRecordingRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->screenRecordingRequests;
}

std::vector<SettingsPane> SimulatedDesktop::openedPanes() const {
    std::lock_guard lock(state_->mutex);
    return state_->openedPanes;
}

std::vector<std::filesystem::path> SimulatedDesktop::revealedFiles() const {
    std::lock_guard lock(state_->mutex);
    return state_->revealedFiles;
}

// The setting is stored in the application's entry, as are the other per-application ones below.
// It therefore ends when the application quits, and a new one with the same pid starts without it.
// An unknown pid is ignored, and nullopt removes only the named attribute's failure.
void SimulatedDesktop::failAttribute(ProcessId pid, std::string attribute, std::optional<AXError> error) {
    std::lock_guard lock(state_->mutex);
    auto* app = state_->appLocked(pid);
    if (!app) return;
    if (error)
        app->failures[std::move(attribute)] = *error;
    else
        app->failures.erase(attribute);
}

void SimulatedDesktop::scriptAttribute(ProcessId pid, std::string attribute, std::optional<AXValue> value) {
    std::lock_guard lock(state_->mutex);
    auto* app = state_->appLocked(pid);
    if (!app) return;
    if (value)
        app->scripted[std::move(attribute)] = std::move(*value);
    else
        app->scripted.erase(attribute);
}

void SimulatedDesktop::setHostDelay(ProcessId pid, std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    if (auto* app = state_->appLocked(pid)) app->delay = delay;
}

void SimulatedDesktop::setTruncatesLongKeyStrings(ProcessId pid, bool truncates) {
    std::lock_guard lock(state_->mutex);
    if (auto* app = state_->appLocked(pid)) app->truncatesLongKeyStrings = truncates;
}

void SimulatedDesktop::setSelectedTextWrites(ProcessId pid, SelectedTextWrites behaviour) {
    std::lock_guard lock(state_->mutex);
    if (auto* app = state_->appLocked(pid)) app->selectedTextWrites = behaviour;
}

void SimulatedDesktop::setGivesTextMarkers(ProcessId pid, bool gives) {
    std::lock_guard lock(state_->mutex);
    if (auto* app = state_->appLocked(pid)) app->givesTextMarkers = gives;
}

void SimulatedDesktop::failObservers(ProcessId pid, std::optional<AXError> error) {
    std::lock_guard lock(state_->mutex);
    if (auto* app = state_->appLocked(pid)) app->observerFailure = error;
}

void SimulatedDesktop::failFocusedApplication(std::optional<AXError> error) {
    std::lock_guard lock(state_->mutex);
    state_->focusedApplicationFailure = error;
}

void SimulatedDesktop::failKeyEventCreation(int k) {
    std::lock_guard lock(state_->mutex);
    // Negative numbers are stored as 0, so -3 clears a pending failure just as 0 does.
    state_->keyEventsUntilFailure = std::max(k, 0);
}

void SimulatedDesktop::failWindowList(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->windowListFails = fails;
}

void SimulatedDesktop::setAccessibilityTrusted(bool trusted) {
    std::lock_guard lock(state_->mutex);
    state_->accessibilityTrusted = trusted;
}

void SimulatedDesktop::setInputMonitoring(PermissionState permission) {
    std::lock_guard lock(state_->mutex);
    state_->inputMonitoring = permission;
}

void SimulatedDesktop::setScreenRecording(bool granted) {
    std::lock_guard lock(state_->mutex);
    state_->screenRecording = granted;
}

void SimulatedDesktop::setGrantScreenRecordingOnRequest(bool grants) {
    std::lock_guard lock(state_->mutex);
    state_->grantScreenRecordingOnRequest = grants;
}

void SimulatedDesktop::setRefusesKeyTaps(bool refuses) {
    std::lock_guard lock(state_->mutex);
    // Only the flag is stored here. Taps that already exist are not switched off by this call,
    // which is the job of disableKeyTaps.
    state_->refusesKeyTaps = refuses;
}

void SimulatedDesktop::holdKeyElsewhere(KeyChord key, bool held) {
    std::vector<std::shared_ptr<SimulatedTapShared>> told;
    {
        std::lock_guard lock(state_->mutex);
        auto& keys = state_->keysHeldElsewhere;
        // Removing the key first keeps it in the list at most once, so a single release is enough
        // however often it was reported as held. The list must be up to date before the taps are
        // refreshed below.
        std::erase(keys, key);
        if (held) keys.push_back(key);
        for (const auto& weak : state_->taps) {
            auto tap = weak.lock();
            // Only taps for which the refresh returns true are collected. Moving the shared
            // pointer into the list keeps each one alive until its callback has run.
            if (tap && state_->refreshRefusedLocked(*tap)) told.push_back(std::move(tap));
        }
    }
    // Called after the mutex is released, so a callback can use the desktop without blocking on a
    // lock its own thread holds. The event is empty because this notice is not about a key press.
    for (const auto& tap : told) tap->callback(KeyTapEventType::keysRefused, KeyEvent{});
}

void SimulatedDesktop::disableKeyTaps(KeyTapEventType notice) {
    std::vector<std::shared_ptr<SimulatedTapShared>> told;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& weak : state_->taps) {
            auto tap = weak.lock();
            // Taps that are already off are not told again, so a second call in a row calls
            // nobody.
            if (!tap || !tap->enabled) continue;
            tap->enabled = false;
            told.push_back(std::move(tap));
        }
    }
    // All the taps are switched off before the first callback runs. A callback that turns its tap
    // back on is therefore not undone by this call.
    for (const auto& tap : told) tap->callback(notice, KeyEvent{});
}

}  // namespace murmurelle
