#include "Murmurelle/Windows/AboutTab.h"
#include "MurmurelleBase/Environment.h"

#include "MurmurelleBase/Folders.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace murmurelle {
namespace {

TEST(AboutTabVersion, ABuildWithoutAVersionIsTheDevBuild) {
    EXPECT_EQ(AboutTab::version(""), "dev");
    EXPECT_EQ(AboutTab::version("1.2"), "1.2");
}

TEST(AboutTab, ShowsTheVersionAndSendsItsLinksToTheDesktop) {
    testing::WindowsDesktop sim;
    const auto logFile = Folders(Environment::process()).logFile();
    AboutTab tab(sim.desktop.desktopSettings(), logFile);
    tab.resize(620, 520);
    tab.show();
    EXPECT_EQ(tab.versionLabel().text().toStdString(), "version " + AboutTab::version());
    EXPECT_EQ(tab.versionLabel().font().styleHint(), QFont::Monospace);

    QTest::mouseClick(&tab.keyboardButton(), Qt::LeftButton);
    EXPECT_EQ(sim.desktop.openedPanes(), std::vector<SettingsPane>{SettingsPane::keyboard});
    EXPECT_FALSE(tab.settingsHint().isVisible());

    QTest::mouseClick(&tab.logButton(), Qt::LeftButton);
    // The file the event log writes, whether or not it exists yet.
    EXPECT_EQ(sim.desktop.revealedFiles(), std::vector<std::filesystem::path>{logFile});
    testing::picture(tab, "about");
}

// A desktop without a keyboard page: the tab says where to look instead.
TEST(AboutTab, ADesktopWithoutTheKeyboardPageGetsAHint) {
    struct NoPages final : DesktopSettings {
        bool openPane(SettingsPane) override { return false; }
        bool revealFile(const std::filesystem::path&) override { return false; }
    } desktop;
    AboutTab tab(desktop, Folders(Environment::process()).logFile());
    tab.resize(620, 520);
    tab.show();
    QTest::mouseClick(&tab.keyboardButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.settingsHint().isVisible());
    // In words of the keyboard, not of the access rights that other buttons ask for.
    EXPECT_TRUE(tab.settingsHint().text().contains(QStringLiteral("Clavier")))
        << tab.settingsHint().text().toStdString();
    EXPECT_FALSE(tab.settingsHint().text().contains(QStringLiteral("accès")));
    testing::picture(tab, "about-without-keyboard-page");
}

}  // namespace
}  // namespace murmurelle
