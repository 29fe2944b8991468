#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/MenuModel.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleCore/DownloadableModel.h"
#include "MurmurelleOverlay/CarnetData.h"
#include "MurmurellePlatform/TextMeasurement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class PreferencesStore;
class TypingHistoryStore;

// The look of the status icon.
enum class IconState { disabled, coulisse, listening, murmure, capturing };

// What the application object asks of its windows. The executable gives Qt windows behind these,
// the tests recording fakes, so that the orchestration never needs a display. Each grows with the
// behaviour that uses it.
class GhostSurface {
public:
    virtual ~GhostSurface() = default;
    virtual bool isVisible() const = 0;
    virtual void hide() = 0;

    // The ghost right after the caret (top-left screen coordinates), within `field` where it is known;
    // `caretIndex` counts UTF-16 units of `hostText`. An empty text hides it.
    virtual void show(const std::string& text, const Rect& caretRect, std::optional<std::string_view> hostText,
                      std::optional<long> caretIndex, const std::optional<FontSpec>& hostFont,
                      const std::optional<Rect>& field) = 0;
    // What is left of the ghost once `written`, the start of what it shows, went into the field: drawn
    // where `written` ends, until a read of the field places it again. Nothing when no ghost is drawn.
    virtual void showAfterWritten(const std::string& text, const std::string& written) = 0;
    // A typo correction beside the misspelt word's rectangle, or placed from the caret by measuring.
    virtual void showCorrection(const std::string& original, const std::string& suggestion, const Rect& wordRect,
                                const std::optional<FontSpec>& font) = 0;
    virtual void showCorrectionEstimated(const std::string& original, const std::string& suggestion,
                                         const std::string& separatorAfterWord, const Rect& caretRect,
                                         const std::optional<FontSpec>& font) = 0;
    virtual bool isUsableWordRect(const Rect& rect) const = 0;
    // Whether a caret there stands on one of the screens (top-left screen coordinates); with no
    // screen known, it does.
    virtual bool isOnScreen(const Rect& caretRect) const = 0;
    // Fonts as the ghost draws them: the installed family at that size, or nothing; the system font.
    virtual std::optional<FontSpec> font(const std::string& familyName, double pointSize) = 0;
    virtual FontSpec systemFont(double pointSize) = 0;
};

class PresenceSurface {
public:
    virtual ~PresenceSurface() = default;
    virtual void hide() = 0;

    // At a field rectangle in top-left screen coordinates.
    virtual void show(const Rect& fieldRect) = 0;
};

class TranslationCardSurface {
public:
    virtual ~TranslationCardSurface() = default;
    // After the user dragged the card: the application it was shown for, and the offset.
    using MovedHandler = std::function<void(const std::optional<std::string>& bundleID, Size offset)>;
    virtual void setOnMoved(MovedHandler handler) = 0;
    // Beside the field (screen coordinates, top left; the zero rectangle when unknown), off the line of
    // the caret when it is known, moved by the offset the user last dragged it to; calls off a pending
    // hide.
    virtual void show(const Rect& fieldRect, std::string header, std::string body, Size savedOffset,
                      std::optional<std::string> bundleID, std::optional<Rect> caretRect) = 0;
    // On screen, fading out included.
    virtual bool isVisible() const = 0;
    // The user dragged it since it was last shown: it stays where it was put, until the next show.
    virtual bool isPinnedByUser() const = 0;
    virtual void update(std::string body) = 0;
    virtual void setBadge(std::optional<std::string> badge) = 0;  // none or empty clears it
    virtual void scheduleAutoHide(double seconds) = 0;
};

class UsageCardSurface {
public:
    virtual ~UsageCardSurface() = default;
    virtual bool isVisible() const = 0;
    virtual void show(const CarnetData& data) = 0;
    virtual void hide() = 0;
};

class StatusMenuSurface {
public:
    virtual ~StatusMenuSurface() = default;
    // Shows the status item with that menu; false when the desktop has no place for one (the menu's
    // commands then stay reachable only through the signals the executable handles).
    virtual bool install(MenuModel menu) = 0;
    // The installed menu's items took these titles, enabled and hidden flags; the items stay the same.
    virtual void refresh(const MenuModel& menu) = 0;
    virtual void setIcon(IconState state) = 0;
};

// What the onboarding window is built with.
struct OnboardingSetup {
    std::optional<DownloadableModel> ghost;
    std::optional<DownloadableModel> translation;
    std::function<bool()> ghostReady;        // asked again at every call
    std::function<void()> onGhostInstalled;  // main thread
};

class OnboardingSurface {
public:
    virtual ~OnboardingSurface() = default;
    virtual void show() = 0;
};

class InstructionsEditorSurface {
public:
    virtual ~InstructionsEditorSurface() = default;
    virtual void show() = 0;
};

// A window that the status menu opens; made on first use and kept.
class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    virtual void show() = 0;
};

// The preferences window, brought to the front on the tab it was left on, or on the tab of that label.
class PreferencesSurface : public WindowSurface {
public:
    virtual void showTab(const std::string& label) = 0;
};

// What the preferences window is built with: the settings it writes into, the screen-recording
// permission it shows, and the actions it hands back to the application object (main thread).
struct PreferencesSetup {
    PreferencesStore& store;
    RefusedKeys& refusedKeys;
    std::function<bool()> hasCapturePermission;
    std::function<void(std::function<void()> done)> forcePermissionPrompt;
    std::function<void(bool)> onCaptureToggle;
    std::function<void()> onOpenOnboarding;
    std::function<void()> onOpenHistoryViewer;
    std::function<void()> onClearPersonalization;
};

// Makes the windows; each is made once by the application object and kept.
class SurfaceFactory {
public:
    virtual ~SurfaceFactory() = default;
    virtual std::unique_ptr<GhostSurface> makeGhost() = 0;
    virtual std::unique_ptr<PresenceSurface> makePresence() = 0;
    virtual std::unique_ptr<TranslationCardSurface> makeTranslationCard() = 0;
    virtual std::unique_ptr<UsageCardSurface> makeUsageCard() = 0;
    virtual std::unique_ptr<StatusMenuSurface> makeStatusMenu() = 0;
    virtual std::unique_ptr<OnboardingSurface> makeOnboarding(OnboardingSetup setup) = 0;
    virtual std::unique_ptr<InstructionsEditorSurface> makeInstructionsEditor() = 0;

    // Whether one of the program's own windows has the keyboard focus.
    virtual bool ownWindowActive() const = 0;
    virtual std::unique_ptr<PreferencesSurface> makePreferences(PreferencesSetup setup) = 0;
    virtual std::unique_ptr<WindowSurface> makeHistoryViewer(TypingHistoryStore& history) = 0;
};

}  // namespace murmurelle
