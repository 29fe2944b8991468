#include "MurmurelleOverlay/OverlayPanel.h"

#include "MurmurelleOverlay/ScreenCoordinates.h"

namespace murmurelle {
namespace {

Qt::WindowFlags flagsFor(const OverlayPanel::Style& style) {
    // A tool window stays off the task bar and out of window cycling; "stays on top" keeps it above the
    // host, and sticky-on-all-desktops is what the window manager gives tool windows of no parent.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (!style.takesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    if (style.clickThrough) flags |= Qt::WindowTransparentForInput;
    if (!style.shadow) flags |= Qt::NoDropShadowWindowHint;
    return flags;
}

}  // namespace

OverlayPanel::OverlayPanel(const OverlayDesktop& desktop, Style style)
    : QWidget(nullptr, flagsFor(style)), desktop_(desktop), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!style.takesFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setFocusPolicy(Qt::NoFocus);
    }
    if (style.clickThrough) setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    windowId_ = static_cast<std::uintptr_t>(winId());
    if (desktop_.registerOwnWindow) desktop_.registerOwnWindow(windowId_);
}

OverlayPanel::~OverlayPanel() {
    if (desktop_.unregisterOwnWindow) desktop_.unregisterOwnWindow(windowId_);
}

void OverlayPanel::setFrame(const Rect& frame) {
    frame_ = frame;
    const QRect geometry = ScreenCoordinates::toQtGeometry(frame, ScreenCoordinates::primaryScreenHeight(desktop_));
    if (geometry != this->geometry()) {
        setGeometry(geometry);
        ++frameChanges_;
    }
    update();
}

Rect OverlayPanel::currentFrame() const {
    return ScreenCoordinates::fromQtGeometry(geometry(), ScreenCoordinates::primaryScreenHeight(desktop_));
}

void OverlayPanel::orderFrontWithoutActivating() {
    if (isVisible()) return;
    show();
    raise();
}

void OverlayPanel::orderOut() {
    if (isVisible()) hide();
}

}  // namespace murmurelle
