#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleOverlay/Animation.h"
#include "MurmurelleOverlay/CarnetData.h"
#include "MurmurelleOverlay/OverlayDesktop.h"
#include "MurmurelleOverlay/OverlayPanel.h"

namespace murmurelle {

class CardLabel;
class CardSurface;
class CarnetCardView;
class CarnetPanel;
class FillView;
class SparklineView;

// The usage card: a notebook page with the day's figures and a seven-day bar chart, centred a little
// above the middle of the screen. It takes the keyboard focus and goes away on Esc or when it loses
// the focus. It draws only the lines it is given. Main thread only; fades run on the main executor.
class CarnetWindow {
public:
    static constexpr double width = 320;

    CarnetWindow(const OverlayDesktop& desktop, Executor& mainExecutor, const Clock& clock);
    ~CarnetWindow();
    CarnetWindow(const CarnetWindow&) = delete;
    CarnetWindow& operator=(const CarnetWindow&) = delete;

    void show(const CarnetData& data);
    void hide();
    void toggle(const CarnetData& data);
    bool isVisible() const;
    // The panel lost the keyboard focus: a click in another window or application.
    void windowDidResignKey();

    // For tests and pictures.
    OverlayPanel& panel();
    CardSurface& container();
    const CardLabel& repliquesLabel() const { return *repliques_; }
    const CardLabel& actesLabel() const { return *actes_; }
    const SparklineView& sparkline() const { return *spark_; }
    const CarnetData& data() const { return data_; }
    double cardHeight() const { return cardHeight_; }

private:
    void render();
    void relayout();

    const OverlayDesktop& desktop_;
    CarnetPanel* panel_;
    CarnetCardView* container_;
    CardLabel* header_;
    CardLabel* subtitle_;
    CardLabel* repliques_;
    CardLabel* frappes_;
    CardLabel* temps_;
    CardLabel* caption_;
    CardLabel* actes_;
    FillView* ruleLeft_;
    FillView* ruleRight_;
    SparklineView* spark_;
    CarnetData data_;
    double cardHeight_ = 223;
    Animation animation_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
