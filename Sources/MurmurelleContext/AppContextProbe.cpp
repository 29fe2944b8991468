#include "MurmurelleContext/AppContextProbe.h"

#include "MurmurelleBase/Text.h"

#include <array>
#include <cassert>
#include <string_view>

namespace murmurelle {
namespace {

// Windows of the desktop shell never count as the user's application.
bool isSystemShell(std::string_view bundleID) {
    static constexpr std::array<std::string_view, 21> shell{
        "com.apple.WindowManager",
        "com.apple.dock",
        "com.apple.loginwindow",
        "com.apple.controlcenter",
        "com.apple.notificationcenterui",
        // Linux desktop shells and panels, by desktop-entry id and by the class of their windows.
        "gnome-shell",
        "Gnome-shell",
        "plasmashell",
        "org.kde.plasmashell",
        "xfce4-panel",
        "Xfce4-panel",
        "xfdesktop",
        "Xfdesktop",
        "mate-panel",
        "Mate-panel",
        "lxpanel",
        "Lxpanel",
        "cinnamon",
        "Cinnamon",
        "plank",
        "Plank",
    };
    for (const auto id : shell)
        if (id == bundleID) return true;
    return false;
}

}  // namespace

AppContextProbe::AppContextProbe(Workspace& workspace, WindowList& windowList, AccessibilityBackend& accessibility,
                                 Executor& sequence)
    : workspace_(workspace), windowList_(windowList), accessibility_(accessibility), sequence_(sequence) {}

AppContext AppContextProbe::snapshot() {
    assert(sequence_.isCurrent() && "the probe reads only on its sequence");
    return readSnapshot();
}

void AppContextProbe::snapshot(Executor& caller, Reply<AppContext> done) {
    postAndReply(
        sequence_, caller, [this] { return readSnapshot(); }, std::move(done));
}

std::optional<AppContextProbe::ChosenWindow> AppContextProbe::topmostOnScreenWindow() {
    const auto windows = windowList_.onScreenWindows();
    if (!windows) return std::nullopt;
    const ProcessId self = workspace_.ownPid();
    for (const auto& window : *windows) {
        if (window.layer != 0) continue;  // menus, panels, the menu bar
        if (!window.ownerPid || *window.ownerPid == self) continue;
        // An owner without a record or an identifier passes.
        const auto app = workspace_.runningApplication(*window.ownerPid);
        if (app && app->bundleIdentifier && isSystemShell(*app->bundleIdentifier)) continue;
        ChosenWindow chosen{*window.ownerPid, window.ownerName, std::nullopt};
        if (window.title && !window.title->empty()) chosen.name = window.title;
        return chosen;
    }
    return std::nullopt;
}

AppContext AppContextProbe::readSnapshot() {
    const auto window = topmostOnScreenWindow();
    if (!window) return {};
    AppContext context;
    const auto app = workspace_.runningApplication(window->ownerPid);
    if (app) context.bundleID = app->bundleIdentifier;
    context.localizedName = app && app->localizedName ? app->localizedName : window->ownerName;
    // A title the application reports stays, even empty; the window list's name is only a fallback.
    const auto title = focusedWindowTitle(accessibility_.application(window->ownerPid));
    context.windowTitle = title ? title : window->name;
    return context;
}

std::optional<std::string> AppContextProbe::focusedWindowTitle(const AXElement& application) {
    auto window = accessibility_.copyAttribute(application, "AXFocusedWindow").as<AXElement>();
    if (!window || window->isNull()) window = accessibility_.copyAttribute(application, "AXMainWindow").as<AXElement>();
    if (!window || window->isNull()) return std::nullopt;
    return copyStringAttr(*window, "AXTitle");
}

std::optional<std::string> AppContextProbe::copyStringAttr(const AXElement& element, std::string_view attribute) {
    const auto value = accessibility_.copyAttribute(element, attribute).as<std::u16string>();
    if (!value) return std::nullopt;
    return text::fromUtf16(*value);
}

}  // namespace murmurelle
