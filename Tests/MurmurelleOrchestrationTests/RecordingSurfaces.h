#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"

#include <memory>
#include <optional>
#include <vector>

namespace murmurelle::testing {

// What the application object did to its windows, kept by the factory so that a test can read it
// after the windows were handed over.
struct SurfaceRecord {
    int ghostsMade = 0;
    int presencesMade = 0;
    bool ghostVisible = false;
    int ghostHides = 0;
    int presenceHides = 0;
    int statusMenusInstalled = 0;
    std::optional<MenuModel> statusMenu;
    std::vector<IconState> icons;
    std::vector<OnboardingSetup> onboardings;
    int onboardingShows = 0;
    int editorShows = 0;
    TranslationCardSurface::MovedHandler cardMoved;
    bool statusTrayAvailable = true;
};

class RecordingSurfaces final : public SurfaceFactory {
public:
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
    std::unique_ptr<UsageCardSurface> makeUsageCard() override { return std::make_unique<Carnet>(); }
    std::unique_ptr<StatusMenuSurface> makeStatusMenu() override { return std::make_unique<Status>(record); }
    std::unique_ptr<OnboardingSurface> makeOnboarding(OnboardingSetup setup) override {
        record.onboardings.push_back(std::move(setup));
        return std::make_unique<Onboarding>(record);
    }
    std::unique_ptr<InstructionsEditorSurface> makeInstructionsEditor() override {
        return std::make_unique<Editor>(record);
    }

private:
    struct Ghost final : GhostSurface {
        explicit Ghost(SurfaceRecord& r) : record(r) {}
        bool isVisible() const override { return record.ghostVisible; }
        void hide() override {
            ++record.ghostHides;
            record.ghostVisible = false;
        }
        SurfaceRecord& record;
    };
    struct Presence final : PresenceSurface {
        explicit Presence(SurfaceRecord& r) : record(r) {}
        void hide() override { ++record.presenceHides; }
        SurfaceRecord& record;
    };
    struct Card final : TranslationCardSurface {
        explicit Card(SurfaceRecord& r) : record(r) {}
        void setOnMoved(MovedHandler handler) override { record.cardMoved = std::move(handler); }
        SurfaceRecord& record;
    };
    struct Carnet final : UsageCardSurface {
        bool isVisible() const override { return false; }
        void hide() override {}
    };
    struct Status final : StatusMenuSurface {
        explicit Status(SurfaceRecord& r) : record(r) {}
        bool install(MenuModel menu) override {
            ++record.statusMenusInstalled;
            record.statusMenu = std::move(menu);
            return record.statusTrayAvailable;
        }
        void setIcon(IconState state) override { record.icons.push_back(state); }
        SurfaceRecord& record;
    };
    struct Onboarding final : OnboardingSurface {
        explicit Onboarding(SurfaceRecord& r) : record(r) {}
        void show() override { ++record.onboardingShows; }
        SurfaceRecord& record;
    };
    struct Editor final : InstructionsEditorSurface {
        explicit Editor(SurfaceRecord& r) : record(r) {}
        void show() override { ++record.editorShows; }
        SurfaceRecord& record;
    };
};

}  // namespace murmurelle::testing
