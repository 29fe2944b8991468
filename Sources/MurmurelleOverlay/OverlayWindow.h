#pragma once

#include "MurmurelleAX/AXFontInfo.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleOverlay/OverlayDesktop.h"
#include "MurmurelleOverlay/OverlayPanel.h"
#include "MurmurellePlatform/TextMeasurement.h"

#include <optional>
#include <string>

namespace murmurelle {

class CorrectionView;
class GhostLabel;

// The suggestion as grey ghost text right after the host's caret, in the host's font, or a typo
// correction in its place; never both. Driven from the main loop on every pass, so showing what is
// already shown returns before touching the window.
//
// Rectangles come in top-left screen coordinates; `lastFrame` and the frames computed here are bottom-
// left window-system frames (ScreenCoordinates). Caret indexes count UTF-16 code units, as the
// accessibility snapshot does. Main thread only.
class OverlayWindow {
public:
    OverlayWindow(const OverlayDesktop& desktop, TextMeasurement& measurement, const Environment& environment);
    ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    // `field`: the host's field, whose right edge the ghost does not pass (what does not fit ends in an
    // ellipsis) while the field leaves it a few characters of room.
    void show(std::string_view text, const Rect& caretRect, std::optional<std::string_view> hostText = std::nullopt,
              std::optional<long> caretIndex = std::nullopt, std::optional<FontSpec> hostFont = std::nullopt,
              std::optional<Rect> field = std::nullopt);
    // What is left of the ghost once `written`, the start of what it showed, went into the field: drawn
    // where `written` ends on the ghost's line, in the ghost's font, until a read of the field places it
    // again. Nothing when no ghost is drawn.
    void showAfterWritten(std::string_view text, std::string_view written);
    void hide();
    bool isVisible() const;

    void showCorrection(std::string_view original, std::string_view suggestion, const Rect& wordRectQuartz,
                        std::optional<FontSpec> font = std::nullopt);
    void showCorrectionEstimated(std::string_view original, std::string_view suggestion,
                                 std::string_view separatorAfterWord, const Rect& caretRectQuartz,
                                 std::optional<FontSpec> font = std::nullopt);

    static bool isUsableWordRect(const Rect& rect);
    // The font the host reported, when it is installed here.
    static std::optional<FontSpec> hostFont(const AXFontInfo& info, TextMeasurement& measurement);

    // Internal steps, public for their tests.
    std::optional<FontSpec> estimatedFont(double caretRectHeight);
    Rect correctCaretRect(const Rect& caret, std::optional<std::string_view> hostText, std::optional<long> caretIndex,
                          const FontSpec& font);
    Rect appKitFrame(const Rect& caret, std::string_view text, const FontSpec& font);

    OverlayPanel& panel() { return panel_; }
    const Rect& lastFrame() const { return lastFrame_; }
    const std::string& lastText() const { return lastText_; }
    std::string labelText() const;
    const FontSpec& labelFont() const;
    bool isShowingCorrection() const;
    const CorrectionView& correctionView() const { return *correctionView_; }

private:
    FontSpec chooseFont(const std::optional<FontSpec>& given, double height);
    bool ghostLineOffsetEnabled();
    void drawGhost(std::string flat, const Rect& frame, const FontSpec& font);
    void renderCorrection(std::string_view original, std::string_view suggestion, const Rect& wordRectQuartz,
                          const FontSpec& font);

    const OverlayDesktop& desktop_;
    TextMeasurement& measurement_;
    const Environment& environment_;
    OverlayPanel panel_;
    GhostLabel* label_;
    CorrectionView* correctionView_;
    Rect lastFrame_;
    std::optional<Rect> lastField_;  // the field of the ghost drawn, top-left screen coordinates
    std::string lastText_;
    // Read once, at first use: the window lives as long as the process.
    std::optional<bool> lineOffset_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
