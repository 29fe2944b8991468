/*
 * Builds the set of desktop services a run uses, either from one in-process simulated desktop or
 * from a live X11 session, and hands it out behind the same interface. The simulated set forwards
 * its service accessors to a single object and cannot fail to open. The X11 set is assembled
 * service by service, and the first one that does not open ends the attempt with a reason in
 * French for the user. Callers therefore receive either a complete set or nothing, and the
 * references they take from it last only as long as the set itself.
 */
#include "Murmurelle/DesktopParts.h"

#include "Murmurelle/Windows/QtDesktopSettings.h"

#include "MurmurelleDesktopX11/AtspiAccessibility.h"
#include "MurmurelleDesktopX11/X11EventThread.h"
#include "MurmurelleDesktopX11/X11KeyTap.h"
#include "MurmurelleDesktopX11/X11Pasteboard.h"
#include "MurmurelleDesktopX11/X11Screens.h"
#include "MurmurelleDesktopX11/X11WindowCapture.h"
#include "MurmurelleDesktopX11/X11Workspace.h"
#include "MurmurelleDesktopX11/XInputKeyMonitor.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <unistd.h>

namespace murmurelle {
namespace {

class SimulatedDesktopParts final : public DesktopParts {
public:
    // The order follows the identifiers: the launch gives the host that the window needs, the
    // window gives the place for the field, and the field must exist before it can take the focus.
    // Trust is set first, so the host application is already launched under the requested
    // permission state.
    SimulatedDesktopParts(Executor& main, const Clock& clock, bool trusted) : desktop_(main, clock) {
        desktop_.setAccessibilityTrusted(trusted);
        const auto host = desktop_.launch("org.example.notes", "Bloc-notes");
        const auto window = desktop_.openWindow(host, "Brouillon");
        field_ = desktop_.addField(window, {});
        desktop_.focusField(field_);
    }

    AccessibilityBackend& accessibility() override { return desktop_.accessibility(); }
    Workspace& workspace() override { return desktop_.workspace(); }
    WindowList& windowList() override { return desktop_.windowList(); }
    SyntheticKeyboard& keyboard() override { return desktop_.keyboard(); }
    KeyTapProvider& keyTaps() override { return desktop_.keyTaps(); }
    Pasteboard& pasteboard() override { return desktop_.pasteboard(); }
    WindowCapture& windowCapture() override { return desktop_.windowCapture(); }
    GlobalKeyMonitor& keyMonitor() override { return desktop_.keyMonitor(); }
    TextMeasurement& textMeasurement() override { return desktop_.textMeasurement(); }
    Permissions& permissions() override { return desktop_.permissions(); }
    DesktopSettings& desktopSettings() override { return desktop_.desktopSettings(); }
    Screens& screens() override { return desktop_.screens(); }
    SimulatedDesktop* simulated() override { return &desktop_; }
    FieldId hostField() const override { return field_; }
    // The simulated desktop's windows are Qt's own: whatever platform Qt draws on blends them.
    bool drawsTranslucency() override { return true; }

private:
    SimulatedDesktop desktop_;
    FieldId field_ = 0;
};

// The accessors dereference their pointers without a check. This holds because open() is the only
// way to get an instance and returns one only after testing each pointer.
class X11DesktopParts final : public DesktopParts {
public:
    AccessibilityBackend& accessibility() override { return *accessibility_; }
    Workspace& workspace() override { return *workspace_; }
    // One X11Workspace object answers for both the workspace and the window list, so the two
    // references share its lifetime.
    WindowList& windowList() override { return *workspace_; }
    SyntheticKeyboard& keyboard() override { return *keyboard_; }
    KeyTapProvider& keyTaps() override { return *keyTaps_; }
    Pasteboard& pasteboard() override { return *pasteboard_; }
    WindowCapture& windowCapture() override { return *capture_; }
    GlobalKeyMonitor& keyMonitor() override { return *keyMonitor_; }
    TextMeasurement& textMeasurement() override { return textMeasurement_; }
    Permissions& permissions() override { return permissions_; }
    DesktopSettings& desktopSettings() override { return settings_; }
    Screens& screens() override { return *screens_; }
    // Asked of the screens at each call rather than kept here, so the answer is not frozen at the
    // time the set was opened.
    bool drawsTranslucency() override { return screens_->hasCompositor(); }
    bool prefersReducedMotion() override { return screens_->prefersReducedMotion(); }

    // Each failing return uses the comma operator: it assigns `reason`, then yields nullptr.
    // `reason` is left untouched on success. Leaving early destroys `parts`, which closes whatever
    // was already opened, in reverse order of declaration. If the pasteboard fails, for instance,
    // the capture, the workspace and the key taps go before the event thread.
    static std::unique_ptr<X11DesktopParts> open(Executor& main, std::string& reason) {
        auto parts = std::unique_ptr<X11DesktopParts>(new X11DesktopParts);
        parts->screens_ = X11Screens::open();
        if (!parts->screens_) return reason = "aucun serveur X ne répond sur DISPLAY", nullptr;
        parts->keyboard_ = XTestKeyboard::open();
        if (!parts->keyboard_ || !X11KeyTapProvider::isAvailable())
            return reason = "le serveur X n'offre pas l'extension XTest", nullptr;
        // Must come before the key taps, workspace, pasteboard and key monitor, which are all
        // given a reference to this thread.
        parts->events_ = X11EventThread::open();
        if (!parts->events_) return reason = "aucun serveur X ne répond sur DISPLAY", nullptr;
        parts->keyTaps_ = std::make_unique<X11KeyTapProvider>(*parts->events_);
        parts->workspace_ = X11Workspace::open(*parts->events_, main);
        parts->pasteboard_ = X11Pasteboard::open(*parts->events_);
        parts->capture_ = X11WindowCapture::open();
        // The three are tested together because they share one message; a null from any of them
        // gives the XFixes reason.
        if (!parts->workspace_ || !parts->pasteboard_ || !parts->capture_)
            return reason = "le serveur X n'offre pas l'extension XFixes", nullptr;
        parts->keyMonitor_ = XInputKeyMonitor::open(*parts->events_, main, ProcessId(getpid()));
        if (!parts->keyMonitor_) return reason = "le serveur X n'offre pas l'extension XInput 2", nullptr;
        parts->accessibility_ = AtspiAccessibility::open(main);
        if (!parts->accessibility_)
            return reason = "le bus d'accessibilité (AT-SPI) de la session ne répond pas", nullptr;
        return parts;
    }

private:
    // Private, so that a half-filled set cannot be made elsewhere; it is also why open() calls
    // `new` directly, since std::make_unique could not reach it.
    X11DesktopParts() = default;

    std::unique_ptr<X11Screens> screens_;
    std::unique_ptr<XTestKeyboard> keyboard_;
    // Before the services that watch through it: they go first, and it joins once none is left.
    std::unique_ptr<X11EventThread> events_;
    std::unique_ptr<X11KeyTapProvider> keyTaps_;
    std::unique_ptr<X11Workspace> workspace_;
    std::unique_ptr<X11Pasteboard> pasteboard_;
    std::unique_ptr<X11WindowCapture> capture_;
    std::unique_ptr<XInputKeyMonitor> keyMonitor_;
    QtTextMeasurement textMeasurement_;
    X11Permissions permissions_;
    QtDesktopSettings settings_;
    std::unique_ptr<AtspiAccessibility> accessibility_;
};

}  // namespace

std::unique_ptr<DesktopParts> makeSimulatedDesktopParts(Executor& main, const Clock& clock, bool trusted) {
    return std::make_unique<SimulatedDesktopParts>(main, clock, trusted);
}

std::unique_ptr<DesktopParts> openX11DesktopParts(Executor& main, std::string& reason) {
    return X11DesktopParts::open(main, reason);
}

}  // namespace murmurelle
