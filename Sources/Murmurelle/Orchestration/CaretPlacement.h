#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace murmurelle {

class GhostFollowing;
class ScreenContext;

// Where the ghost is drawn and in which font: the caret the host gives when it lies on a screen, else
// the one it gave a moment ago, else the screen context's estimate; the caret's font when the host
// says it, else the font calibrated from the screen, else the last one known for the application.
// Main thread only.
class CaretPlacement {
public:
    // How long a caret the host gave stands in for one it no longer gives.
    static constexpr auto recentCaretWindow = std::chrono::milliseconds(1200);

    // `refined` is told once the estimate of a caret became better (the next pass draws it there).
    CaretPlacement(const Clock& clock, GhostFollowing& ghost, ScreenContext& screenContext,
                   std::function<void()> refined);
    CaretPlacement(const CaretPlacement&) = delete;
    CaretPlacement& operator=(const CaretPlacement&) = delete;

    // Nothing when no caret on a screen is known: a ghost drawn where nobody sees it, Tab would write
    // unseen.
    std::optional<Rect> caretRect(const AXSnapshot& snapshot, const std::string& bundleID);
    std::optional<FontSpec> font(const AXSnapshot& snapshot, const std::string& bundleID);

private:
    void estimateRefined();

    const Clock& clock_;
    GhostFollowing& ghost_;
    ScreenContext& screenContext_;
    std::function<void()> refined_;
    std::map<std::string, FontSpec> lastReliableFontByBundle_;
    std::map<std::string, Rect> lastCaretRectByApp_;
    std::map<std::string, MonotonicTime> lastCaretRectTimestampByApp_;
    bool caretOffScreenLogged_ = false;  // until a caret on a screen is read again
    // The last estimate and what it was made from: measuring the text costs milliseconds, and a pass
    // over a field that did not change (a host whose caret lies off every screen, idle) asks again
    // every 50 ms. Dropped once the screen context refines its estimates.
    struct Estimate {
        std::string bundleID;
        std::optional<std::string> text;
        std::optional<std::int64_t> caretIndex;
        std::optional<Rect> elementRect;
        std::optional<Rect> hostCaret;
        std::optional<AXFontInfo> caretFont;
        std::optional<Rect> resolved;
        bool sameInput(const AXSnapshot& snapshot, const std::string& bundle) const;
    };
    std::optional<Estimate> lastEstimate_;
    ThreadChecker thread_;
    WeakPtrFactory<CaretPlacement> weakFactory_{this};
};

}  // namespace murmurelle
