#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleOverlay/Animation.h"
#include "MurmurelleOverlay/OverlayDesktop.h"
#include "MurmurelleOverlay/OverlayPanel.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace murmurelle {

class CardLabel;
class CardSurface;
class FillView;
class HoverView;

// The notebook card beside the host's field while a reply is translated or proofread: a spaced header
// between two rules, the text as it streams in, an optional warning. The user may drag it; it then
// stays put, stops hiding by itself and reports its offset so that the next card opens there.
//
// Frames and `savedOffset` are in bottom-left window-system coordinates (x right, y up); the field and
// caret rectangles come in top-left screen coordinates. Timers and fades go through the main executor
// and its clock. Main thread only.
class TranslationHUDWindow {
public:
    static constexpr double width = 320;

    TranslationHUDWindow(const OverlayDesktop& desktop, Executor& mainExecutor, const Clock& clock);
    ~TranslationHUDWindow();
    TranslationHUDWindow(const TranslationHUDWindow&) = delete;
    TranslationHUDWindow& operator=(const TranslationHUDWindow&) = delete;

    // Above the field, its left edge on the field's. Given the caret, the card keeps off the line being
    // written: above the field when that line is in the lower half of its screen, else just below the
    // line (below a field of that one line); without a field, beside the line, at the caret.
    void show(const Rect& fieldRectQuartz, std::string header, std::string body, Size savedOffset,
              std::optional<std::string> bundleID, std::optional<Rect> caretRectQuartz = std::nullopt);
    void update(std::string body);
    void setBadge(std::optional<std::string> badge);
    void scheduleAutoHide(double seconds);
    void hide();

    bool isPinnedByUser() const { return isPinnedByUser_; }
    bool isVisible() const { return panel_.isVisible(); }
    // Called with the host application and the new offset after the user dragged the card.
    std::function<void(const std::optional<std::string>& bundleID, Size offset)> onMoved;

    // The panel moved: a drag by the user unless the card is placing itself.
    void windowDidMove();

    // Keeps the card's origin 8 points inside the screen's visible area (bottom-up, as the origin);
    // where the card does not fit, the left and bottom margins win.
    static Point clampedOrigin(Point defaultOrigin, Size offset, Size panelSize, Rect visibleArea);

    // For tests and pictures.
    OverlayPanel& panel() { return panel_; }
    CardSurface& container();
    const CardLabel& headerLabel() const { return *header_; }
    const CardLabel& bodyLabel() const { return *body_; }
    const CardLabel& badgeLabel() const { return *badge_; }
    Rect ruleLeftFrame() const { return ruleLeftFrame_; }
    Rect ruleRightFrame() const { return ruleRightFrame_; }
    Point defaultOrigin() const { return defaultOriginAppKit_; }
    Size savedOffset() const { return savedOffset_; }

private:
    void applyColors();
    void applyHeader(const std::string& raw);
    void relayout();
    // The default bottom-left origin of a card of that height, and the screen area it is kept in.
    std::pair<Point, Rect> defaultPlacement(double cardHeight) const;
    void setFrameProgrammatically(const Rect& frame);
    bool mouseIsOverPanel() const;
    void dragBy(int dx, int dy);

    const OverlayDesktop& desktop_;
    Executor& executor_;
    OverlayPanel panel_;
    HoverView* container_;
    CardLabel* header_;
    FillView* ruleLeft_;
    FillView* ruleRight_;
    CardLabel* body_;
    CardLabel* badge_;
    Rect ruleLeftFrame_;
    Rect ruleRightFrame_;

    Rect anchorRectQuartz_;
    std::optional<Rect> caretRectQuartz_;
    std::string bodyText_;
    std::string badgeText_;
    Size savedOffset_;
    std::optional<std::string> currentBundleID_;
    Point defaultOriginAppKit_;
    bool isPinnedByUser_ = false;
    bool programmaticMove_ = false;
    ScheduledTask autoHideTask_;
    ScheduledTask orderOutTask_;
    Animation fade_;
    unsigned hideGeneration_ = 0;
    std::string headerRaw_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
