#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurelleOverlay/OverlayDesktop.h"

#include <QWidget>

namespace murmurelle {

// The floating window under every overlay: frameless, above other windows, never taking the focus
// from the host's field, with a transparent background. It is placed by frames in bottom-left window-
// system coordinates (see ScreenCoordinates), brought to the front only when hidden and taken off
// screen only when shown, so that a main loop may call it on every pass.
//
// Where the window system cannot blend translucent windows (an X server without a compositing
// manager), the window is opaque, filled with the colour text fields are drawn on, and cut to the
// shape of what its views draw before every repaint: the user sees the text or the card, not a box.
class OverlayPanel : public QWidget {
public:
    struct Style {
        bool clickThrough = true;  // clicks reach the window underneath
        bool takesFocus = false;   // the usage card becomes the key window; nothing else does
        bool shadow = false;
    };

    OverlayPanel(const OverlayDesktop& desktop, Style style);
    explicit OverlayPanel(const OverlayDesktop& desktop) : OverlayPanel(desktop, Style{}) {}
    ~OverlayPanel() override;

    // The frame last set, exactly as given (the window itself sits on whole pixels).
    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& frame);
    // Where the window really is now, e.g. after the user dragged it.
    Rect currentFrame() const;

    void orderFrontWithoutActivating();
    void orderOut();

    bool hasShadow() const { return style_.shadow; }
    // Whether the window is blended with what lies under it, or opaque and cut to its content's shape.
    bool isTranslucent() const { return translucent_; }
    // How often the window was moved or resized on screen; a caller that repeats itself costs nothing.
    int frameChangeCount() const { return frameChanges_; }

protected:
    const OverlayDesktop& desktop() const { return desktop_; }
    bool event(QEvent* event) override;

private:
    void cutToContent();

    const OverlayDesktop& desktop_;
    Style style_;
    bool translucent_ = true;
    Rect frame_;
    int frameChanges_ = 0;
    std::uintptr_t windowId_ = 0;
};

}  // namespace murmurelle
