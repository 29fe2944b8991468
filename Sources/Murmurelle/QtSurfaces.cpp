/*
 * Gives the application its windows behind abstract surfaces. Small adapters hold a Qt window by
 * value and forward calls to it, so the window lives exactly as long as the surface the caller
 * owns; the status item and the instructions editor are surfaces themselves and need no adapter.
 * `QtSurfaces` makes them all, passing on the services it was given and its own desktop and text
 * measurement. A ghost keeps references into the factory, which must therefore outlive it. The
 * factory also notes, without owning them, the ghost and the two cards made last.
 */
#include "Murmurelle/QtSurfaces.h"

#include "Murmurelle/QtStatusItem.h"
#include "Murmurelle/Windows/HistoryViewerWindow.h"
#include "Murmurelle/Windows/OnboardingWindow.h"
#include "Murmurelle/Windows/PreferencesWindow.h"

#include "Murmurelle/Windows/CustomInstructionsWindow.h"
#include "MurmurelleOverlay/CarnetWindow.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurelleOverlay/PresenceIndicatorWindow.h"
#include "MurmurelleOverlay/TranslationHUDWindow.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace murmurelle {

namespace {

// The window and the font queries below use the same measurement, so a font obtained here comes
// from the object that the window measures with.
struct QtGhost final : GhostSurface {
    QtGhost(const OverlayDesktop& desktop, TextMeasurement& m, const Environment& environment,
            const std::function<std::vector<Rect>()>& screens)
        : measurement(m), window(desktop, m, environment), screens(screens) {}
    bool isVisible() const override { return window.isVisible(); }
    void hide() override { window.hide(); }
    void show(const std::string& text, const Rect& caretRect, std::optional<std::string_view> hostText,
              std::optional<long> caretIndex, const std::optional<FontSpec>& hostFont,
              const std::optional<Rect>& field) override {
        window.show(text, caretRect, hostText, caretIndex, hostFont, field);
    }
    void showAfterWritten(const std::string& text, const std::string& written) override {
        window.showAfterWritten(text, written);
    }
    void showCorrection(const std::string& original, const std::string& suggestion, const Rect& wordRect,
                        const std::optional<FontSpec>& font) override {
        window.showCorrection(original, suggestion, wordRect, font);
    }
    void showCorrectionEstimated(const std::string& original, const std::string& suggestion,
                                 const std::string& separatorAfterWord, const Rect& caretRect,
                                 const std::optional<FontSpec>& font) override {
        window.showCorrectionEstimated(original, suggestion, separatorAfterWord, caretRect, font);
    }
    bool isUsableWordRect(const Rect& rect) const override { return OverlayWindow::isUsableWordRect(rect); }
    // The middle of the caret decides. On a screen 1080 high, a caret from y 1070 to 1100 has its
    // middle at 1085 and counts as off it, although its top is still visible. With no frames known
    // the answer is yes, so that a desktop that cannot list its screens still gets a ghost.
    bool isOnScreen(const Rect& caretRect) const override {
        // Calling an unset function would throw, so it is taken as an empty list.
        const auto frames = screens ? screens() : std::vector<Rect>{};
        const Point middle{caretRect.midX(), caretRect.midY()};
        return frames.empty() ||
               std::any_of(frames.begin(), frames.end(), [&](const Rect& frame) { return frame.contains(middle); });
    }
    std::optional<FontSpec> font(const std::string& familyName, double pointSize) override {
        return measurement.font(familyName, pointSize);
    }
    FontSpec systemFont(double pointSize) override { return measurement.systemFont(pointSize); }
    TextMeasurement& measurement;
    OverlayWindow window;
    // A reference to the factory's own function, not a copy: frames set after the ghost was made
    // are used from the next question on.
    const std::function<std::vector<Rect>()>& screens;
};

struct QtPresence final : PresenceSurface {
    explicit QtPresence(const OverlayDesktop& desktop) : window(desktop) {}
    void hide() override { window.hide(); }
    void show(const Rect& fieldRect) override { window.show(fieldRect); }
    PresenceIndicatorWindow window;
};

struct QtCard final : TranslationCardSurface {
    QtCard(const OverlayDesktop& desktop, Executor& main, const Clock& clock) : window(desktop, main, clock) {}
    // The window has one handler, so setting another replaces it.
    void setOnMoved(MovedHandler handler) override { window.onMoved = std::move(handler); }
    void show(const Rect& fieldRect, std::string header, std::string body, Size savedOffset,
              std::optional<std::string> bundleID, std::optional<Rect> caretRect) override {
        // The texts arrive by value and are moved on, so the caller need not keep them alive once
        // the card is shown.
        window.show(fieldRect, std::move(header), std::move(body), savedOffset, std::move(bundleID), caretRect);
    }
    bool isVisible() const override { return window.isVisible(); }
    bool isPinnedByUser() const override { return window.isPinnedByUser(); }
    void update(std::string body) override { window.update(std::move(body)); }
    void setBadge(std::optional<std::string> badge) override { window.setBadge(std::move(badge)); }
    void scheduleAutoHide(double seconds) override { window.scheduleAutoHide(seconds); }
    TranslationHUDWindow window;
};

struct QtCarnet final : UsageCardSurface {
    QtCarnet(const OverlayDesktop& desktop, Executor& main, const Clock& clock) : window(desktop, main, clock) {}
    bool isVisible() const override { return window.isVisible(); }
    void show(const CarnetData& data) override { window.show(data); }
    void hide() override { window.hide(); }
    CarnetWindow window;
};

// The setup is taken by value and emptied into the window. Each callback is moved from a member of
// its own, so the order in which the arguments are evaluated does not matter.
struct QtOnboarding final : OnboardingSurface {
    QtOnboarding(OnboardingSetup setup, const WindowParts& parts, Executor& main)
        : window(parts.access, main, parts.modelDownloads, std::move(setup.ghost), std::move(setup.ghostReady),
                 std::move(setup.translation), std::move(setup.onGhostInstalled)) {}
    void show() override { window.show(); }
    OnboardingWindow window;
};

// Sorts the flat setup into the groups the window expects: what its controls trigger, the
// screen-recording permission, and the desktop's services. The callbacks are moved out, so a setup
// serves for one window.
struct QtPreferences final : PreferencesSurface {
    QtPreferences(PreferencesSetup setup, const WindowParts& parts, const Environment& environment, Executor& main)
        : window(setup.store, environment,
                 windows::PreferencesCallbacks{std::move(setup.onCaptureToggle), std::move(setup.onOpenOnboarding),
                                               std::move(setup.onOpenHistoryViewer),
                                               std::move(setup.onClearPersonalization)},
                 windows::ScreenRecordingAccess{std::move(setup.hasCapturePermission),
                                                std::move(setup.forcePermissionPrompt)},
                 windows::PreferencesDesktop{parts.access, parts.loginItem, parts.logFile, &setup.refusedKeys}, main) {}
    void show() override { window.show(); }
    // The tab is asked for by its label, read as UTF-8, rather than by a position.
    void showTab(const std::string& label) override { window.showTab(QString::fromStdString(label)); }
    windows::PreferencesWindow window;
};

struct QtHistoryViewer final : WindowSurface {
    QtHistoryViewer(TypingHistoryStore& history, Executor& main) : window(history, main) {}
    void show() override { window.show(); }
    HistoryViewerWindow window;
};

}  // namespace

// The executor, the clock, the environment and the defaults are kept as references and must
// outlive the factory. The desktop starts as Qt's and can still be changed through
// `overlayDesktop` before the first overlay is made.
QtSurfaces::QtSurfaces(Executor& main, const Clock& clock, const Environment& environment, UserDefaults& defaults,
                       WindowParts windows)
    : main_(main),
      clock_(clock),
      environment_(environment),
      defaults_(defaults),
      windows_(std::move(windows)),
      desktop_(qtOverlayDesktop()) {}

std::unique_ptr<GhostSurface> QtSurfaces::makeGhost() {
    auto ghost = std::make_unique<QtGhost>(desktop_, measurement_, environment_, screenFrames_);
    // The adapter stays where it is on the heap when its `unique_ptr` is moved to the caller, so
    // this address remains good until the surface is destroyed. Making another ghost replaces it;
    // nothing resets it to null.
    ghost_ = &ghost->window;
    return ghost;
}
std::unique_ptr<PresenceSurface> QtSurfaces::makePresence() {
    return std::make_unique<QtPresence>(desktop_);
}
std::unique_ptr<TranslationCardSurface> QtSurfaces::makeTranslationCard() {
    auto card = std::make_unique<QtCard>(desktop_, main_, clock_);
    card_ = &card->window;
    return card;
}
std::unique_ptr<UsageCardSurface> QtSurfaces::makeUsageCard() {
    auto carnet = std::make_unique<QtCarnet>(desktop_, main_, clock_);
    carnet_ = &carnet->window;
    return carnet;
}
std::unique_ptr<StatusMenuSurface> QtSurfaces::makeStatusMenu() {
    // Nothing of Qt is created yet: the menu and the tray come with `install`.
    return std::make_unique<QtStatusItem>();
}
std::unique_ptr<OnboardingSurface> QtSurfaces::makeOnboarding(OnboardingSetup setup) {
    // `windows_` is lent as const, so nothing is moved out of it and it serves the preferences as
    // well.
    return std::make_unique<QtOnboarding>(std::move(setup), windows_, main_);
}
std::unique_ptr<InstructionsEditorSurface> QtSurfaces::makeInstructionsEditor() {
    return std::make_unique<CustomInstructionsWindow>(defaults_);
}
// The overlays never take the focus, so an active window of ours is one the user opened. A window
// closed a moment ago (the status menu, the preferences) may still be named active until the desktop
// says where the focus went: only one on screen counts.
bool QtSurfaces::ownWindowActive() const {
    // Null when no window of this program has the focus, which gives false.
    const QWidget* active = QApplication::activeWindow();
    return active && active->isVisible();
}
std::unique_ptr<PreferencesSurface> QtSurfaces::makePreferences(PreferencesSetup setup) {
    return std::make_unique<QtPreferences>(std::move(setup), windows_, environment_, main_);
}
std::unique_ptr<WindowSurface> QtSurfaces::makeHistoryViewer(TypingHistoryStore& history) {
    return std::make_unique<QtHistoryViewer>(history, main_);
}

}  // namespace murmurelle
