/*
 * Stands in for the application's windows: a factory hands out fake surfaces that draw nothing and
 * write each call into one shared SurfaceRecord. The record belongs to the factory and the
 * surfaces hold references into it, so the factory must outlive the surfaces it made. Data goes
 * both ways, since some fields are also answers that a test sets beforehand, such as whether a
 * tray exists or whether the user has pinned the card. No timer runs here, so a test plays an
 * auto-hide or a drag by changing the fields itself.
 */
#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// What the application object did to its windows, kept by the factory so that a test can read it
// after the windows were handed over.
struct SurfaceRecord {
    int ghostsMade = 0;
    int presencesMade = 0;
    bool ghostVisible = false;
    // Counts every call, even with nothing on screen, unlike presenceHides.
    int ghostHides = 0;
    int statusMenusInstalled = 0;
    // The latest menu, whether it came from the install or from a refresh.
    std::optional<MenuModel> statusMenu;
    std::vector<IconState> icons;
    std::vector<OnboardingSetup> onboardings;
    int onboardingShows = 0;
    int editorShows = 0;
    // The handler the application registered. A test calls it to play the user dragging the card.
    TranslationCardSurface::MovedHandler cardMoved;
    // The translation card: every show, and its state since the last one.
    struct CardShow {
        Rect fieldRect;
        std::string header;
        std::string body;
        Size savedOffset;
        std::optional<std::string> bundleID;
        std::optional<Rect> caretRect;
    };
    std::vector<CardShow> cardShows;
    // On screen since its last show until a test says its auto-hide ran, or the user dragged it.
    bool cardVisible = false;
    // Set by a test to play a drag; the next show clears it.
    bool cardPinned = false;
    std::vector<std::string> cardBodies;  // every body since the last show, the shown one first
    std::optional<std::string> cardBadge;
    // The last delay asked for, in seconds. Nothing counts it down: a test clears cardVisible when
    // the time is meant to be over.
    std::optional<double> cardAutoHide;
    // What install() answers; false plays a desktop with no tray.
    bool statusTrayAvailable = true;

    // The ghost and the badge as the pass drives them.
    struct GhostShow {
        std::string text;
        Rect caretRect;
        std::optional<long> caretIndex;
        std::optional<FontSpec> font;
        // Drawn after this start of the ghost shown at `caretRect`, which went into the field.
        std::optional<std::string> afterWritten;
    };
    struct Correction {
        std::string original;
        std::string suggestion;
        std::optional<Rect> wordRect;  // absent when placed from the caret
        // Filled only for a correction placed from the caret, and empty when the word's rectangle
        // was known.
        std::string separatorAfterWord;
    };
    // Completions only. A ghost redrawn after part of it was written adds an entry of its own,
    // while corrections go to the list below.
    std::vector<GhostShow> ghostShows;
    std::vector<Correction> corrections;
    // Also empty while a correction is up, although ghostVisible is then true.
    std::string ghostText;  // what the ghost shows now; empty when hidden
    bool presenceVisible = false;
    // Keeps the last place after a hide, so presenceVisible has to be read with it.
    std::optional<Rect> presenceAt;
    int presenceShows = 0;
    int presenceHides = 0;
    bool ownWindowActive = false;
    // The families the fake has installed.
    std::vector<std::string> installedFonts{"DejaVu Sans Mono", "DejaVu Sans"};
    int statusMenuRefreshes = 0;
    bool carnetVisible = false;
    int carnetHides = 0;
    // Still holds the last data once the card is hidden.
    std::optional<CarnetData> carnetShown;
    std::vector<PreferencesSetup> preferences;
    // Includes the shows made through showTab().
    int preferencesShows = 0;
    std::vector<std::string> preferencesTabs;  // the tabs it was asked to show, in order
    int historyViewersMade = 0;
    int historyViewerShows = 0;
};

class RecordingSurfaces final : public SurfaceFactory {
public:
    // Every surface refers to this very object, so replacing its contents is seen by all of them
    // at once.
    SurfaceRecord record;

    std::unique_ptr<GhostSurface> makeGhost() override {
        ++record.ghostsMade;
        return std::make_unique<Ghost>(record);
    }
    std::unique_ptr<PresenceSurface> makePresence() override {
        ++record.presencesMade;
        return std::make_unique<Presence>(record);
    }
    std::unique_ptr<TranslationCardSurface> makeTranslationCard() override { return std::make_unique<Card>(record); }
    std::unique_ptr<UsageCardSurface> makeUsageCard() override { return std::make_unique<Carnet>(record); }
    std::unique_ptr<StatusMenuSurface> makeStatusMenu() override { return std::make_unique<Status>(record); }
    std::unique_ptr<OnboardingSurface> makeOnboarding(OnboardingSetup setup) override {
        // The setup stays in the record and not in the window, so a test can still read it after
        // the application has taken the window.
        record.onboardings.push_back(std::move(setup));
        return std::make_unique<Onboarding>(record);
    }
    std::unique_ptr<InstructionsEditorSurface> makeInstructionsEditor() override {
        return std::make_unique<Editor>(record);
    }
    bool ownWindowActive() const override { return record.ownWindowActive; }
    std::unique_ptr<PreferencesSurface> makePreferences(PreferencesSetup setup) override {
        record.preferences.push_back(std::move(setup));
        return std::make_unique<Preferences>(record);
    }
    // The store is not kept: only the making and the showing of the viewer are recorded.
    std::unique_ptr<WindowSurface> makeHistoryViewer(TypingHistoryStore&) override {
        ++record.historyViewersMade;
        return std::make_unique<Window>(record.historyViewerShows);
    }

private:
    struct Ghost final : GhostSurface {
        explicit Ghost(SurfaceRecord& r) : record(r) {}
        bool isVisible() const override { return record.ghostVisible; }
        void hide() override {
            ++record.ghostHides;
            record.ghostVisible = false;
            record.ghostText.clear();
        }
        void show(const std::string& text, const Rect& caretRect, std::optional<std::string_view>,
                  std::optional<long> caretIndex, const std::optional<FontSpec>& font,
                  const std::optional<Rect>&) override {
            // An empty text counts as a hide and adds nothing to ghostShows.
            if (text.empty()) return hide();
            record.ghostShows.push_back({text, caretRect, caretIndex, font, std::nullopt});
            record.ghostVisible = true;
            record.ghostText = text;
        }
        void showAfterWritten(const std::string& text, const std::string& written) override {
            // Needs a completion on screen. After a hide or during a correction ghostText is empty
            // and the call leaves no trace; checking this before the empty text also keeps such a
            // call from counting as a hide.
            if (!record.ghostVisible || record.ghostText.empty() || record.ghostShows.empty()) return;
            if (text.empty()) return hide();
            // Starts from a copy of the last show, so the caret rectangle, index and font stay
            // those of the original drawing.
            SurfaceRecord::GhostShow after = record.ghostShows.back();
            after.text = text;
            // The written parts add up over successive calls: from "abc", writing "a" and then "b"
            // leaves the text "c" with "ab" as afterWritten.
            after.afterWritten = after.afterWritten.value_or("") + written;
            record.ghostShows.push_back(std::move(after));
            record.ghostText = text;
        }
        void showCorrection(const std::string& original, const std::string& suggestion, const Rect& wordRect,
                            const std::optional<FontSpec>&) override {
            record.corrections.push_back({original, suggestion, wordRect, {}});
            record.ghostVisible = true;
            // Dropping the text keeps showAfterWritten() from treating the correction as a
            // completion partly written.
            record.ghostText.clear();
        }
        void showCorrectionEstimated(const std::string& original, const std::string& suggestion,
                                     const std::string& separator, const Rect&,
                                     const std::optional<FontSpec>&) override {
            // The absent rectangle is what marks the correction as placed from the caret; the
            // caret rectangle itself is not recorded.
            record.corrections.push_back({original, suggestion, std::nullopt, separator});
            record.ghostVisible = true;
            record.ghostText.clear();
        }
        // Every rectangle counts as on screen, so no test depends on a real display layout.
        bool isOnScreen(const Rect&) const override { return true; }
        bool isUsableWordRect(const Rect& r) const override {
            // A 2 by 2 rectangle passes and one 4000 wide does not. NaN or infinite sizes already
            // fail these comparisons, so only the position needs the finite check.
            return r.width >= 2 && r.height >= 2 && r.width < 4000 && r.height < 400 && std::isfinite(r.x) &&
                   std::isfinite(r.y);
        }
        std::optional<FontSpec> font(const std::string& family, double size) override {
            for (const auto& installed : record.installedFonts)
                if (installed == family) return FontSpec{family, size};
            // The name must match exactly, case included. Without a match the caller gets nothing
            // and has to choose another font, such as systemFont(), which always gives one.
            return std::nullopt;
        }
        FontSpec systemFont(double size) override { return FontSpec{"system", size}; }
        SurfaceRecord& record;
    };
    struct Presence final : PresenceSurface {
        explicit Presence(SurfaceRecord& r) : record(r) {}
        void hide() override {
            // Tested before the flag is cleared, so repeated hides of a hidden badge count once.
            if (record.presenceVisible) ++record.presenceHides;
            record.presenceVisible = false;
        }
        void show(const Rect& fieldRect) override {
            ++record.presenceShows;
            record.presenceVisible = true;
            record.presenceAt = fieldRect;
        }
        SurfaceRecord& record;
    };
    struct Card final : TranslationCardSurface {
        explicit Card(SurfaceRecord& r) : record(r) {}
        void setOnMoved(MovedHandler handler) override { record.cardMoved = std::move(handler); }
        void show(const Rect& fieldRect, std::string header, std::string body, Size savedOffset,
                  std::optional<std::string> bundleID, std::optional<Rect> caretRect) override {
            // Copies the body here, because the next line moves it away.
            record.cardShows.push_back({fieldRect, header, body, savedOffset, bundleID, caretRect});
            // Replaces the list, so the bodies of an earlier show are gone. The lines after it
            // drop the old badge, delay and pin in the same way.
            record.cardBodies = {std::move(body)};
            record.cardBadge.reset();
            record.cardAutoHide.reset();
            record.cardVisible = true;
            record.cardPinned = false;
        }
        bool isVisible() const override { return record.cardVisible; }
        bool isPinnedByUser() const override { return record.cardPinned; }
        // Adds to the bodies without counting as a show or changing whether the card is visible.
        void update(std::string body) override { record.cardBodies.push_back(std::move(body)); }
        void setBadge(std::optional<std::string> badge) override { record.cardBadge = std::move(badge); }
        void scheduleAutoHide(double seconds) override { record.cardAutoHide = seconds; }
        SurfaceRecord& record;
    };
    struct Carnet final : UsageCardSurface {
        explicit Carnet(SurfaceRecord& r) : record(r) {}
        bool isVisible() const override { return record.carnetVisible; }
        void show(const CarnetData& data) override {
            record.carnetVisible = true;
            record.carnetShown = data;
        }
        void hide() override {
            record.carnetVisible = false;
            ++record.carnetHides;
        }
        SurfaceRecord& record;
    };
    struct Status final : StatusMenuSurface {
        explicit Status(SurfaceRecord& r) : record(r) {}
        bool install(MenuModel menu) override {
            ++record.statusMenusInstalled;
            // Kept even when the answer is that no tray is available.
            record.statusMenu = std::move(menu);
            return record.statusTrayAvailable;
        }
        void refresh(const MenuModel& menu) override {
            ++record.statusMenuRefreshes;
            // Replaces the menu without counting as another install.
            record.statusMenu = menu;
        }
        void setIcon(IconState state) override { record.icons.push_back(state); }
        SurfaceRecord& record;
    };
    struct Onboarding final : OnboardingSurface {
        explicit Onboarding(SurfaceRecord& r) : record(r) {}
        void show() override { ++record.onboardingShows; }
        SurfaceRecord& record;
    };
    struct Window final : WindowSurface {
        // Takes just a counter and not the whole record, so the same fake can serve any plain
        // window whose shows are counted.
        explicit Window(int& s) : shows(s) {}
        void show() override { ++shows; }
        int& shows;
    };
    struct Preferences final : PreferencesSurface {
        explicit Preferences(SurfaceRecord& r) : record(r) {}
        void show() override { ++record.preferencesShows; }
        void showTab(const std::string& label) override {
            // Opening on a tab counts as a show as well, so one call raises preferencesShows and
            // adds one label.
            show();
            record.preferencesTabs.push_back(label);
        }
        SurfaceRecord& record;
    };
    struct Editor final : InstructionsEditorSurface {
        explicit Editor(SurfaceRecord& r) : record(r) {}
        void show() override { ++record.editorShows; }
        SurfaceRecord& record;
    };
};

}  // namespace murmurelle::testing
