#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <memory>
#include <optional>

namespace murmurelle {

// The small badge beside the focused field that says the program follows it: put at the field's
// rectangle, and held there for a few passes that lose the field (a read between two windows) before
// it goes. Main thread only.
class PresenceBadge {
public:
    static constexpr int maxMisses = 5;

    explicit PresenceBadge(SurfaceFactory& surfaces);
    PresenceBadge(const PresenceBadge&) = delete;
    PresenceBadge& operator=(const PresenceBadge&) = delete;

    // At launch: makes its window.
    void install();
    void show(const Rect& fieldRect);
    // A pass that found no field: the badge stays where it was for a few passes.
    void holdOrHide();
    void hideNow();

private:
    SurfaceFactory& surfaces_;
    std::unique_ptr<PresenceSurface> surface_;
    std::optional<Rect> lastFieldRect_;
    int missedPasses_ = 0;
    ThreadChecker thread_;
};

}  // namespace murmurelle
