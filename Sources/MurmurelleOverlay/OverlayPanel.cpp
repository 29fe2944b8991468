#include "MurmurelleOverlay/OverlayPanel.h"

#include "MurmurelleOverlay/ScreenCoordinates.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <vector>

namespace murmurelle {
namespace {

// Pixels at least this opaque belong to the window's shape when it cannot be translucent: the ghost's
// faint text (a quarter opaque) and its smoothed edges included.
constexpr int kShapeAlpha = 16;

Qt::WindowFlags flagsFor(const OverlayPanel::Style& style) {
    // A window that never takes the focus is a tooltip to the window system: X leaves it to us
    // (override-redirect), so no window manager focuses it, frames it, lists it on the task bar or
    // lowers it under the window being typed in. One that takes the focus (the usage card) is a tool
    // window: off the task bar and out of window cycling, "stays on top" above the host.
    Qt::WindowFlags flags =
        (style.takesFocus ? Qt::Tool : Qt::ToolTip) | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (!style.takesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    if (style.clickThrough) flags |= Qt::WindowTransparentForInput;
    if (!style.shadow) flags |= Qt::NoDropShadowWindowHint;
    return flags;
}

}  // namespace

OverlayPanel::OverlayPanel(const OverlayDesktop& desktop, Style style)
    : QWidget(nullptr, flagsFor(style)), desktop_(desktop), style_(style), translucent_(desktop.drawsTranslucency()) {
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    } else {
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }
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
    // The badge is placed again at every pass: a repaint (and, without translucency, a new shape) each
    // time would cost the program and the window system for nothing. What a view shows asks for its own.
    if (isVisible() && frame == frame_) return;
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

bool OverlayPanel::event(QEvent* event) {
    // Every repaint of the window or of one of its views comes through here first.
    if (!translucent_ && event->type() == QEvent::UpdateRequest) cutToContent();
    return QWidget::event(event);
}

void OverlayPanel::cutToContent() {
    if (width() <= 0 || height() <= 0) return;
    QImage content(size(), QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    {
        // The views alone: the panel's own background fills the whole window, and the shape would
        // then be all of it, hiding the host's text between the glyphs. Drawn past the current mask:
        // Qt clips a render to it, and the shape could then only ever shrink.
        QPainter painter(&content);
        for (QObject* object : children()) {
            auto* view = qobject_cast<QWidget*>(object);
            if (!view || view->isHidden()) continue;
            view->render(&painter, view->pos(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
        }
    }
    std::vector<QRect> runs;
    for (int y = 0; y < content.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(content.constScanLine(y));
        for (int x = 0; x < content.width();) {
            while (x < content.width() && qAlpha(line[x]) < kShapeAlpha) ++x;
            const int start = x;
            while (x < content.width() && qAlpha(line[x]) >= kShapeAlpha) ++x;
            if (x > start) runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion shape;
    shape.setRects(runs.data(), int(runs.size()));
    // An empty mask would show the whole window: nothing drawn keeps one pixel outside it.
    if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
    if (shape != mask()) setMask(shape);
}

}  // namespace murmurelle
