// GoogleTest before Xlib, whose macros (None) its names would meet.
#include <gtest/gtest.h>

#include "MurmurelleDesktopX11/WindowRelativeExtents.h"

namespace murmurelle {
namespace {

TEST(WindowRelativeExtents, OnlyGtkFromVersionFourAnswersRelativeToItsWindow) {
    const struct {
        const char* name;
        const char* version;
        bool relative;
    } cases[] = {
        {"GTK", "4.8.3", true}, {"gtk", "4.14.2", true}, {"gtk", "3.24.38", false},
        {"Qt", "6.4.2", false}, {"GTK", "", false},      {"Chromium", "4.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answersRelativeToWindow(c.name, c.version), c.relative) << c.name << " " << c.version;
}

TEST(WindowRelativeExtents, TheContentBeginsInsideTheMarginTheToolkitKeeps) {
    const Rect client{200, 150, 700, 520};
    // Said by the toolkit (shadows are wider below than above).
    EXPECT_EQ(contentOriginOf(client, std::array<double, 4>{23, 23, 15, 31}, Size{654, 474}), (Point{223, 165}));
    // Unsaid: an even border around the size given over AT-SPI, as GTK 4 keeps without a compositor.
    EXPECT_EQ(contentOriginOf(client, std::nullopt, Size{690, 510}), (Point{205, 155}));
    // Maximised, or a size that belongs to another window: no border.
    EXPECT_EQ(contentOriginOf(client, std::nullopt, Size{700, 520}), client.origin());
    EXPECT_EQ(contentOriginOf(client, std::nullopt, Size{300, 100}), client.origin());
    EXPECT_EQ(contentOriginOf(client, std::nullopt, std::nullopt), client.origin());
}

TEST(WindowRelativeExtents, AnAnswerIsMovedByItsWindowOrPlacesNothing) {
    const auto answer = [](int x, int y, int width, int height) {
        AtspiRect* rect = g_new0(AtspiRect, 1);
        *rect = AtspiRect{x, y, width, height};
        return rect;
    };
    const ExtentsFrame screen;
    const ExtentsFrame window{ATSPI_COORD_TYPE_WINDOW, Point{205, 155}};
    const ExtentsFrame windowNotFound{ATSPI_COORD_TYPE_WINDOW, std::nullopt};
    EXPECT_EQ(screen.rectOf(answer(335, 348, 4, 15)), (Rect{335, 348, 4, 15}));
    EXPECT_EQ(window.rectOf(answer(219, 81, 0, 17)), (Rect{424, 236, 0, 17}));
    EXPECT_EQ(windowNotFound.rectOf(answer(219, 81, 0, 17)), std::nullopt);
    EXPECT_EQ(screen.rectOf(nullptr), std::nullopt);
    // ATK's "no extents", whole or with a size (a web page being laid out again).
    EXPECT_EQ(screen.rectOf(answer(-1, -1, -1, -1)), std::nullopt);
    EXPECT_EQ(screen.rectOf(answer(-1, -1, 423, 66)), std::nullopt);
}

TEST(WindowRelativeExtents, TheProcessWindowIsTheActiveOneThenTheOneOfItsTitle) {
    const auto client = [](Window id, ProcessId pid, const char* title, bool hidden = false) {
        x11::ClientWindow window;
        window.id = id;
        window.pid = pid;
        window.title = title;
        window.hidden = hidden;
        return window;
    };
    const std::vector<x11::ClientWindow> clients = {client(1, 10, "notes.txt"), client(2, 10, "todo.txt"),
                                                    client(3, 20, "notes.txt"), client(4, 30, "only"),
                                                    client(5, 30, "minimised", true)};
    EXPECT_EQ(windowOfProcess(clients, 10, Window(2), "notes.txt"), Window(2));
    EXPECT_EQ(windowOfProcess(clients, 10, Window(3), "notes.txt"), Window(1));
    EXPECT_EQ(windowOfProcess(clients, 10, std::nullopt, "other"), std::nullopt);
    EXPECT_EQ(windowOfProcess(clients, 30, std::nullopt, ""), Window(4));
    EXPECT_EQ(windowOfProcess(clients, 40, std::nullopt, "notes.txt"), std::nullopt);
}

}  // namespace
}  // namespace murmurelle
