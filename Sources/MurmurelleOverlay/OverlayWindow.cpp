/*
 * Places and draws one line of ghost text at the caret, or a struck word with its correction, in a
 * single panel that holds both views. For a ghost, show flattens the text, picks a font, corrects
 * the caret, computes a bottom-left frame, trims it to the field and hands it to drawGhost; both
 * correction entries end in renderCorrection. lastText_ and lastFrame_ remember the ghost drawn,
 * which lets show skip repeated work and showAfterWritten continue from the same place.
 * Corrections and hide clear them, so the next ghost is drawn anew.
 */
#include "MurmurelleOverlay/OverlayWindow.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleOverlay/CorrectionView.h"
#include "MurmurelleOverlay/OverlayColors.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"
#include "MurmurelleOverlay/ScreenCoordinates.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace murmurelle {

// A single line of text cut at its tail, drawn from the top left with the label's usual two-unit inset.
class GhostLabel final : public QWidget {
public:
    GhostLabel(QWidget* parent, FontSpec font) : QWidget(parent), font_(std::move(font)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setText(std::string text) {
        text_ = std::move(text);
        update();
    }
    void setFont(FontSpec font) {
        font_ = std::move(font);
        update();
    }
    const std::string& text() const { return text_; }
    const FontSpec& font() const { return font_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (text_.empty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont qfont = QtTextMeasurement::toQFont(font_);
        const QFontMetricsF metrics(qfont);
        painter.setFont(qfont);
        painter.setPen(OverlayColors::tertiaryLabel());
        // The two units taken off match the left inset. appKitFrame adds four to the rounded-up
        // text width, so an untrimmed ghost has two units to spare before the ellipsis sets in.
        const QString shown = metrics.elidedText(QString::fromStdString(text_), Qt::ElideRight, width() - 2);
        painter.drawText(QPointF(2, metrics.ascent()), shown);
    }

private:
    std::string text_;
    FontSpec font_;
};

namespace {

constexpr double kDefaultFontSize = 15;

// Puts the text on one line, each line break becoming one space and CR LF counting as a single
// break: "a\r\nb\nc" gives "a b c". Working bytewise keeps UTF-8 intact, since no byte of a
// multibyte character equals CR or LF.
std::string flattened(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else if (c == '\n' || c == '\r') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

OverlayWindow::OverlayWindow(const OverlayDesktop& desktop, TextMeasurement& measurement,
                             const Environment& environment)
    : desktop_(desktop), measurement_(measurement), environment_(environment), panel_(desktop) {
    auto* layout = new QStackedLayout(&panel_);
    // StackAll lets both views fill the panel without the layout choosing one, so the code here
    // switches them with show and hide. The panel owns both as Qt children; the raw pointers are
    // never deleted by hand.
    layout->setStackingMode(QStackedLayout::StackAll);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new GhostLabel(&panel_, measurement_.systemFont(kDefaultFontSize));
    correctionView_ = new CorrectionView(&panel_);
    correctionView_->configure(std::nullopt, "", 0, 0, measurement_.systemFont(kDefaultFontSize));
    layout->addWidget(label_);
    layout->addWidget(correctionView_);
    correctionView_->hide();
}

OverlayWindow::~OverlayWindow() = default;

bool OverlayWindow::isVisible() const {
    MURMURELLE_CHECK_THREAD(thread_);
    return panel_.isVisible();
}
std::string OverlayWindow::labelText() const {
    MURMURELLE_CHECK_THREAD(thread_);
    return label_->text();
}
const FontSpec& OverlayWindow::labelFont() const {
    MURMURELLE_CHECK_THREAD(thread_);
    return label_->font();
}
bool OverlayWindow::isShowingCorrection() const {
    MURMURELLE_CHECK_THREAD(thread_);
    // isHidden reads the view's own flag, which can be clear while the panel is off screen, hence
    // the panel check as well.
    return isVisible() && !correctionView_->isHidden();
}

bool OverlayWindow::ghostLineOffsetEnabled() {
    if (!lineOffset_) lineOffset_ = environment_.get("MURMURELLE_GHOST_LINE_OFFSET") == std::optional<std::string>("1");
    return *lineOffset_;
}

std::optional<FontSpec> OverlayWindow::hostFont(const AXFontInfo& info, TextMeasurement& measurement) {
    if (!info.familyName || !info.pointSize) return std::nullopt;
    return measurement.font(*info.familyName, *info.pointSize);
}

// Guesses a size from the caret's height, taking a line as 1.1 times the font and clamping to 12
// to 20: height 16.5 gives 15, 11 gives 12, 33 gives 20. The negated test also turns away NaN.
std::optional<FontSpec> OverlayWindow::estimatedFont(double caretRectHeight) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!(caretRectHeight > 1)) return std::nullopt;
    return measurement_.systemFont(std::max(std::min(caretRectHeight / 1.1, 20.0), 12.0));
}

FontSpec OverlayWindow::chooseFont(const std::optional<FontSpec>& given, double height) {
    if (given) return *given;
    if (auto estimated = estimatedFont(height)) return *estimated;
    return label_->font();  // the last ghost's font; the label starts with the system font at 15
}

Rect OverlayWindow::correctCaretRect(const Rect& caret, std::optional<std::string_view> hostText,
                                     std::optional<long> caretIndex, const FontSpec& font) {
    MURMURELLE_CHECK_THREAD(thread_);
    // Some hosts report the whole line or field as the caret: put the caret after the line's text.
    if (!(caret.width > 30) || !hostText || !caretIndex || *caretIndex < 0) return caret;
    // The index counts UTF-16 units, so the cut is made in that form and the prefix converted back
    // for measuring. An index past the text leaves the caret as reported.
    const std::u16string utf16 = text::toUtf16(*hostText);
    if (static_cast<std::size_t>(*caretIndex) > utf16.size()) return caret;
    const std::string before =
        text::fromUtf16(std::u16string_view(utf16).substr(0, static_cast<std::size_t>(*caretIndex)));
    const std::size_t lineFeed = before.rfind('\n');
    const std::string_view line =
        lineFeed == std::string::npos ? std::string_view(before) : std::string_view(before).substr(lineFeed + 1);
    // For "ab\ncd" with index 5, the new caret stands at the reported x plus the width of "cd",
    // one unit wide, with y and height unchanged.
    return {caret.x + measurement_.width(line, font), caret.y, 1, caret.height};
}

Rect OverlayWindow::appKitFrame(const Rect& caret, std::string_view text, const FontSpec& font) {
    MURMURELLE_CHECK_THREAD(thread_);
    const double textWidth = measurement_.width(text, font);
    const double textHeight = measurement_.metrics(font).lineHeight();
    const double primaryHeight = ScreenCoordinates::primaryScreenHeight(desktop_);
    Rect frame = ScreenCoordinates::flipped(caret, primaryHeight);
    // The frame's y grows upwards, so adding the caret's height lifts the ghost by one line.
    if (ghostLineOffsetEnabled()) frame.y += caret.height;
    frame.width = std::ceil(textWidth) + 4;
    frame.height = std::max(caret.height, std::ceil(textHeight));
    return frame;
}

// A ghost longer than what is left of its field ends at the field's edge, over the host's own window:
// past it, it would be drawn over whatever stands beside. Without a few characters of room it keeps
// its length rather than show nothing but an ellipsis.
static void keepWithinField(Rect& frame, double fromX, const std::optional<Rect>& field, double roomNeeded) {
    if (!field || !(field->width > 0)) return;
    // With the field ending at 500 and the text starting at 420.5, room is 79: a frame 120 wide is
    // cut to 79 if roomNeeded is 50, but stays 120 if it is 90.
    const double room = std::floor(field->maxX() - fromX);
    if (room >= roomNeeded && frame.width > room) frame.width = room;
}

void OverlayWindow::show(std::string_view text, const Rect& caretRect, std::optional<std::string_view> hostText,
                         std::optional<long> caretIndex, std::optional<FontSpec> hostFont, std::optional<Rect> field) {
    MURMURELLE_CHECK_THREAD(thread_);
    std::string flat = flattened(text);
    if (flat.empty()) {
        hide();
        return;
    }
    // The font comes first because both the corrected caret and the frame are measured with it.
    const FontSpec font = chooseFont(hostFont, caretRect.height);
    const Rect caret = correctCaretRect(caretRect, hostText, caretIndex, font);
    Rect frame = appKitFrame(caret, flat, font);
    // Read at each call, unlike the cached line offset, and being set is enough, whatever the
    // value. A caret height of 1 or less is no usable line height, so 1.3 times the font size
    // replaces it.
    if (environment_.get("MURMURELLE_GHOST_LINE_UP")) frame.y += caret.height > 1 ? caret.height : font.pointSize * 1.3;
    keepWithinField(frame, caret.x, field, measurement_.width("mmmm", font));
    // Stored before the early return, so that showAfterWritten trims to the latest field even when
    // nothing is redrawn.
    lastField_ = field;

    // lastFrame_ holds the trimmed frame, so the comparison must come after keepWithinField. After
    // a correction lastText_ is empty and cannot equal flat, which forces a redraw though the
    // panel is still visible.
    if (panel_.isVisible() && flat == lastText_ && frame == lastFrame_) return;
    drawGhost(std::move(flat), frame, font);
}

void OverlayWindow::showAfterWritten(std::string_view text, std::string_view written) {
    if (!panel_.isVisible() || isShowingCorrection() || lastText_.empty()) return;
    std::string flat = flattened(text);
    if (flat.empty()) return hide();
    // The chunk is measured as the ghost drew it, on one line: it is that drawing the rest continues.
    const FontSpec font = label_->font();
    Rect frame = lastFrame_;
    // Once "hello" of "hello world" is written, the frame moves right by the width of "hello" and
    // keeps its y and height. drawGhost records the result, so a further call continues from
    // there.
    frame.x += measurement_.width(flattened(written), font);
    frame.width = std::ceil(measurement_.width(flat, font)) + 4;
    keepWithinField(frame, frame.x, lastField_, measurement_.width("mmmm", font));
    drawGhost(std::move(flat), frame, font);
}

// Shared last step of both ghost paths. The label gets a copy of the text, so the move into
// lastText_ has to come after it.
void OverlayWindow::drawGhost(std::string flat, const Rect& frame, const FontSpec& font) {
    correctionView_->hide();
    label_->show();
    label_->setFont(font);
    label_->setText(flat);
    panel_.setFrame(frame);
    panel_.orderFrontWithoutActivating();
    lastFrame_ = frame;
    lastText_ = std::move(flat);
}

void OverlayWindow::hide() {
    MURMURELLE_CHECK_THREAD(thread_);
    label_->setText("");
    // Leaves the window in ghost mode, empty. The label's font is kept, as chooseFont falls back
    // on it.
    label_->show();
    correctionView_->hide();
    lastText_.clear();
    lastFrame_ = {};
    panel_.orderOut();
}

bool OverlayWindow::isUsableWordRect(const Rect& rect) {
    // The comparisons on width and height are false for NaN and shut out infinities through the
    // upper bounds; x and y may be negative, so they need only be finite.
    return rect.width >= 2 && rect.height >= 2 && rect.width < 4000 && rect.height < 400 && std::isfinite(rect.x) &&
           std::isfinite(rect.y);
}

void OverlayWindow::showCorrection(std::string_view original, std::string_view suggestion, const Rect& wordRectQuartz,
                                   std::optional<FontSpec> font) {
    MURMURELLE_CHECK_THREAD(thread_);
    renderCorrection(original, suggestion, wordRectQuartz, chooseFont(font, wordRectQuartz.height));
}

void OverlayWindow::showCorrectionEstimated(std::string_view original, std::string_view suggestion,
                                            std::string_view separatorAfterWord, const Rect& caretRectQuartz,
                                            std::optional<FontSpec> font) {
    MURMURELLE_CHECK_THREAD(thread_);
    const FontSpec chosen = chooseFont(font, caretRectQuartz.height);
    const double separatorWidth = measurement_.width(separatorAfterWord, chosen);
    const double wordWidth = measurement_.width(original, chosen);
    // Works back from the caret: at x 200, with a separator 4 wide and a word 40 wide, the word
    // runs from 156 to 196.
    const Rect word{caretRectQuartz.minX() - separatorWidth - wordWidth, caretRectQuartz.y, wordWidth,
                    caretRectQuartz.height};
    renderCorrection(original, suggestion, word, chosen);
}

void OverlayWindow::renderCorrection(std::string_view original, std::string_view suggestion, const Rect& wordRectQuartz,
                                     const FontSpec& font) {
    const double proposalWidth = measurement_.width(suggestion, font);
    const double fontHeight = measurement_.metrics(font).lineHeight();
    const double panelHeight = std::max(wordRectQuartz.height, std::ceil(fontHeight));
    const bool lineOffset = ghostLineOffsetEnabled();
    const double offset = lineOffset ? wordRectQuartz.height : 0;

    label_->hide();
    label_->setText("");
    correctionView_->show();
    const double gap = font.pointSize * 0.3;
    const double wordWidth = std::ceil(wordRectQuartz.width);
    // The original is drawn only when the panel is lifted a line, away from the host's own word.
    correctionView_->configure(lineOffset ? std::optional<std::string>(std::string(original)) : std::nullopt,
                               std::string(suggestion), wordWidth, gap, font);

    const double primaryHeight = ScreenCoordinates::primaryScreenHeight(desktop_);
    // The y given is the panel's bottom edge: on a primary screen 1080 high, a word at y 100 and
    // 20 high gives 960, or 980 with the line offset. Each width is rounded up by itself, so a gap
    // of 4.5, a word of 40.2 and a proposal of 50.5 make 5 + 41 + 51 + 4 = 101.
    panel_.setFrame({wordRectQuartz.x, offset + primaryHeight - wordRectQuartz.maxY(),
                     std::ceil(gap) + wordWidth + std::ceil(proposalWidth) + 4, panelHeight});
    panel_.orderFrontWithoutActivating();
    lastFrame_ = {};
    lastText_.clear();
}

}  // namespace murmurelle
