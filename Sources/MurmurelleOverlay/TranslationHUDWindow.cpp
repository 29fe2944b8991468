/*
 * Lays out, places, fades and drags a floating card of text. show() stores the anchor, the texts
 * and the offset, then applyColors() and relayout() rebuild the card from that state; update() and
 * setBadge() change one text and run relayout() again. relayout() measures the texts, stacks the
 * views from the bottom up and asks defaultPlacement() for an origin. Hiding runs through delayed
 * tasks, which a generation counter and the pinned flag can overrule. A drag goes from HoverView
 * through dragBy() to windowDidMove(), which records the offset and pins the card.
 */
#include "MurmurelleOverlay/TranslationHUDWindow.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleOverlay/CardViews.h"
#include "MurmurelleOverlay/LivretPalette.h"
#include "MurmurelleOverlay/ScreenCoordinates.h"

#include <QFontMetricsF>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace murmurelle {

// The card's sheet: an open hand over all of it, and a drag of the background moves the card.
class HoverView final : public CardSurface {
public:
    explicit HoverView(QWidget* parent) : CardSurface(parent, 6) { setCursor(Qt::OpenHandCursor); }
    std::function<void(int dx, int dy)> onDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // Global positions are used because the card moves under the pointer during a drag, which
        // would shift widget-local ones.
        last_ = event->globalPosition().toPoint();
        dragging_ = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_) return;
        const QPoint now = event->globalPosition().toPoint();
        const QPoint delta = now - last_;
        // Updated before the callback, so each call reports only the step since the previous
        // event.
        last_ = now;
        if (onDrag && !delta.isNull()) onDrag(delta.x(), delta.y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    QPoint last_;
    bool dragging_ = false;
};

namespace {

constexpr double kTextWidth = 288;
constexpr double kMargin = 16;
constexpr double kHeaderHeight = 15;
constexpr double kMinBodyHeight = 20;
constexpr double kMinBadgeHeight = 15;
constexpr double kBadgeSpacing = 8;
constexpr double kRuleGap = 12;
constexpr double kHeaderExtra = 8;
constexpr double kAboveField = 6;
constexpr double kScreenMargin = 8;

QFont bodyFont() {
    return LivretPalette::serif(15, false);
}
QFont badgeFont() {
    return LivretPalette::serif(11, true);
}
QFont headerFont() {
    QFont font = LivretPalette::didot(11, false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    return font;
}

// Wraps the text at the card's text width in a rectangle tall enough not to limit it, and rounds
// the height up. Empty text takes no room at all: the minimum applies only when there is something
// to show.
double textHeight(const QString& text, const QFont& font, double minimum) {
    if (text.isEmpty()) return 0;
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, kTextWidth, 1e6), CardLabel::flags(true), text);
    return std::max(std::ceil(bounds.height()), minimum);
}

std::chrono::nanoseconds seconds(double value) {
    // NaN, infinite and negative delays become 0, since converting a non-finite double to an
    // integer is undefined.
    if (!std::isfinite(value) || value < 0) value = 0;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(value * 1e9));
}

}  // namespace

TranslationHUDWindow::TranslationHUDWindow(const OverlayDesktop& desktop, Executor& mainExecutor, const Clock& clock)
    : desktop_(desktop),
      executor_(mainExecutor),
      panel_(desktop, OverlayPanel::Style{.clickThrough = false, .takesFocus = false, .shadow = true}),
      fade_(mainExecutor, clock) {
    panel_.resize(int(width), 80);
    // The panel is the Qt parent of the container, and the container that of the other views, so
    // Qt deletes them and the raw pointers own nothing.
    container_ = new HoverView(&panel_);
    container_->setGeometry(0, 0, int(width), 80);
    ruleLeft_ = new FillView(container_);
    ruleRight_ = new FillView(container_);
    header_ = new CardLabel(container_, false);
    body_ = new CardLabel(container_, true);
    body_->setFont(bodyFont());
    badge_ = new CardLabel(container_, true);
    badge_->setFont(badgeFont());
    badge_->hide();
    container_->onAppearanceChange = [this] { applyColors(); };
    container_->onDrag = [this](int dx, int dy) { dragBy(dx, dy); };
    // Comes after every view exists, because it colours all of them.
    applyColors();
}

TranslationHUDWindow::~TranslationHUDWindow() = default;

CardSurface& TranslationHUDWindow::container() {
    MURMURELLE_CHECK_THREAD(thread_);
    return *container_;
}

void TranslationHUDWindow::applyColors() {
    const bool dark = LivretPalette::isDark(*container_);
    container_->setColors(LivretPalette::paper(dark), LivretPalette::border(dark));
    ruleLeft_->setColor(LivretPalette::rule(dark));
    ruleRight_->setColor(LivretPalette::rule(dark));
    body_->setColor(LivretPalette::ink(dark));
    badge_->setColor(LivretPalette::warn(dark));
    // The header takes its colour in applyHeader(), so it is set again from the raw text kept
    // there.
    applyHeader(headerRaw_);
}

void TranslationHUDWindow::applyHeader(const std::string& raw) {
    // applyColors() passes headerRaw_ itself; std::string allows that self-assignment.
    headerRaw_ = raw;
    header_->setFont(headerFont());
    header_->setColor(LivretPalette::accent(LivretPalette::isDark(*container_)));
    header_->setText(QString::fromStdString(text::uppercased(raw)));
}

Point TranslationHUDWindow::clampedOrigin(Point defaultOrigin, Size offset, Size panelSize, Rect visibleArea) {
    const Point p{defaultOrigin.x + offset.width, defaultOrigin.y + offset.height};
    const double left = visibleArea.x + kScreenMargin, bottom = visibleArea.y + kScreenMargin;
    // The inner max keeps the upper limit from falling below the lower one. In an area from 0 to
    // 1920 a card 320 wide may start between 8 and 1592; in an area 300 wide the upper limit would
    // be -28, so it becomes 8 as well.
    return {std::min(std::max(p.x, left), std::max(visibleArea.maxX() - panelSize.width - kScreenMargin, left)),
            std::min(std::max(p.y, bottom), std::max(visibleArea.maxY() - panelSize.height - kScreenMargin, bottom))};
}

void TranslationHUDWindow::relayout() {
    // An empty body shows an ellipsis, which is also what gets measured, so a card still waiting
    // for text keeps a body line.
    body_->setText(bodyText_.empty() ? QStringLiteral("…") : QString::fromStdString(bodyText_));
    const QString badgeText = QString::fromStdString(badgeText_);
    badge_->setText(badgeText);
    badge_->setVisible(!badgeText_.empty());

    const double bodyHeight = textHeight(body_->text(), bodyFont(), kMinBodyHeight);
    const double badgeHeight = textHeight(badgeText, badgeFont(), kMinBadgeHeight);
    const double badgeBlock = badgeText_.empty() ? 0 : badgeHeight + kBadgeSpacing;
    // The 44 covers the top margin of 16, the header of 15 and a gap of 13 above the body. A
    // one-line body of 20 without a badge gives 80; a badge of 15 adds 23 and gives 103.
    const double cardHeight = bodyHeight + 44 + badgeBlock + kMargin;
    container_->setGeometry(0, 0, int(width), int(std::lround(cardHeight)));

    // Frames count from the card's bottom edge, so the header's depends on the full card height,
    // which must be known first.
    const Rect headerFrame{kMargin, cardHeight - kMargin - kHeaderHeight, kTextWidth, kHeaderHeight};
    placeInCard(*header_, headerFrame, cardHeight);

    const double ruleY = std::round(headerFrame.y + 7.5);
    const double titleWidth = std::ceil(QFontMetricsF(header_->textFont()).horizontalAdvance(header_->text()));
    // A title 92 wide gives a half of 50: the left rule runs from 16 to 98 and the right one from
    // 222 to 304. A title that fills the text width leaves no room, and both rules get width 0.
    const double halfTitle = std::min(titleWidth + kHeaderExtra, kTextWidth) * 0.5;
    ruleLeftFrame_ = {kMargin, ruleY, std::max(width / 2 - halfTitle - kRuleGap - kMargin, 0.0), 1};
    const double rightX = width / 2 + halfTitle + kRuleGap;
    ruleRightFrame_ = {rightX, ruleY, std::max(width - kMargin - rightX, 0.0), 1};
    placeInCard(*ruleLeft_, ruleLeftFrame_, cardHeight);
    placeInCard(*ruleRight_, ruleRightFrame_, cardHeight);

    placeInCard(*badge_, {kMargin, kMargin, kTextWidth, badgeHeight}, cardHeight);
    // The body sits on top of the badge block, or on the bottom margin when there is no badge.
    placeInCard(*body_, {kMargin, badgeBlock + kMargin, kTextWidth, bodyHeight}, cardHeight);

    const auto [rawDefault, area] = defaultPlacement(cardHeight);
    const Size cardSize{width, cardHeight};
    // The default without any offset is kept as the point from which windowDidMove() measures a
    // drag.
    defaultOriginAppKit_ = clampedOrigin(rawDefault, {}, cardSize, area);
    // The saved offset is clamped together with the default: an offset saved for another field or
    // screen layout must not put the card off screen, and nothing ever removes a saved offset.
    const Point origin = clampedOrigin(rawDefault, savedOffset_, cardSize, area);
    setFrameProgrammatically({origin.x, origin.y, width, cardHeight});
}

std::pair<Point, Rect> TranslationHUDWindow::defaultPlacement(double cardHeight) const {
    const std::vector<OverlayScreen> screens = desktop_.screenList();
    std::optional<OverlayScreen> screen;
    if (!screens.empty())
        screen = screens.front();
    else
        screen = desktop_.mainScreenOrNone();
    // The line being written decides the screen: the card goes where the user is looking.
    const bool knownField = anchorRectQuartz_.width > 0 && anchorRectQuartz_.height > 0;
    std::optional<Rect> line = caretRectQuartz_;
    // A caret without a finite position or a positive height is treated as no caret at all. Its
    // width is not checked, as a caret may well have none.
    if (line && !(std::isfinite(line->x) && std::isfinite(line->y) && line->height > 0 && std::isfinite(line->height)))
        line.reset();
    if (line) {
        // The middle of the line decides, so a line that straddles two screens belongs to the one
        // holding its centre. A caret outside every screen leaves the first screen chosen.
        const Point middle{line->x, line->y + line->height / 2};
        for (const OverlayScreen& candidate : screens)
            if (candidate.frame.contains(middle)) screen = candidate;
    }
    const double primaryHeight = ScreenCoordinates::primaryScreenHeight(desktop_);
    // The visible frame leaves the panels out; it is given top down, the card's origin counts bottom up.
    const Rect frame = screen ? screen->frame : Rect{};
    const Rect visible =
        screen && screen->visibleFrame.width > 0 && screen->visibleFrame.height > 0 ? screen->visibleFrame : frame;
    // Same flip as for windows: on a screen 1080 high, a visible area from y 30 to 1080 starts at
    // 0 counted from the bottom.
    const Rect area{visible.x, primaryHeight - visible.maxY(), visible.width, visible.height};

    // Above the field, as long as the line being written is not in the upper half of its screen: there
    // the field's top may lie too near the screen's, and the card, held inside, would come down over
    // the line. It then goes just below the line, where only what is still to be written would be.
    // A field reaching the screen's top (a maximised editor) leaves no room above it: the card, held
    // inside the screen, would land in its top corner far from the line; it goes above the line.
    const double x = knownField || !line ? anchorRectQuartz_.minX() : line->x;
    // Compared top down: a field at 700 and a card of 80 need 700 - 6 - 80 = 614 to be at or below
    // the visible top.
    const bool roomAboveField = anchorRectQuartz_.minY() - kAboveField - cardHeight >= visible.y;
    // Without a usable caret the card goes above the field whatever the room. For a field at 700
    // on a screen 1080 high the origin is 1080 - 700 + 6 = 386, so the card ends 6 units above the
    // field.
    if (!line || (knownField && roomAboveField && line->y + line->height / 2 >= frame.y + frame.height / 2 &&
                  anchorRectQuartz_.minY() <= line->minY()))
        return {{x, primaryHeight - anchorRectQuartz_.minY() + kAboveField}, area};
    // Reached in the lower half when the field is unknown, has no room above it or starts below
    // the line's top; the line itself then takes the field's place.
    if (line->y + line->height / 2 >= frame.y + frame.height / 2)
        return {{x, primaryHeight - line->minY() + kAboveField}, area};
    // A field of one line ends just below it: the card goes under the field, not over its edge.
    const double bottom =
        knownField && anchorRectQuartz_.maxY() >= line->maxY() && anchorRectQuartz_.maxY() - line->maxY() < line->height
            ? anchorRectQuartz_.maxY()
            : line->maxY();
    // The card's height is subtracted because the origin is its bottom edge. A field ending at 130
    // around a line ending at 125 and 20 high puts an 80-high card at 1080 - 130 - 6 - 80 = 864,
    // its top 6 below the field.
    return {{x, primaryHeight - bottom - kAboveField - cardHeight}, area};
}

void TranslationHUDWindow::setFrameProgrammatically(const Rect& frame) {
    // windowDidMove() returns at once while this is set, so the card's own placement is not taken
    // for a drag and does not pin it.
    programmaticMove_ = true;
    panel_.setFrame(frame);
    programmaticMove_ = false;
}

void TranslationHUDWindow::show(const Rect& fieldRectQuartz, std::string header, std::string body, Size savedOffset,
                                std::optional<std::string> bundleID, std::optional<Rect> caretRectQuartz) {
    MURMURELLE_CHECK_THREAD(thread_);
    // Makes a pending order-out from an earlier hide() stale; otherwise it could take away the
    // card being shown now.
    ++hideGeneration_;
    autoHideTask_.cancel();
    anchorRectQuartz_ = fieldRectQuartz;
    caretRectQuartz_ = caretRectQuartz;
    currentBundleID_ = std::move(bundleID);
    savedOffset_ = savedOffset;
    // Pinning lasts for one showing: each new one may hide by itself again.
    isPinnedByUser_ = false;
    headerRaw_ = std::move(header);
    bodyText_ = std::move(body);
    badgeText_.clear();
    // Has to come before relayout(), which measures the header's text and font as set here.
    applyColors();
    relayout();

    // A card still on screen may be halfway through fading out, so the fade is stopped and full
    // opacity restored rather than fading in again.
    if (panel_.isVisible()) {
        fade_.stop();
        panel_.setWindowOpacity(1);
        return;
    }
    if (desktop_.prefersReducedMotion()) {
        panel_.setWindowOpacity(1);
        panel_.orderFrontWithoutActivating();
        return;
    }
    // Made transparent before it is ordered front, so the card does not flash at full opacity
    // before the fade begins.
    panel_.setWindowOpacity(0);
    panel_.orderFrontWithoutActivating();
    fade_.start(std::chrono::milliseconds(180), Animation::Curve::easeOut,
                [this](double progress) { panel_.setWindowOpacity(progress); });
}

void TranslationHUDWindow::update(std::string body) {
    MURMURELLE_CHECK_THREAD(thread_);
    bodyText_ = std::move(body);
    relayout();
}

void TranslationHUDWindow::setBadge(std::optional<std::string> badge) {
    MURMURELLE_CHECK_THREAD(thread_);
    badgeText_ = badge.value_or("");
    relayout();
}

void TranslationHUDWindow::scheduleAutoHide(double delaySeconds) {
    MURMURELLE_CHECK_THREAD(thread_);
    autoHideTask_.cancel();
    autoHideTask_ = schedule(executor_, seconds(delaySeconds), [this] {
        if (isPinnedByUser_) return;
        if (mouseIsOverPanel()) {
            // While the pointer rests on the card the question is put again every second, so the
            // card can hide soon after the pointer leaves.
            scheduleAutoHide(1);
        } else {
            hide();
        }
    });
}

bool TranslationHUDWindow::mouseIsOverPanel() const {
    if (!panel_.isVisible()) return false;
    // The pointer is flipped because the panel's frame counts from the bottom.
    const Point pointer =
        ScreenCoordinates::flippedPoint(desktop_.pointer(), ScreenCoordinates::primaryScreenHeight(desktop_));
    return panel_.currentFrame().contains(pointer);
}

void TranslationHUDWindow::hide() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!panel_.isVisible()) return;
    autoHideTask_.cancel();
    // Each hide takes a new number, and the order-out below acts only if no later show() or hide()
    // has taken another.
    const unsigned generation = ++hideGeneration_;
    if (desktop_.prefersReducedMotion()) {
        fade_.stop();
        panel_.orderOut();
        panel_.setWindowOpacity(1);
        return;
    }
    fade_.start(std::chrono::milliseconds(240), Animation::Curve::easeIn,
                [this](double progress) { panel_.setWindowOpacity(1 - progress); });
    // Runs 20 ms after the fade's 240, leaving it time to end first. Opacity goes back to 1 once
    // the panel is out, so the faded value does not stay on it.
    orderOutTask_ = schedule(executor_, std::chrono::milliseconds(260), [this, generation] {
        if (generation != hideGeneration_) return;
        panel_.orderOut();
        panel_.setWindowOpacity(1);
    });
}

void TranslationHUDWindow::dragBy(int dx, int dy) {
    // Both the position and the step are in Qt's top-left coordinates here; windowDidMove() reads
    // the result back as a bottom-left frame.
    panel_.move(panel_.pos() + QPoint(dx, dy));
    windowDidMove();
}

void TranslationHUDWindow::windowDidMove() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (programmaticMove_ || !panel_.isVisible()) return;
    const Rect frame = panel_.currentFrame();
    const Size offset{frame.x - defaultOriginAppKit_.x, frame.y - defaultOriginAppKit_.y};
    // A difference below one unit on both axes, such as rounding to pixels can leave, does not
    // count as a drag.
    if (std::abs(offset.width - savedOffset_.width) < 1 && std::abs(offset.height - savedOffset_.height) < 1) return;
    savedOffset_ = offset;
    isPinnedByUser_ = true;
    autoHideTask_.cancel();
    // Called last, when the offset and the pin are already stored. A default of (100, 386) and a
    // card dragged to (130, 376) report (30, -10).
    if (onMoved) onMoved(currentBundleID_, offset);
}

}  // namespace murmurelle
