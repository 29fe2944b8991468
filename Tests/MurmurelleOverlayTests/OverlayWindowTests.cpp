/*
 * Checks where OverlayWindow puts ghosts and corrections, which font it picks, and when it leaves
 * its panel untouched. Carets go in with y counted down from the top of the screen; frames come
 * out with y counted up from the bottom of the primary screen. Placement is compared with widths
 * measured by the same QtTextMeasurement that the window is given. Some tests also paint the
 * grabbed panel onto a simulated field, save the picture and check its pixels.
 */
#include "MurmurelleOverlay/OverlayWindow.h"

#include "MurmurelleOverlay/CorrectionView.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <limits>

namespace murmurelle {
namespace {

using testing::ScriptedDesktop;

// googletest builds a new fixture for each test, so screens and environment variables changed in
// one test don't reach the next. The members outlive the windows, which are locals of the test
// bodies.
class OverlayWindowTest : public ::testing::Test {
protected:
    ScriptedDesktop desktop{1440, 900};
    QtTextMeasurement measurement;
    FakeEnvironment environment;

    // A frame is the text's advance rounded up to a whole unit, plus 4. An advance of 40.2 gives
    // 41 + 4 = 45.
    double expectedWidth(std::string_view text, const FontSpec& font) {
        return std::ceil(measurement.width(text, font)) + 4;
    }
    double textHeight(const FontSpec& font) { return std::ceil(measurement.metrics(font).lineHeight()); }
};

// The frame's y is the primary height minus the caret's bottom: 900 - (200 + 18) = 682. Its height
// is the larger of the caret's 18 and the rounded line height, so a taller font grows upwards from
// that same bottom.
TEST_F(OverlayWindowTest, PlacesTheGhostAfterTheCaretWithItsBottomOnTheCaretsBottom) {
    // With no host font given, the size comes from the caret's height: 18 / 1.1 is about 16.36
    // points.
    const FontSpec font = measurement.systemFont(18 / 1.1);
    struct Case {
        const char* name;
        Rect caret;
        const char* text;
        const char* shown;
        double primaryHeight;
        Point origin;
    };
    // The frame may leave the screen: at x 1439 the ghost isn't pulled back. A CR LF pair becomes
    // one space, not two. Without a screen the primary height is 0, so y is 0 - 218 = -218.
    const Case cases[] = {
        {"mid screen", {100, 200, 1, 18}, "bonjour", "bonjour", 900, {100, 682}},
        {"left edge", {0, 400, 1, 18}, "x", "x", 900, {0, 482}},
        {"right edge, not clamped", {1439, 400, 1, 18}, "suite", "suite", 900, {1439, 482}},
        {"top edge", {300, 0, 1, 18}, "haut", "haut", 900, {300, 882}},
        {"bottom edge", {300, 882, 1, 18}, "bas", "bas", 900, {300, 0}},
        {"several lines flattened", {100, 200, 1, 18}, "a\r\nb\nc\rd", "a b c d", 900, {100, 682}},
        {"no screen", {100, 200, 1, 18}, "rien", "rien", 0, {100, -218}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the screens lasts for the rest of the loop, so the case without a screen has to
        // stay last.
        if (c.primaryHeight == 0) desktop.screens.clear();
        OverlayWindow window(desktop.desktop, measurement, environment);
        window.show(c.text, c.caret);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.labelText(), c.shown);
        EXPECT_EQ(window.labelFont(), font);
        EXPECT_EQ(window.lastFrame(),
                  (Rect{c.origin.x, c.origin.y, expectedWidth(c.shown, font), std::max(18.0, textHeight(font))}));
    }
}

TEST_F(OverlayWindowTest, AnEmptyGhostHidesAndALineFeedIsOneSpace) {
    OverlayWindow window(desktop.desktop, measurement, environment);
    // A lone line feed is flattened to a space, which is still text to draw; only the empty string
    // in the next call hides the window and resets the last frame and text.
    window.show("\n", {100, 200, 1, 18});
    EXPECT_EQ(window.labelText(), " ");
    window.show("", {100, 200, 1, 18});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.lastFrame(), Rect{});
    EXPECT_EQ(window.lastText(), "");
}

// The order of these calls matters, since one window remembers the font of its last ghost. A
// usable host font wins, then a size worked out from the caret's height, then the remembered font,
// and 15 points when there is none yet.
TEST_F(OverlayWindowTest, ChoosesTheHostFontThenOneFromTheCaretHeightThenTheLastOne) {
    OverlayWindow window(desktop.desktop, measurement, environment);
    window.show("a", {0, 100, 1, 0});
    EXPECT_EQ(window.labelFont(), measurement.systemFont(15)) << "a flat caret at first";

    const FontSpec host{"DejaVu Serif", 13};
    window.show("a", {0, 100, 1, 18}, std::nullopt, std::nullopt, host);
    EXPECT_EQ(window.labelFont(), host);
    window.show("a", {0, 100, 1, 1});
    EXPECT_EQ(window.labelFont(), host) << "a caret of height 1 keeps the last ghost's font";

    // The size is the height divided by 1.1, held between 12 and 20 in these cases: 33 gives 30
    // and is cut to 20, 18 gives about 16.36 and stays, 11 gives 10 and is raised to 12.
    const std::pair<double, double> heights[] = {{33, 20}, {18, 18 / 1.1}, {11, 12}};
    for (const auto& [height, size] : heights) {
        window.show("a", {0, 100, 1, height});
        EXPECT_EQ(window.labelFont(), measurement.systemFont(size)) << height;
    }
    // Heights of 1 and 0 yield no estimate, which is what lets the remembered font or the first
    // default take over in the calls above.
    EXPECT_EQ(window.estimatedFont(1), std::nullopt);
    EXPECT_EQ(window.estimatedFont(0), std::nullopt);

    // A host font is accepted only if its family can be found; an unknown or absent name gives
    // nothing, so the caller can go on to the next choice.
    EXPECT_EQ(OverlayWindow::hostFont({"DejaVu Sans Mono", 12.5}, measurement), (FontSpec{"DejaVu Sans Mono", 12.5}));
    EXPECT_EQ(OverlayWindow::hostFont({"No Such Face", 12}, measurement), std::nullopt);
    EXPECT_EQ(OverlayWindow::hostFont({std::nullopt, 12}, measurement), std::nullopt);
}

TEST_F(OverlayWindowTest, AWholeLineCaretMovesAfterTheTextOfItsLine) {
    OverlayWindow window(desktop.desktop, measurement, environment);
    const FontSpec font = measurement.systemFont(15);
    const Rect line{50, 300, 400, 20};
    // Index 5 is the end of the text. Only what follows the last line feed counts, so the caret
    // lands at 50 plus the width of \"cd\" and shrinks to a width of 1, keeping the line's y and
    // height.
    EXPECT_EQ(window.correctCaretRect(line, "ab\ncd", 5, font), (Rect{50 + measurement.width("cd", font), 300, 1, 20}));
    // When the index is past the end or negative, or there is no text, the rectangle comes back
    // unchanged. The 30-wide one does too, although its text and index are valid, as it is too
    // narrow to be taken for a whole line.
    EXPECT_EQ(window.correctCaretRect(line, "ab\ncd", 6, font), line) << "beyond the text";
    EXPECT_EQ(window.correctCaretRect(line, "ab\ncd", -1, font), line);
    EXPECT_EQ(window.correctCaretRect(line, std::nullopt, 5, font), line);
    EXPECT_EQ(window.correctCaretRect({50, 300, 30, 20}, "ab\ncd", 5, font), (Rect{50, 300, 30, 20})) << "narrow";
    // Nothing stands before index 0, so the caret goes to the left edge of the line, again with
    // width 1.
    EXPECT_EQ(window.correctCaretRect(line, "ab", 0, font), (Rect{50, 300, 1, 20}));
    // The index counts UTF-16 units: the emoji is two of them.
    EXPECT_EQ(window.correctCaretRect(line, "x\xF0\x9F\x98\x80y", 3, font),
              (Rect{50 + measurement.width("x\xF0\x9F\x98\x80", font), 300, 1, 20}));
}

// After a middle Tab: the rest of the ghost where the accepted chunk ends, and at the same place
// when a read of the field then puts the caret there.
TEST_F(OverlayWindowTest, TheRestOfTheGhostMovesPastTheChunkWritten) {
    const FontSpec font = measurement.systemFont(15);
    OverlayWindow window(desktop.desktop, measurement, environment);
    window.show(" pour ton message", {100, 200, 1, 18}, std::nullopt, std::nullopt, font);
    const Rect before = window.lastFrame();
    window.showAfterWritten("ton message", " pour ");
    EXPECT_EQ(window.labelText(), "ton message");
    // The frame moves by the exact advance of the written chunk, while its own width is rounded
    // up. Rounding the step as well would make the ghost drift from the real caret over several
    // chunks.
    EXPECT_EQ(window.lastFrame(), (Rect{before.x + measurement.width(" pour ", font), before.y,
                                        expectedWidth("ton message", font), before.height}));
    // The second step starts from where the first one ended, so the advances of \" pour \" and
    // \"ton \" add up.
    window.showAfterWritten("message", "ton ");
    EXPECT_DOUBLE_EQ(window.lastFrame().x,
                     before.x + measurement.width(" pour ", font) + measurement.width("ton ", font));
    const int changes = window.panel().frameChangeCount();
    // This stands for the field being read again: the caret is now reported where the ghost
    // already lies, with the same text and font, so the panel must not be moved or resized.
    window.show("message", {window.lastFrame().x, 200, 1, 18}, std::nullopt, std::nullopt, font);
    EXPECT_EQ(window.panel().frameChangeCount(), changes) << "the read after the write found it in place";

    // Nothing drawn, or a correction drawn: there is no ghost to move on.
    window.hide();
    window.showAfterWritten("message", "ton ");
    EXPECT_FALSE(window.isVisible());
    window.showCorrection("teh", "the", {100, 200, 22, 18});
    window.showAfterWritten("message", "ton ");
    EXPECT_TRUE(window.isShowingCorrection());
}

TEST_F(OverlayWindowTest, RepeatingTheSameGhostLeavesTheWindowAlone) {
    OverlayWindow window(desktop.desktop, measurement, environment);
    window.show("la suite", {100, 200, 1, 18});
    // The panel counts its frame changes, which shows that a repeated ghost does no work even
    // though the visible result would look the same either way.
    const int changes = window.panel().frameChangeCount();
    window.show("la suite", {100, 200, 1, 18});
    EXPECT_EQ(window.panel().frameChangeCount(), changes);
    window.hide();
    EXPECT_FALSE(window.isVisible());
    // Hiding must also end the repeat check: the same text at the same caret has to bring the
    // window back instead of being skipped.
    window.show("la suite", {100, 200, 1, 18});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.lastText(), "la suite");

    // A correction forgets the ghost, so the same ghost afterwards is drawn again.
    window.showCorrection("teh", "the", {100, 200, 22, 18});
    EXPECT_TRUE(window.isShowingCorrection());
    EXPECT_EQ(window.lastText(), "");
    window.show("la suite", {100, 200, 1, 18});
    EXPECT_FALSE(window.isShowingCorrection());
    EXPECT_EQ(window.labelText(), "la suite");
}

// The two switches differ. MURMURELLE_GHOST_LINE_UP works with any value and is looked up at every
// call; MURMURELLE_GHOST_LINE_OFFSET needs the value 1 and is looked up once per window. Either
// one raises the drawing by one line.
TEST_F(OverlayWindowTest, LineSwitchesComeFromTheEnvironment) {
    const FontSpec font = measurement.systemFont(18 / 1.1);
    {
        environment.set("MURMURELLE_GHOST_LINE_UP", "0");
        OverlayWindow window(desktop.desktop, measurement, environment);
        window.show("a", {100, 200, 1, 18});
        // Up is towards larger y in frame coordinates, so one line higher is 682 + 18 = 700.
        EXPECT_EQ(window.lastFrame().y, 682 + 18) << "present is enough";
        window.show("a", {100, 200, 1, 1}, std::nullopt, std::nullopt, FontSpec{font.familyName, 10});
        // A caret 1 high says nothing about the line's height, so the step comes from the font: 13
        // for 10 points. The caret's bottom is at 201, which gives 900 - 201 + 13 = 712.
        EXPECT_DOUBLE_EQ(window.lastFrame().y, 900 - 201 + 13);
        environment.unset("MURMURELLE_GHOST_LINE_UP");
        window.show("a", {100, 200, 1, 18});
        EXPECT_EQ(window.lastFrame().y, 682) << "read at every call";
    }
    {
        environment.set("MURMURELLE_GHOST_LINE_OFFSET", "true");
        OverlayWindow window(desktop.desktop, measurement, environment);
        window.show("a", {100, 200, 1, 18});
        EXPECT_EQ(window.lastFrame().y, 682) << "only 1 switches it on";
        environment.set("MURMURELLE_GHOST_LINE_OFFSET", "1");
        // A different text is shown so that the window can't skip the call as a repeat; the
        // unchanged y then proves that the new value wasn't picked up.
        window.show("b", {100, 200, 1, 18});
        EXPECT_EQ(window.lastFrame().y, 682) << "read once";
    }
    {
        // The variable still holds 1 from the block above, and a new window reads it afresh.
        OverlayWindow window(desktop.desktop, measurement, environment);
        window.show("a", {100, 200, 1, 18});
        EXPECT_EQ(window.lastFrame().y, 682 + 18);
        window.showCorrection("teh", "the", {100, 200, 22, 18});
        // A correction drawn a line higher no longer covers the word, so the view carries the
        // original as well; placed on the word itself, it has none.
        EXPECT_EQ(window.correctionView().original(), std::optional<std::string>("teh"));
        EXPECT_EQ(window.panel().frame().y, 682 + 18);
    }
}

TEST_F(OverlayWindowTest, TellsUsableWordRectangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases sit on both sides of the limits: widths 1 and 4000 fail while 2 and 3999 pass, and
    // height 400 fails while 399 passes. A NaN or infinite coordinate fails whatever the size.
    const std::pair<Rect, bool> cases[] = {
        {{0, 0, 1, 10}, false},    {{0, 0, 4000, 10}, false}, {{0, 0, 10, 400}, false},    {{nan, 0, 10, 10}, false},
        {{0, inf, 10, 10}, false}, {{10, 10, 2, 2}, true},    {{10, 10, 3999, 399}, true},
    };
    for (const auto& [rect, usable] : cases)
        EXPECT_EQ(OverlayWindow::isUsableWordRect(rect), usable)
            << rect.x << "," << rect.y << "," << rect.width << "," << rect.height;
}

TEST_F(OverlayWindowTest, PlacesACorrectionOverTheWordOrBeforeTheCaret) {
    OverlayWindow window(desktop.desktop, measurement, environment);
    const FontSpec font = measurement.systemFont(18 / 1.1);
    window.showCorrection("teh", "the", {100, 200, 22.4, 18});
    const CorrectionView& view = window.correctionView();
    EXPECT_EQ(view.original(), std::nullopt);
    EXPECT_EQ(view.suggestion(), "the");
    // The word's width is rounded up, 22.4 to 23, so that the space kept for it is never narrower
    // than the word on screen.
    EXPECT_EQ(view.wordWidth(), 23);
    EXPECT_DOUBLE_EQ(view.gap(), font.pointSize * 0.3);
    // From left to right the width holds the word, the gap, the suggestion and 4 more. At about
    // 16.36 points the gap is 4.9, rounded up to 5, so the frame is 23 + 5 + 4 = 32 plus the
    // rounded width of \"the\".
    EXPECT_EQ(window.panel().frame(),
              (Rect{100, 682, std::ceil(view.gap()) + 23 + std::ceil(measurement.width("the", font)) + 4,
                    std::max(18.0, textHeight(font))}));
    EXPECT_EQ(window.labelText(), "");

    // Separator and word measured in the chosen font: the word starts before them.
    const double separator = measurement.width(" ", font);
    const double word = measurement.width("teh", font);
    // No word rectangle is known here, only the caret after the separator. The left edge is found
    // by going back from 300 over the space and then over the word, both unrounded.
    window.showCorrectionEstimated("teh", "the", " ", {300, 200, 1, 18});
    EXPECT_DOUBLE_EQ(window.panel().frame().x, 300 - separator - word);
    EXPECT_EQ(window.correctionView().wordWidth(), std::ceil(word));
}

// A text field of a host application, drawn as a toolkit would, to look at the ghost in place.
QImage simulatedField(const std::string& typed, const FontSpec& font, QRect& fieldRect) {
    QImage image(520, 120, QImage::Format_ARGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    fieldRect = QRect(20, 40, 480, 34);
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(fieldRect, 4, 4);
    painter.setFont(QtTextMeasurement::toQFont(font));
    painter.setPen(Qt::black);
    painter.drawText(
        QPointF(fieldRect.x() + 8, fieldRect.y() + 8 + QFontMetricsF(QtTextMeasurement::toQFont(font)).ascent()),
        QString::fromStdString(typed));
    return image;
}

// A long ghost near the field's right edge ends there, in an ellipsis, instead of running over the next
// window; what is written after a chunk keeps to it too. A field that leaves no room keeps the ghost whole.
TEST_F(OverlayWindowTest, ALongGhostEndsAtItsFieldsRightEdge) {
    const FontSpec font{"DejaVu Sans", 15};
    // The field ends at 40 + 400 = 440 and the caret stands at 300, which leaves 140 for the
    // ghost.
    const Rect field{40, 100, 400, 30};
    const Rect caret{300, 106, 1, 18};
    const std::string ghost = " et je vous réponds dès demain matin, sans faute, avec les documents joints.";
    // Stops the test if the installed font makes the ghost fit, because the checks below would
    // then show nothing about cutting it.
    ASSERT_GT(expectedWidth(ghost, font), field.maxX() - caret.x) << "the ghost is longer than the room";
    OverlayWindow window(desktop.desktop, measurement, environment);
    window.show(ghost, caret, std::nullopt, std::nullopt, font, field);
    EXPECT_EQ(window.lastFrame().x, caret.x);
    EXPECT_EQ(window.lastFrame().maxX(), field.maxX());
    EXPECT_EQ(window.labelText(), ghost) << "the whole ghost is kept; only its drawing ends";
    // substr(4) drops exactly the four bytes of \" et \", the chunk passed as written. The field
    // isn't passed again, so the window has to remember its edge.
    window.showAfterWritten(ghost.substr(4), " et ");
    EXPECT_LE(window.lastFrame().maxX(), field.maxX());

    // The caret is at 435, with just 5 left before the edge. The frame then keeps the ghost's full
    // width and runs past the field.
    const Rect atTheEdge{field.maxX() - 5, 106, 1, 18};
    window.show(ghost, atTheEdge, std::nullopt, std::nullopt, font, field);
    EXPECT_EQ(window.lastFrame().width, expectedWidth(ghost, font));

    // Drawn over a field, the picture shows where it ends.
    ScriptedDesktop screen(520, 120);
    OverlayWindow drawn(screen.desktop, measurement, environment);
    QRect area;
    const std::string typed = "Merci pour votre message";
    QImage picture = simulatedField(typed, font, area);
    const Rect onField{double(area.x() + 8) + measurement.width(typed, font), double(area.y() + 8), 1,
                       std::ceil(measurement.metrics(font).lineHeight())};
    drawn.show(ghost, onField, std::nullopt, std::nullopt, font,
               Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())});
    // QRect::right() is x + width - 1, here 499 for the field. The extra 1 allows for fractional
    // positions being turned into whole pixels.
    EXPECT_LE(drawn.panel().geometry().right(), area.right() + 1);
    QPainter painter(&picture);
    painter.drawImage(drawn.panel().geometry().topLeft(), drawn.panel().grab().toImage());
    painter.end();
    testing::savePicture(picture, "ghost-ends-at-field-edge");
}

TEST_F(OverlayWindowTest, DrawsTheGhostOverAField) {
    // The picture's own coordinates serve as the screen: the field lies 40 below its top.
    ScriptedDesktop screen(520, 120);
    OverlayWindow window(screen.desktop, measurement, environment);
    const FontSpec font{"DejaVu Sans", 15};
    QRect field;
    const std::string typed = "Merci pour votre message, je vous";
    QImage picture = simulatedField(typed, font, field);
    const double caretX = field.x() + 8 + measurement.width(typed, font);
    const double lineHeight = measurement.metrics(font).lineHeight();
    // The caret is rebuilt from the same offsets simulatedField draws with, so the ghost continues
    // the typed text on its line.
    const Rect caret{caretX, double(field.y() + 8), 1, std::ceil(lineHeight)};
    window.show(" réponds demain matin.", caret, std::nullopt, std::nullopt, font);

    QPainter painter(&picture);
    painter.fillRect(QRectF(caret.x, caret.y, 1, caret.height), Qt::black);
    // The panel's Qt geometry counts from the top left, as the picture does, so its corner can be
    // used directly as the drawing position.
    painter.drawImage(window.panel().geometry().topLeft(), window.panel().grab().toImage());
    painter.end();
    testing::savePicture(picture, "ghost-over-field");
    // The ghost is grey and lies on the caret's line, right of the caret.
    const QColor ghostPixel = [&] {
        // Starts two pixels past the caret so that the black caret bar isn't taken for the ghost,
        // then goes column by column to the first pixel darker than the white field.
        for (int x = int(caretX) + 2; x < picture.width(); ++x)
            for (int y = int(caret.y); y < int(caret.maxY()); ++y)
                if (QColor c = picture.pixelColor(x, y); c.lightness() < 240) return c;
        return QColor();
    }();
    ASSERT_TRUE(ghostPixel.isValid());
    EXPECT_GT(ghostPixel.lightness(), 100) << "grey, not black";
    // Red and blue close together mean a neutral grey without a tint.
    EXPECT_LT(std::abs(ghostPixel.red() - ghostPixel.blue()), 10);

    window.showCorrectionEstimated("mesage", "message", " ", {caretX, caret.y, 1, caret.height}, font);
    QImage correction = simulatedField("Merci pour votre mesage ", font, field);
    // The text ends in a space, so this caret lies after the separator, as showCorrectionEstimated
    // expects. The call below replaces the correction placed at the earlier caret before the panel
    // is grabbed.
    const double fixedCaret = field.x() + 8 + measurement.width("Merci pour votre mesage ", font);
    window.showCorrectionEstimated("mesage", "message", " ", {fixedCaret, caret.y, 1, caret.height}, font);
    QPainter correctionPainter(&correction);
    correctionPainter.drawImage(window.panel().geometry().topLeft(), window.panel().grab().toImage());
    correctionPainter.end();
    testing::savePicture(correction, "correction-over-field");
}

}  // namespace
}  // namespace murmurelle

namespace murmurelle {
namespace {

// A dark theme: the desktop's palette, which Qt follows, has light text on dark windows.
TEST_F(OverlayWindowTest, TheGhostShowsOverADarkThemesField) {
    const QPalette before = QGuiApplication::palette();
    QPalette dark(QColor(40, 40, 44));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    dark.setColor(QPalette::Text, QColor(238, 238, 238));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    // The palette belongs to the whole application, which all tests share. It is set before the
    // window is made and put back once the panel has been grabbed.
    QGuiApplication::setPalette(dark);

    ScriptedDesktop screen(520, 120);
    OverlayWindow window(screen.desktop, measurement, environment);
    const FontSpec font{"DejaVu Sans", 15};
    const QColor field(30, 30, 32);
    QImage picture(520, 120, QImage::Format_ARGB32);
    picture.fill(field);
    const Rect caret{60, 40, 1, std::ceil(measurement.metrics(font).lineHeight())};
    window.show(" réponds demain matin.", caret, std::nullopt, std::nullopt, font);
    QPainter painter(&picture);
    painter.drawImage(window.panel().geometry().topLeft(), window.panel().grab().toImage());
    painter.end();
    testing::savePicture(picture, "ghost-over-dark-field");
    QGuiApplication::setPalette(before);

    // Glyph edges are blended with the field, so the lightest pixel on the line is the one nearest
    // to the ghost's real colour.
    int lightest = 0;
    for (int x = int(caret.x) + 2; x < picture.width(); ++x)
        for (int y = int(caret.y); y < int(caret.maxY()); ++y)
            lightest = std::max(lightest, picture.pixelColor(x, y).lightness());
    // Seen, yet a hint: well above the field, well below the host's own light text.
    EXPECT_GT(lightest, field.lightness() + 40);
    // The field's lightness is 31, so the ghost has to lie above 71 and below 180, while the
    // host's text is at 238.
    EXPECT_LT(lightest, 180);
}

}  // namespace
}  // namespace murmurelle
