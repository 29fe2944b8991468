/*
 * Checks the translation card, from its placement and layout to dragging, fading, hiding and
 * colours, against a scripted desktop and a clock moved by hand. The tests build a card on the
 * fixture's desktop and executor, call show, then read its frame, labels or opacity; time passes
 * through executor.advance, so nothing really waits. Fields, carets and the pointer are given from
 * the top left of the screen, whereas panel().frame() counts y upwards from the bottom of the
 * primary screen, so the two have to be flipped before they are compared.
 */
#include "MurmurelleOverlay/TranslationHUDWindow.h"

#include "CardTestSupport.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleOverlay/CardViews.h"
#include "MurmurelleOverlay/ScreenCoordinates.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <limits>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedDesktop;

// Long enough to wrap into several lines in a card 320 wide, which the growth test relies on to
// get past the one-line height of 80.
const std::string kLongBody =
    "Thank you for your message. I will look at the figures tomorrow morning and send you the corrected "
    "version of the report before noon, together with the notes from Tuesday's meeting.";

// gtest builds a new fixture for each test, so changes to the screens, the pointer or reduceMotion
// do not leak into the next one. The executor is built from the clock, so the clock has to be
// declared first. The leading :: is needed because plain testing, inside murmurelle, finds the
// project's own namespace.
class TranslationCardTest : public ::testing::Test {
protected:
    FakeClock clock;
    ManualExecutor executor{clock};
    ScriptedDesktop desktop{1440, 900};

    // Delivers one mouse event to the card before returning. The local point is worked out again
    // for each event, since the card moves under the pointer during a drag.
    void press(TranslationHUDWindow& card, QEvent::Type type, QPoint global) {
        QWidget& view = card.container();
        const QPointF local = view.mapFromGlobal(QPointF(global));
        // Qt's convention: a move names no button as its cause but reports the left one as held,
        // while a release names the left button and reports none held.
        QMouseEvent event(type, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
};

TEST_F(TranslationCardTest, LaysOutAndPlacesTheCardAboveTheFieldInsideTheScreen) {
    struct Case {
        const char* name;
        Size screen;  // zero: no screen at all
        Rect field;
        std::string body;
        // Added to the default place before clamping, with y growing upwards: {-50, 30} turns
        // (100, 406) into (50, 436).
        Size offset;
        Rect frame;  // height -1: taller than one line, checked apart
    };
    // On a screen 900 high, a field whose top is at 500 has that edge 400 above the bottom, and a
    // gap of 6 puts the card at 406. A margin of 8 limits x to 1440 - 320 - 8 = 1112 and y to 900
    // - 80 - 8 = 812. On the screen 300 wide the upper limit for x falls below zero, and the lower
    // limit, 8, wins.
    const Case cases[] = {
        {"empty body", {1440, 900}, {100, 500, 400, 30}, "", {}, {100, 406, 320, 80}},
        {"one line", {1440, 900}, {100, 500, 400, 30}, "Hello", {}, {100, 406, 320, 80}},
        {"right edge", {1440, 900}, {1400, 500, 30, 30}, "Hello", {}, {1112, 406, 320, 80}},
        {"narrow screen", {300, 900}, {100, 500, 100, 30}, "Hello", {}, {8, 406, 320, 80}},
        {"no screen", {0, 0}, {100, 500, 400, 30}, "Hello", {}, {8, 8, 320, 80}},
        {"no field known", {1440, 900}, {0, 0, 0, 0}, "Hello", {}, {8, 812, 320, 80}},
        {"field near the top", {1440, 900}, {100, 60, 400, 30}, "Hello", {}, {100, 812, 320, 80}},
        {"a saved offset", {1440, 900}, {100, 500, 400, 30}, "Hello", {-50, 30}, {50, 436, 320, 80}},
        // An offset saved for another layout is clamped with the default: the card stays on screen.
        {"a stale offset", {1440, 900}, {100, 500, 400, 30}, "Hello", {5000, 5000}, {1112, 812, 320, 80}},
        {"a stale negative offset", {1440, 900}, {100, 500, 400, 30}, "Hello", {-900, -900}, {8, 8, 320, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.screens.clear();
        // A zero width leaves the list empty, so the card has to find a place without a screen.
        if (c.screen.width > 0)
            desktop.screens = {{{0, 0, c.screen.width, c.screen.height}, {0, 0, c.screen.width, c.screen.height}}};
        TranslationHUDWindow card(desktop.desktop, executor, clock);
        card.show(c.field, "Anglais", c.body, c.offset, "org.example.chat");
        EXPECT_EQ(card.panel().frame(), c.frame);
        // An empty body shows an ellipsis, which keeps the card one line high.
        EXPECT_EQ(card.bodyLabel().text().toStdString(), c.body.empty() ? "…" : c.body);
    }
}

// Given the caret, the card keeps off the line being written: above the field while that line is in
// the lower half of its screen, else just below the line (or the one-line field); on the screen the
// line is on.
TEST_F(TranslationCardTest, KeepsOffTheLineOfTheCaretOnItsScreen) {
    const OverlayScreen primary{{0, 0, 1440, 900}, {0, 0, 1440, 900}};
    // Taller than the primary screen, so its halves meet at 540 rather than 450, and its lower
    // part has negative y once flipped around the primary height of 900.
    const OverlayScreen right{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};
    struct Case {
        const char* name;
        Rect field;
        Rect caret;
        Rect frame;
    };
    // Above, the card's bottom sits 6 over the edge it avoids: a line at 700 gives 900 - 700 + 6 =
    // 206. Below, its top sits 6 under that edge: a field ending at 90 gives 900 - 90 - 6 - 80 =
    // 724, and a line ending at 318 gives 496. x comes from the field, or from the caret when
    // there is no field.
    const Case cases[] = {
        {"lower half: above the field", {100, 500, 400, 200}, {300, 640, 1, 18}, {100, 406, 320, 80}},
        {"lower half, a field from the screen's top: above the line",
         {0, 30, 1440, 860},
         {300, 700, 1, 18},
         {8, 206, 320, 80}},
        {"upper half, a one-line field near the top: below it",
         {100, 60, 400, 30},
         {150, 66, 1, 18},
         {100, 724, 320, 80}},
        {"upper half, a tall field: below the line", {100, 40, 600, 800}, {250, 300, 1, 18}, {100, 496, 320, 80}},
        {"no field, lower half: above the line", {}, {600, 700, 1, 18}, {600, 206, 320, 80}},
        {"no field, upper half: below the line", {}, {600, 100, 1, 18}, {600, 696, 320, 80}},
        {"the right screen, lower half", {}, {2000, 900, 1, 18}, {2000, 6, 320, 80}},
        {"the right screen, upper half", {1900, 80, 400, 30}, {2000, 86, 1, 18}, {1900, 704, 320, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.screens = {primary, right};
        TranslationHUDWindow card(desktop.desktop, executor, clock);
        card.show(c.field, "Anglais", "Hello", {}, "org.example.chat", c.caret);
        EXPECT_EQ(card.panel().frame(), c.frame);
        // Flipped back to top-left coordinates to compare with the caret: a frame at 406 becomes
        // 900 - 406 - 80 = 414, so that card covers 414 to 494.
        const Rect cardOnScreen = ScreenCoordinates::flipped(card.panel().frame(), 900);
        EXPECT_TRUE(cardOnScreen.maxY() < c.caret.minY() || cardOnScreen.minY() > c.caret.maxY())
            << "over the line being written";
    }

    // A caret that is no place falls back on the field alone.
    desktop.screens = {primary};
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    card.show({100, 500, 400, 30}, "Anglais", "Hello", {}, std::nullopt,
              Rect{std::numeric_limits<double>::quiet_NaN(), 0, 1, 18});
    EXPECT_EQ(card.panel().frame(), (Rect{100, 406, 320, 80}));
}

// What the user sees: a one-line field near the top of the screen, written into, and the card under
// the line rather than over it.
TEST_F(TranslationCardTest, PictureOfTheCardUnderALineNearTheTop) {
    desktop.reduceMotion = true;
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    testing::setAppearance(card.panel(), false);
    const Rect field{100, 60, 500, 30};
    const Rect caret{262, 66, 1, 18};
    card.show(field, "FR → EN · traduction…", "Thank you for your message, see you on Thursday.", {}, std::nullopt,
              caret);
    const Rect frame = ScreenCoordinates::flipped(card.panel().frame(), 900);

    // Pictures only the top left corner of the screen, 720 by 300, which is enough for the field
    // and the card below it.
    QImage screen(720, 300, QImage::Format_RGB32);
    screen.fill(QColor(236, 236, 236));
    QPainter painter(&screen);
    painter.fillRect(QRectF(field.x, field.y, field.width, field.height), Qt::white);
    painter.setPen(QColor(150, 150, 150));
    painter.drawRect(QRectF(field.x, field.y, field.width, field.height));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(field.x + 6, caret.y, 400, caret.height), Qt::AlignVCenter, "Merci pour ton message");
    painter.drawLine(QPointF(caret.x, caret.y), QPointF(caret.x, caret.maxY()));
    painter.drawImage(QPointF(frame.x, frame.y), card.panel().grab().toImage());
    painter.end();
    testing::savePicture(screen, "translation-card-under-the-line");
    // The caret ends at 84 and the field at 90, so a card 6 below the field starts at 96.
    EXPECT_GT(frame.minY(), caret.maxY());
}

TEST_F(TranslationCardTest, GrowsWithTheBodyAndTheBadge) {
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    card.show({100, 500, 400, 30}, "Anglais", "…", {}, std::nullopt);
    card.update(kLongBody);
    const double tall = card.panel().frame().height;
    EXPECT_GT(tall, 100) << "several lines";
    // Everything but the body takes 60 of the height, which leaves 20 for the body of a one-line
    // card.
    EXPECT_EQ(card.bodyLabel().height(), tall - 60);
    EXPECT_EQ(card.panel().frame().y, 406) << "the bottom edge stays above the field";

    card.setBadge("Termes à vérifier : Dupont, 14 h 30");
    EXPECT_TRUE(card.badgeLabel().isVisibleTo(&card.panel()));
    // The badge brings its own height and a gap of 8, and both must go again when it is cleared.
    EXPECT_EQ(card.panel().frame().height, tall + card.badgeLabel().height() + 8);
    EXPECT_GE(card.badgeLabel().height(), 15);
    card.setBadge(std::nullopt);
    EXPECT_EQ(card.panel().frame().height, tall);
    EXPECT_FALSE(card.badgeLabel().isVisibleTo(&card.panel()));
    // Set first, then emptied, to show that an empty string removes a badge just as nullopt does.
    card.setBadge("x");
    card.setBadge("");
    EXPECT_EQ(card.panel().frame().height, tall);

    // Taller than a small screen: the bottom keeps its margin and the top runs past the screen.
    ScriptedDesktop small(1440, 120);
    TranslationHUDWindow cramped(small.desktop, executor, clock);
    // The field's top is 60 above the bottom, so the default would be 66, but a card over 100 high
    // cannot start there and end within 120. The lower limit wins over the upper one.
    cramped.show({100, 60, 400, 30}, "Anglais", kLongBody, {}, std::nullopt);
    EXPECT_EQ(cramped.panel().frame().y, 8);
    EXPECT_GT(cramped.panel().frame().maxY(), 120);
}

TEST_F(TranslationCardTest, TheHeaderIsSpacedCapitalsBetweenTwoRules) {
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    card.show({100, 500, 400, 30}, "anglais → français", "", {}, std::nullopt);
    EXPECT_EQ(card.headerLabel().text(), QString::fromUtf8("ANGLAIS → FRANÇAIS"));
    const Rect left = card.ruleLeftFrame();
    const Rect right = card.ruleRightFrame();
    EXPECT_EQ(left.x, 16);
    EXPECT_GT(left.width, 0);
    // The rules stop 12 short of the title on either side, so both sums give the distance from a
    // card edge to the title.
    EXPECT_DOUBLE_EQ(left.maxX() + 12, 320 - (right.x - 12)) << "symmetric around the title";
    EXPECT_EQ(right.maxX(), 304);
    // Counted up from the card's bottom: the height of 80, less a margin of 16 and a header 15
    // high, plus half the header, gives 56.5, rounded to 57.
    EXPECT_EQ(left.y, std::round(80 - 16 - 15 + 7.5));

    // A title this wide leaves no room for the rules, whose width must stop at zero and not turn
    // negative.
    card.show({100, 500, 400, 30}, "une très longue action de traduction et relecture", "", {}, std::nullopt);
    EXPECT_EQ(card.ruleLeftFrame().width, 0);
    EXPECT_EQ(card.ruleRightFrame().width, 0);
}

TEST_F(TranslationCardTest, ADragOfAPointPinsTheCardAndReportsItsOffsetOnce) {
    desktop.reduceMotion = true;
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    std::vector<std::pair<std::optional<std::string>, Size>> reports;
    card.onMoved = [&](const std::optional<std::string>& bundle, Size offset) { reports.emplace_back(bundle, offset); };

    // A field between whole points puts the window half a point from its default: not a drag.
    card.show({100.5, 500.5, 400, 30}, "Anglais", "Hello", {}, "org.example.chat");
    card.windowDidMove();
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(card.isPinnedByUser());

    card.show({100, 500, 400, 30}, "Anglais", "Hello", {}, "org.example.chat");
    // Left pending on purpose: the drag that follows has to keep this timer from hiding the card.
    card.scheduleAutoHide(6);
    const QPoint start = card.panel().geometry().center();
    press(card, QEvent::MouseButtonPress, start);
    press(card, QEvent::MouseMove, start + QPoint(1, 0));
    press(card, QEvent::MouseButtonRelease, start + QPoint(1, 0));
    // The move has already reported the drag, so the release must not add a second report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, std::optional<std::string>("org.example.chat"));
    EXPECT_EQ(reports[0].second, (Size{1, 0}));
    EXPECT_TRUE(card.isPinnedByUser());

    // The card placing itself is not a drag, and a pinned card does not hide by itself.
    card.update("Hello again");
    card.windowDidMove();
    EXPECT_EQ(reports.size(), 1u);
    executor.advance(10s);
    EXPECT_TRUE(card.isVisible());
    // A timer set after the drag is held back too, not just the one that was pending.
    card.scheduleAutoHide(1);
    executor.advance(2s);
    EXPECT_TRUE(card.isVisible());

    // The next card opens at the offset the drag saved.
    card.show({100, 500, 400, 30}, "Anglais", "Hello", reports[0].second, "org.example.chat");
    // Showing the card again releases the pin, while the saved offset moves the default x from 100
    // to 101.
    EXPECT_FALSE(card.isPinnedByUser());
    EXPECT_EQ(card.panel().frame(), (Rect{101, 406, 320, 80}));
    // Dragged down by 30 points in Qt's coordinates: 30 points lower in the card's.
    const QPoint again = card.panel().geometry().center();
    press(card, QEvent::MouseButtonPress, again);
    press(card, QEvent::MouseMove, again + QPoint(0, 30));
    ASSERT_EQ(reports.size(), 2u);
    // The offset is measured from the default place, not from where this drag began, so the
    // earlier 1 stays in it. The report comes with the move, before any release.
    EXPECT_EQ(reports[1].second, (Size{1, -30}));
}

TEST_F(TranslationCardTest, StaysWhileThePointerRestsOnItAndFadesOutAfterItLeaves) {
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    card.show({100, 500, 400, 30}, "Anglais", "Hello", {}, std::nullopt);
    EXPECT_TRUE(card.isVisible());
    // The card is already visible but fully transparent, as the fade-in advances only with the
    // executor.
    EXPECT_EQ(card.panel().windowOpacity(), 0);
    executor.advance(100ms);
    EXPECT_GT(card.panel().windowOpacity(), 0.5);
    executor.advance(100ms);
    EXPECT_EQ(card.panel().windowOpacity(), 1);

    card.scheduleAutoHide(6);
    // The frame of 100, 406, 320, 80 covers x 100 to 420 and y 414 to 494 from the top left, so
    // this point lies on the card.
    desktop.pointer = {200, 450};  // inside the card, in top-left coordinates
    executor.advance(6s);
    EXPECT_TRUE(card.isVisible());
    executor.advance(3s);
    EXPECT_TRUE(card.isVisible());
    desktop.pointer = {5, 5};
    // Long enough for the card to notice that the pointer has left and begin to fade, but too
    // short for the fade to end.
    executor.advance(1050ms);
    EXPECT_TRUE(card.isVisible()) << "fading";
    EXPECT_LT(card.panel().windowOpacity(), 1);
    executor.advance(300ms);
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(card.panel().windowOpacity(), 1) << "ready for the next showing";
}

TEST_F(TranslationCardTest, AShowDuringTheFadeOutKeepsTheCard) {
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    card.show({100, 500, 400, 30}, "Anglais", "Hello", {}, std::nullopt);
    executor.advance(300ms);
    card.hide();
    executor.advance(120ms);
    EXPECT_LT(card.panel().windowOpacity(), 1);
    card.show({100, 500, 400, 30}, "Espagnol", "Hola", {}, std::nullopt);
    // The second show goes straight to full opacity instead of fading in from where the fade-out
    // had got to.
    EXPECT_EQ(card.panel().windowOpacity(), 1);
    // Runs well past the end of the interrupted fade-out, which would hide the new card if it were
    // still pending.
    executor.advance(1s);
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(card.panel().windowOpacity(), 1);

    // A new auto-hide replaces the pending one.
    card.scheduleAutoHide(6);
    executor.advance(5s);
    card.scheduleAutoHide(3);
    // Seven seconds after the first timer was set and two after the second: had the one of 6
    // seconds survived, the card would be gone.
    executor.advance(2s);
    EXPECT_TRUE(card.isVisible());
    executor.advance(1500ms);
    EXPECT_FALSE(card.isVisible());
}

TEST_F(TranslationCardTest, ReducedMotionSkipsBothFades) {
    desktop.reduceMotion = true;
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    card.show({100, 500, 400, 30}, "Anglais", "Hello", {}, std::nullopt);
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(card.panel().windowOpacity(), 1);
    // With both fades skipped, showing the card leaves no animation step queued.
    EXPECT_EQ(executor.pendingCount(), 0u);
    card.scheduleAutoHide(-1);
    // Moves no time at all, and only runs what is already due.
    executor.advance(0s);
    EXPECT_FALSE(card.isVisible()) << "a negative delay counts as none";
}

TEST_F(TranslationCardTest, RecoloursItselfWhenTheAppearanceChanges) {
    desktop.reduceMotion = true;
    TranslationHUDWindow card(desktop.desktop, executor, clock);
    testing::setAppearance(card.panel(), false);
    card.show({100, 500, 400, 30}, "Anglais → Français",
              "Merci pour votre message, je regarde les chiffres demain matin.", {}, std::nullopt);
    card.setBadge("À vérifier : 14 h 30");
    EXPECT_EQ(card.bodyLabel().color(), LivretPalette::ink(false));
    testing::savePicture(card.panel(), "translation-card-light");

    // Neither show nor update follows, so the card has to pick up the new colours from the change
    // of appearance alone.
    testing::setAppearance(card.panel(), true);
    EXPECT_EQ(card.bodyLabel().color(), LivretPalette::ink(true));
    EXPECT_EQ(card.headerLabel().color(), LivretPalette::accent(true));
    EXPECT_EQ(card.badgeLabel().color(), LivretPalette::warn(true));
    EXPECT_EQ(card.container().paperColor(), LivretPalette::paper(true));
    testing::savePicture(card.panel(), "translation-card-dark");
}

}  // namespace
}  // namespace murmurelle
