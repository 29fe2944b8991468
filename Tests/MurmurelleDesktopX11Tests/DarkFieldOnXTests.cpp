// The ghost over a dark field, on a desktop whose colour scheme is dark: the program's windows take the
// scheme's text colour through Qt, so the ghost shows lighter than the field it lies on.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleBase/Folders.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "SessionQt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostToolkit;
using testing::pumpUntil;
using testing::ScopedHost;

// A dark colour scheme where Qt reads the desktop's on X11 (a KDE session's kdeglobals), and GTK's dark
// theme for the GTK host: both must hold before the program's QApplication is made.
void useADarkDesktop() {
    const std::filesystem::path config = Folders(Environment::process()).configHome();
    std::filesystem::create_directories(config);
    std::ofstream(config / "kdeglobals") << "[Colors:Button]\nBackgroundNormal=49,54,59\nForegroundNormal=239,240,241\n"
                                            "[Colors:Window]\nBackgroundNormal=42,46,50\nForegroundNormal=239,240,241\n"
                                            "[Colors:View]\nBackgroundNormal=27,30,32\nForegroundNormal=239,240,241\n";
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    ::setenv("KDE_SESSION_VERSION", "5", 1);
    ::setenv("GTK_THEME", "Adwaita:dark", 1);
}

int luminance(QRgb pixel) {
    return (qRed(pixel) * 77 + qGreen(pixel) * 150 + qBlue(pixel) * 29) >> 8;
}
bool isGrey(QRgb pixel) {
    return std::abs(qRed(pixel) - qGreen(pixel)) < 24 && std::abs(qGreen(pixel) - qBlue(pixel)) < 24;
}

TEST(DarkFieldOnX, TheGhostShowsLighterThanADarkField) {
    REQUIRE_SESSION();
    useADarkDesktop();
    testing::sessionApplication();
    if (QApplication::palette().color(QPalette::WindowText).lightnessF() < 0.5)
        GTEST_SKIP() << "this program's QApplication was made before the dark scheme was set: run the test alone";
    testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    // Personalisation on: a message written in one program comes back as the history's ghost in another.
    std::ofstream(Folders(Environment::process()).defaultsFile())
        << R"({"onboardingDone": true, "personalizationEnabled": true})";
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
    const auto ghostShown = [&] {
        const OverlayWindow* ghost = root->surfaces().ghostWindow();
        return ghost && ghost->isVisible();
    };
    // The message is learnt when the user goes to another program, a Qt one, whose field the dark
    // scheme makes dark too.
    ScopedHost first(HostToolkit::gtk);
    ASSERT_TRUE(first.host);
    root->start();
    ASSERT_TRUE(pumpUntil([&] { return root->app().launched(); }));
    ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();
    const int passes = root->app().passesRun();
    ASSERT_TRUE(pumpUntil([&] { return root->app().passesRun() > passes + 2; }));
    const std::string message = "Bonjour Claire, merci pour ton message de jeudi.";
    keyboard->typeText(u"Bonjour Claire, merci pour ton message de jeudi.");
    ASSERT_TRUE(pumpUntil([&] { return murmurelle::testing::waitingFor(root->axClient()).snapshot().text == message; }))
        << first.host->text();
    ScopedHost host(HostToolkit::qt);
    ASSERT_TRUE(host.host);
    // Learnt on the history's queue, encrypted and written: on a loaded machine as slow as a host's start.
    ASSERT_TRUE(pumpUntil([&] { return !root->app().predictor().historySnapshot().empty(); }))
        << "the message was not learnt";
    const int later = root->app().passesRun();
    ASSERT_TRUE(pumpUntil([&] { return root->app().passesRun() > later + 2; }));
    keyboard->typeText(u"Bonjour Claire, merci");
    ASSERT_TRUE(pumpUntil(ghostShown, 30s)) << murmurelle::testing::waitingFor(root->axClient()).describeFocus();
    const auto element = murmurelle::testing::waitingFor(root->axClient()).snapshot().elementRect;
    ASSERT_TRUE(element);
    // The field where nothing is written: its right end.
    const QImage field = testing::grabScreen(QRect(int(element->maxX()) - 12, int(element->midY()), 1, 1));
    ASSERT_FALSE(field.isNull());
    const int background = luminance(field.pixel(0, 0));
    EXPECT_LT(background, 100) << "the host's field is not dark";

    // The ghost's glyphs, once drawn: grey pixels well lighter than the field.
    QImage shot;
    const auto standsOut = [&] {
        const OverlayWindow* ghost = root->surfaces().ghostWindow();
        if (!ghost || !ghost->isVisible()) return false;
        shot = testing::grabScreen(const_cast<OverlayWindow*>(ghost)->panel().geometry().adjusted(-4, -4, 4, 4));
        int lighter = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (const QRgb pixel = shot.pixel(x, y); isGrey(pixel) && luminance(pixel) > background + 40) ++lighter;
        return lighter > 20;
    };
    EXPECT_TRUE(pumpUntil(standsOut)) << "the ghost's grey does not stand out from a field of luminance " << background;
    testing::savePicture(shot, "ghost-on-a-dark-field");
}

}  // namespace
}  // namespace murmurelle
