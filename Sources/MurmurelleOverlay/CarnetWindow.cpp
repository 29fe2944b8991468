/*
 * Shows the day's figures on a sheet inside a panel that takes the focus. show stores the data,
 * renders, works out the target frame and fades the panel in; hide fades it out. render ends in
 * relayout, because the card's height depends on the data and the header rules on the title's
 * font, and show reads the height only afterwards. Esc and loss of focus lead to hide, a palette
 * change to render. Both fades share one Animation, so starting either drops the callbacks of the
 * other.
 */
#include "MurmurelleOverlay/CarnetWindow.h"

#include "MurmurelleOverlay/CardViews.h"
#include "MurmurelleOverlay/LivretPalette.h"
#include "MurmurelleOverlay/ScreenCoordinates.h"
#include "MurmurelleOverlay/SparklineView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <cmath>
#include <memory>

namespace murmurelle {

// The one overlay that becomes the key window, and says so when it stops being it.
class CarnetPanel final : public OverlayPanel {
public:
    explicit CarnetPanel(const OverlayDesktop& desktop)
        : OverlayPanel(desktop, Style{.clickThrough = false, .takesFocus = true, .shadow = true}) {}
    std::function<void()> onResignKey;

protected:
    bool event(QEvent* event) override {
        // The base class handles the event first, and its result is kept because the callback
        // below starts hiding the panel.
        const bool handled = OverlayPanel::event(event);
        if (event->type() == QEvent::WindowDeactivate && onResignKey) onResignKey();
        return handled;
    }
};

// The card's sheet; Esc dismisses it.
class CarnetCardView final : public CardSurface {
public:
    // Key presses go to the widget with the focus, so the sheet has to hold it for Esc to work;
    // show hands it over.
    explicit CarnetCardView(QWidget* parent) : CardSurface(parent, 7) { setFocusPolicy(Qt::StrongFocus); }
    std::function<void()> onDismiss;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            if (onDismiss) onDismiss();
            return;
        }
        // Other keys get the default handling, which lets them travel on to the parent widget.
        CardSurface::keyPressEvent(event);
    }
};

namespace {

// The margins and the text column fill the card: 18 + 284 + 18 = 320. In relayout, 160 is the
// centre and 302 the column's right edge, so these numbers must change together.
constexpr double kSide = 18;
constexpr double kInner = 284;

QFont withSpacing(QFont font, double spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

}  // namespace

CarnetWindow::CarnetWindow(const OverlayDesktop& desktop, Executor& mainExecutor, const Clock& clock)
    : desktop_(desktop), animation_(mainExecutor, clock) {
    panel_ = new CarnetPanel(desktop);
    // The height of 220 is provisional: relayout sizes the sheet and show sets the panel's frame.
    panel_->resize(int(width), 220);
    container_ = new CarnetCardView(panel_);
    container_->setGeometry(0, 0, int(width), 220);
    ruleLeft_ = new FillView(container_);
    ruleRight_ = new FillView(container_);
    header_ = new CardLabel(container_, false);
    subtitle_ = new CardLabel(container_, false);
    repliques_ = new CardLabel(container_, false);
    frappes_ = new CardLabel(container_, false);
    temps_ = new CardLabel(container_, false);
    caption_ = new CardLabel(container_, false);
    spark_ = new SparklineView(container_);
    actes_ = new CardLabel(container_, false);
    container_->onDismiss = [this] { hide(); };
    container_->onAppearanceChange = [this] { render(); };
    panel_->onResignKey = [this] { windowDidResignKey(); };
}

CarnetWindow::~CarnetWindow() {
    // Qt deletes children with their parent: the panel takes the sheet along, and the sheet its
    // labels, rules and chart. The other widget pointers own nothing.
    delete panel_;
}

OverlayPanel& CarnetWindow::panel() {
    MURMURELLE_CHECK_THREAD(thread_);
    return *panel_;
}
CardSurface& CarnetWindow::container() {
    MURMURELLE_CHECK_THREAD(thread_);
    return *container_;
}
bool CarnetWindow::isVisible() const {
    MURMURELLE_CHECK_THREAD(thread_);
    return panel_->isVisible();
}

void CarnetWindow::render() {
    const bool dark = LivretPalette::isDark(*container_);
    container_->setColors(LivretPalette::paper(dark), LivretPalette::border(dark));
    ruleLeft_->setColor(LivretPalette::rule(dark));
    ruleRight_->setColor(LivretPalette::rule(dark));

    const auto set = [](CardLabel& label, const std::string& text, QFont font, LivretColor color) {
        label.setText(QString::fromStdString(text));
        label.setFont(font);
        label.setColor(color);
    };
    set(*header_, "LE CARNET", withSpacing(LivretPalette::didot(12, false), 2.4), LivretPalette::accent(dark));
    set(*subtitle_, "aujourd'hui", LivretPalette::serif(11, true), LivretPalette::ink(dark).withAlpha(0.6));
    set(*repliques_, data_.repliquesLine, LivretPalette::serif(14, false), LivretPalette::ink(dark));
    set(*frappes_, data_.frappesLine, LivretPalette::serif(14, false), LivretPalette::ink(dark));
    set(*temps_, data_.tempsLine, LivretPalette::serif(14, false), LivretPalette::accent(dark));
    set(*caption_, data_.sparklineCaption, LivretPalette::serif(10, true), LivretPalette::ink(dark).withAlpha(0.55));
    // These are plain fields, so the repaint has to be requested by hand, unlike with the setters
    // above.
    spark_->values = data_.sparkline;
    spark_->dark = dark;
    spark_->update();
    set(*actes_, data_.actesLine.value_or(""), LivretPalette::serif(12, true), LivretPalette::accent(dark));
    actes_->setVisible(data_.actesLine.has_value());
    // Must follow the header's text and font, which relayout measures.
    relayout();
}

void CarnetWindow::relayout() {
    // The optional line needs its height of 18 and a gap of 12, as placed at the end. The 205 is
    // the sum of all heights and gaps from the top margin down to the chart, and the other 18 is
    // the bottom margin: 223 without the line, 253 with it. A changed gap or height below must be
    // carried into this sum.
    const double actionsBlock = data_.actesLine ? 18 + 12 : 0;
    const double height = 205 + 18 + actionsBlock;
    cardHeight_ = height;
    container_->setGeometry(0, 0, int(width), int(height));

    const Rect headerFrame{kSide, height - 18 - 16, kInner, 16};
    placeInCard(*header_, headerFrame, height);
    const double ruleY = std::round(headerFrame.midY());
    const double titleWidth = std::ceil(QFontMetricsF(header_->textFont()).horizontalAdvance(header_->text()));
    // Half the title with 4 of air on each side, capped at the column. A title 92 wide gives 50:
    // the left rule then runs from 18 to 98 and the right one from 222 to 302. At the cap of 142
    // the rule widths would be -12, hence the clamps to 0.
    const double halfTitle = std::min(titleWidth + 8, kInner) * 0.5;
    placeInCard(*ruleLeft_, {kSide, ruleY, std::max(160 - halfTitle - 12 - 18, 0.0), 1}, height);
    const double rightX = halfTitle + 160 + 12;
    placeInCard(*ruleRight_, {rightX, ruleY, std::max(302 - rightX, 0.0), 1}, height);

    // Stacks the views downwards. With y growing upwards, each step subtracts the gap and the
    // view's height to reach its bottom edge: from 189 the subtitle goes to 189 - 22 = 167.
    double y = headerFrame.y;
    const auto place = [&](QWidget& view, double gap, double viewHeight) {
        y -= gap + viewHeight;
        placeInCard(view, {kSide, y, kInner, viewHeight}, height);
    };
    place(*subtitle_, 7, 15);
    place(*repliques_, 14, 20);
    place(*frappes_, 3, 20);
    place(*temps_, 3, 20);
    place(*caption_, 16, 13);
    place(*spark_, 6, 34);
    if (data_.actesLine) place(*actes_, 12, 18);
}

void CarnetWindow::show(const CarnetData& data) {
    MURMURELLE_CHECK_THREAD(thread_);
    data_ = data;
    render();

    const double primaryHeight = ScreenCoordinates::primaryScreenHeight(desktop_);
    // Used only when the desktop reports neither a main screen nor any other.
    Rect area{0, 0, 1440, 900};
    if (const auto main = desktop_.mainScreenOrNone()) {
        area = ScreenCoordinates::flipped(main->visibleFrame, primaryHeight);
    } else if (const auto screens = desktop_.screenList(); !screens.empty()) {
        area = ScreenCoordinates::flipped(screens.front().visibleFrame, primaryHeight);
    }
    // Centred, then raised by 8% of the area's height. For an area 900 high starting at 0 and a
    // card of 223, the bottom edge is at 450 - 111.5 + 72 = 410.5.
    const Rect target{area.midX() - width / 2, area.midY() - cardHeight_ * 0.5 + area.height * 0.08, width,
                      cardHeight_};

    const auto bringUp = [this] {
        panel_->show();
        panel_->raise();
        panel_->activateWindow();
        // Comes after activation, since the sheet receives keys only while its window is the
        // active one.
        container_->setFocus(Qt::OtherFocusReason);
    };
    // A card that is still fading out counts as visible. Stopping the animation drops its final
    // step, which would otherwise take the panel down after this call, and the opacity goes back
    // to 1.
    if (panel_->isVisible() || desktop_.prefersReducedMotion()) {
        animation_.stop();
        panel_->setFrame(target);
        panel_->setWindowOpacity(1);
        bringUp();
        return;
    }
    Rect start = target;
    start.y -= 8;
    panel_->setFrame(start);
    // Set before the panel comes up, or it would flash at its previous opacity.
    panel_->setWindowOpacity(0);
    bringUp();
    // start is captured by value because the steps run after show has returned. The frame rises by
    // 8 and reaches the target at progress 1.
    animation_.start(std::chrono::milliseconds(220), Animation::Curve::easeOut, [this, start](double progress) {
        Rect frame = start;
        frame.y += 8 * progress;
        panel_->setFrame(frame);
        panel_->setWindowOpacity(progress);
    });
}

void CarnetWindow::hide() {
    MURMURELLE_CHECK_THREAD(thread_);
    // A focus loss reported once the card is down ends here.
    if (!panel_->isVisible()) return;
    if (desktop_.prefersReducedMotion()) {
        // Ends a fade-in that may still be running, so no later step touches the panel.
        animation_.stop();
        panel_->orderOut();
        return;
    }
    animation_.start(
        std::chrono::milliseconds(160), Animation::Curve::easeIn,
        [this](double progress) { panel_->setWindowOpacity(1 - progress); },
        [this] {
            panel_->orderOut();
            // Restored only once the panel is down, so the card does not flash back at the end of
            // the fade.
            panel_->setWindowOpacity(1);
        });
}

void CarnetWindow::toggle(const CarnetData& data) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (isVisible()) {
        hide();
    } else {
        show(data);
    }
}

void CarnetWindow::windowDidResignKey() {
    MURMURELLE_CHECK_THREAD(thread_);
    hide();
}

}  // namespace murmurelle
