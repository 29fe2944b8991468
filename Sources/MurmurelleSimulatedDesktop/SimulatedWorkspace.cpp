/*
 * Answers questions about applications, windows, screens, the pasteboard and permissions from the
 * shared state. Most calls take the state's mutex, copy out what is asked for and return values,
 * so a result is a snapshot that later changes do not touch. Capturing a window works in two
 * steps: a picture is assembled from the window and its fields under the lock, then rendered
 * without it. The few calls that change anything record requests or grant screen recording.
 */
#include "MurmurelleSimulatedDesktop/SimulatedServices.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleSimulatedDesktop/WindowRenderer.h"

#include <algorithm>

namespace murmurelle {

std::optional<RunningApplication> SimulatedWorkspace::frontmostApplication() {
    std::lock_guard lock(state_->mutex);
    if (!state_->activePid) return std::nullopt;
    const auto* app = state_->appLocked(*state_->activePid);
    if (!app) return std::nullopt;
    return state_->describeLocked(*app);
}

std::optional<RunningApplication> SimulatedWorkspace::runningApplication(ProcessId pid) {
    std::lock_guard lock(state_->mutex);
    const auto* app = state_->appLocked(pid);
    if (!app) return std::nullopt;
    return state_->describeLocked(*app);
}

std::vector<RunningApplication> SimulatedWorkspace::runningApplications() {
    std::lock_guard lock(state_->mutex);
    std::vector<const SimulatedApp*> apps;
    for (const auto& [pid, app] : state_->apps) apps.push_back(&app);
    // The map is ordered by pid, so launch order has to be restored here.
    std::sort(apps.begin(), apps.end(), [](auto* a, auto* b) { return a->launchSequence < b->launchSequence; });
    std::vector<RunningApplication> result;
    for (const auto* app : apps) result.push_back(state_->describeLocked(*app));
    return result;
}

ProcessId SimulatedWorkspace::ownPid() {
    return state_->ownPid;
}

Subscription SimulatedWorkspace::observeLaunches(std::function<void(const RunningApplication&)> observer) {
    // The member pointer picks the table, and the returned subscription erases the entry from that
    // same table.
    return state_->subscribe(&SimulatedDesktop::State::launchObservers, std::move(observer));
}

Subscription SimulatedWorkspace::observeTerminations(std::function<void(const RunningApplication&)> observer) {
    return state_->subscribe(&SimulatedDesktop::State::terminationObservers, std::move(observer));
}

std::optional<std::vector<WindowInfo>> SimulatedWorkspace::onScreenWindows() {
    std::lock_guard lock(state_->mutex);
    if (state_->windowListFails) return std::nullopt;
    std::vector<WindowInfo> result;
    for (const WindowId id : state_->frontToBack) {
        // Both lookups with at() throw on an unknown id, so frontToBack may name only windows in
        // the table, and a visible window's owner must still be in apps.
        const auto& window = state_->windows.at(id);
        if (!window.visible) continue;
        const auto& app = state_->apps.at(window.owner);
        result.push_back({id, window.layer, window.owner, app.name, window.title, window.frame});
    }
    return result;
}

std::vector<Screen> SimulatedWorkspace::screens() {
    std::lock_guard lock(state_->mutex);
    return state_->screenList;
}

std::optional<Screen> SimulatedWorkspace::mainScreen() {
    std::lock_guard lock(state_->mutex);
    if (state_->screenList.empty()) return std::nullopt;
    if (state_->activePid) {
        if (const auto front = state_->frontWindowOfLocked(*state_->activePid)) {
            const Rect& frame = state_->windows.at(*front).frame;
            // The window's midpoint decides, not its overlap: on a screen 1440 wide, a window at x
            // 1300 with width 200 has its middle at 1400 and belongs there, though it reaches
            // 1500. If no screen contains the midpoint, the first one is used.
            for (const auto& screen : state_->screenList)
                if (screen.frame.contains(Point{frame.midX(), frame.midY()})) return screen;
        }
    }
    return state_->screenList.front();
}

bool SimulatedWorkspace::preflightAccess() {
    std::lock_guard lock(state_->mutex);
    return state_->screenRecording;
}

bool SimulatedWorkspace::requestAccess() {
    std::lock_guard lock(state_->mutex);
    ++state_->screenRecordingRequests;
    // A request can only turn the permission on. Without this setting it is counted and the
    // present answer is returned unchanged.
    if (state_->grantScreenRecordingOnRequest) state_->screenRecording = true;
    return state_->screenRecording;
}

std::variant<std::vector<ShareableWindow>, CaptureError> SimulatedWorkspace::shareableWindows() {
    std::lock_guard lock(state_->mutex);
    if (!state_->screenRecording) return CaptureError{"screen recording is not granted"};
    std::vector<ShareableWindow> result;
    for (const WindowId id : state_->frontToBack) {
        const auto& window = state_->windows.at(id);
        if (!window.visible) continue;
        result.push_back({id, window.owner, state_->apps.at(window.owner).bundleIdentifier, window.frame});
    }
    return result;
}

std::variant<PixelImage, CaptureError> SimulatedWorkspace::captureWindow(WindowId id, int widthPixels,
                                                                         int heightPixels) {
    if (widthPixels <= 0 || heightPixels <= 0) return CaptureError{"empty image size"};
    // Filled with copies while the lock is held, so that rendering below needs neither the lock
    // nor the live window.
    WindowPicture picture;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->screenRecording) return CaptureError{"screen recording is not granted"};
        const auto* window = state_->windowLocked(id);
        if (!window || !window->visible) return CaptureError{"no such window on screen"};
        picture.title = window->title;
        picture.size = window->frame.size();
        picture.lines = window->lines;
        for (const FieldId fieldId : window->fields) {
            const auto& field = state_->fields.at(fieldId);
            WindowPicture::Field drawn;
            drawn.frame = field.spec.frame;
            drawn.font = field.spec.font;
            drawn.placeholder = field.spec.placeholder.value_or("");
            const auto& value = field.text.value();
            const double advance = SimulatedTextMetrics::advance(field.spec.font);
            const double lineHeight = SimulatedTextMetrics::lineHeight(field.spec.font);
            for (const auto& placed : field.text.layout(drawn.frame.width, drawn.font)) {
                // A line break takes part in the layout but has no glyph to draw.
                if (placed.isLineBreak) continue;
                // The layout gives offsets in UTF-16 units, so the cluster is cut from the UTF-16
                // value before it is converted.
                const auto cluster =
                    text::fromUtf16(std::u16string_view(value).substr(placed.begin16, placed.end16 - placed.begin16));
                drawn.glyphs.push_back({field.spec.secure ? std::string("•") : cluster,
                                        {drawn.frame.x + TextFieldModel::insetX + placed.column * advance,
                                         drawn.frame.y + TextFieldModel::insetY + placed.line * lineHeight}});
            }
            picture.fields.push_back(std::move(drawn));
        }
    }
    return WindowRenderer::render(picture, widthPixels, heightPixels);
}

std::int64_t SimulatedWorkspace::changeCount() {
    std::lock_guard lock(state_->mutex);
    return state_->pasteboardChangeCount;
}

std::optional<std::string> SimulatedWorkspace::plainText() {
    std::lock_guard lock(state_->mutex);
    // Nothing when the pasteboard holds no text, which is distinct from an empty string.
    return state_->pasteboardText;
}

PermissionState SimulatedWorkspace::inputMonitoring() {
    std::lock_guard lock(state_->mutex);
    return state_->inputMonitoring;
}

bool SimulatedWorkspace::screenRecording() {
    std::lock_guard lock(state_->mutex);
    return state_->screenRecording;
}

// The simulated desktop has every page and a file manager; it only notes what it was asked to show.
bool SimulatedWorkspace::openPane(SettingsPane pane) {
    std::lock_guard lock(state_->mutex);
    // Appended in order with repeats kept, so the list shows how often each pane was asked for.
    state_->openedPanes.push_back(pane);
    return true;
}

bool SimulatedWorkspace::revealFile(const std::filesystem::path& file) {
    std::lock_guard lock(state_->mutex);
    // The path is noted as given, without checking that the file exists, and the call reports
    // success regardless.
    state_->revealedFiles.push_back(file);
    return true;
}

}  // namespace murmurelle
