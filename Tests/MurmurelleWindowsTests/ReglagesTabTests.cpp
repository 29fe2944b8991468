/*
 * Exercises the settings tab through synthetic mouse clicks and checks what reaches the settings
 * store, the simulated desktop and a fake login item. Accessibility and login status live outside
 * the tab, which reads them when it is shown, so the tests change the outside state and then hide
 * and show the tab to make it catch up. The enabled setting is different: the switch follows a
 * write by anyone at once. The login item tests also compare the exact list of calls, because
 * moving the switch from code must not count as a choice of the user.
 */
#include "Murmurelle/Windows/ReglagesTab.h"

#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace murmurelle {
namespace {

using testing::FakeLoginItem;

class ReglagesTabTest : public ::testing::Test {
protected:
    // The callback captures the fixture, so the tab must not outlive the test body; each test
    // keeps it in a local, which is destroyed before the fixture's members.
    std::unique_ptr<ReglagesTab> makeTab() {
        auto tab = std::make_unique<ReglagesTab>(*prefs.store, sim.access(), loginItem, [this] { ++onboardingOpened; });
        tab->resize(620, 455);  // a tab page of the preferences window
        tab->show();
        return tab;
    }
    // The user leaves the tab for another and comes back.
    static void showAgain(ReglagesTab& tab) {
        tab.hide();
        tab.show();
    }
    // Near the left edge, where a switch has its box whatever the width the form gives it.
    static void userClicks(QAbstractButton& button) {
        // A posted click runs the button's own mouse handling and emits clicked(), which
        // setChecked() would not do, so the tab takes it for the user's act.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(8, button.height() / 2));
    }

    testing::WindowsDesktop sim;
    testing::ScratchPreferences prefs;
    FakeLoginItem loginItem;
    int onboardingOpened = 0;
};

TEST_F(ReglagesTabTest, TheMasterSwitchWritesTheSettingAndFollowsItsOtherWriters) {
    auto tab = makeTab();
    EXPECT_TRUE(tab->enabledSwitch().isChecked());
    userClicks(tab->enabledSwitch());
    EXPECT_FALSE(prefs.store->enabled.get());
    // The first check reads the setting through the store; this one looks for the key itself, so a
    // false that was never written to the defaults would not pass.
    ASSERT_TRUE(prefs.defaults.contains("enabled"));
    EXPECT_EQ(*prefs.defaults.value("enabled"), nlohmann::json(false));

    // The status menu or the global shortcut while the tab is open.
    prefs.store->enabled.set(true);
    EXPECT_TRUE(tab->enabledSwitch().isChecked());
}

TEST_F(ReglagesTabTest, TheBadgeShowsTheAccessibilityStateAndItsWaysToGrantIt) {
    sim.desktop.setAccessibilityTrusted(true);
    auto tab = makeTab();
    EXPECT_TRUE(tab->hasAccessibility());
    EXPECT_EQ(tab->badgeText().text(), "Accès accordé — Murmurelle peut lire le champ et y murmurer.");
    EXPECT_FALSE(tab->grantButton().isVisible());
    testing::picture(*tab, "reglages-granted");

    sim.desktop.setAccessibilityTrusted(false);
    showAgain(*tab);  // read again each time the tab is shown
    EXPECT_FALSE(tab->hasAccessibility());
    EXPECT_EQ(tab->badgeText().text(),
              "Accès manquant. Murmurelle ne peut ni lire ni murmurer tant que vous ne l'avez pas accordé.");
    EXPECT_TRUE(tab->grantButton().isVisible());
    EXPECT_TRUE(tab->checkButton().isVisible());
    testing::picture(*tab, "reglages-missing");

    userClicks(tab->grantButton());
    // Asking puts up one prompt and grants nothing by itself, so the badge still reports the
    // access as missing.
    EXPECT_EQ(sim.desktop.trustPrompts(), 1);
    EXPECT_FALSE(tab->hasAccessibility());

    // Granted in the desktop's settings: only a read shows it.
    sim.desktop.setAccessibilityTrusted(true);
    EXPECT_FALSE(tab->hasAccessibility());
    userClicks(tab->checkButton());
    EXPECT_TRUE(tab->hasAccessibility());
    EXPECT_FALSE(tab->grantButton().isVisible());
}

TEST_F(ReglagesTabTest, TheSettingsButtonsAskTheDesktopAndReviewOpensTheOnboarding) {
    sim.desktop.setAccessibilityTrusted(false);
    auto tab = makeTab();
    userClicks(tab->badgeSettingsButton());
    userClicks(tab->systemSettingsButton());
    // One entry for each of the two buttons: both lead to the same accessibility page.
    EXPECT_EQ(sim.desktop.openedPanes(),
              (std::vector<SettingsPane>{SettingsPane::accessibility, SettingsPane::accessibility}));
    EXPECT_FALSE(tab->settingsHint().isVisible());  // the simulated desktop has the page

    userClicks(tab->reviewPermissionsButton());
    userClicks(tab->reviewPermissionsButton());
    EXPECT_EQ(onboardingOpened, 2);
}

// Building and showing a tab moves the switch to match the status. If that move were handled like
// a click, the list of calls would hold an entry before the user did anything.
TEST_F(ReglagesTabTest, OnlyTheUsersToggleRegistersOrUnregistersTheLoginItem) {
    struct Case {
        const char* name;
        LoginItemStatus status;
        bool shownOn;
    };
    for (const Case& c : {Case{"enabled", LoginItemStatus::enabled, true},
                          Case{"not registered", LoginItemStatus::notRegistered, false},
                          Case{"awaiting approval", LoginItemStatus::requiresApproval, false}}) {
        SCOPED_TRACE(c.name);
        // The fixture's fake is shared by the three rounds, so it is reset in place, and the
        // status is set before the tab exists to read it.
        loginItem = FakeLoginItem{};
        loginItem.current = c.status;
        auto tab = makeTab();
        EXPECT_EQ(tab->launchSwitch().isChecked(), c.shownOn);
        showAgain(*tab);
        EXPECT_TRUE(loginItem.calls.empty());
    }
}

// The click records true and leaves the status at requiresApproval, which reads as off. Showing
// the tab again therefore turns the switch off from code; were that taken for a toggle,
// unregisterItem() would run, the calls would become {true, false} and the pending registration
// would be lost.
TEST_F(ReglagesTabTest, ARegistrationAwaitingApprovalIsNotUndoneByShowingTheTabAgain) {
    loginItem.afterRegistering = LoginItemStatus::requiresApproval;
    auto tab = makeTab();
    userClicks(tab->launchSwitch());
    EXPECT_EQ(loginItem.calls, std::vector<bool>{true});
    EXPECT_TRUE(tab->launchSwitch().isChecked());  // what the user set, until the next read

    showAgain(*tab);
    EXPECT_FALSE(tab->launchSwitch().isChecked());
    EXPECT_EQ(loginItem.current, LoginItemStatus::requiresApproval);
    EXPECT_EQ(loginItem.calls, std::vector<bool>{true});

    // Approved in the desktop's settings while the tab was hidden.
    loginItem.current = LoginItemStatus::enabled;
    showAgain(*tab);
    EXPECT_TRUE(tab->launchSwitch().isChecked());
    // The switch is on by now, so this click is a real request to unregister and adds the false.
    userClicks(tab->launchSwitch());
    EXPECT_EQ(loginItem.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(loginItem.current, LoginItemStatus::notRegistered);
}

TEST_F(ReglagesTabTest, AFailedCallPutsTheSwitchBackOnTheDesktopsStatusWithoutAnotherCall) {
    // The fake records a failing call but leaves its status alone. The switch goes on with the
    // click, then back off to match notRegistered, and that second move must not add a false to
    // the calls.
    loginItem.fails = true;
    auto tab = makeTab();
    userClicks(tab->launchSwitch());
    EXPECT_FALSE(tab->launchSwitch().isChecked());
    EXPECT_EQ(loginItem.calls, std::vector<bool>{true});

    // The same in the other direction: the item is registered, unregistering fails, and the switch
    // returns to on with one more call, not two.
    loginItem.current = LoginItemStatus::enabled;
    showAgain(*tab);
    userClicks(tab->launchSwitch());
    EXPECT_TRUE(tab->launchSwitch().isChecked());
    EXPECT_EQ(loginItem.calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace murmurelle
