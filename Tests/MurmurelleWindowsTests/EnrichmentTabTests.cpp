/*
 * Checks the tab for context and screen reading: its switches, the permission badge and the OCR
 * languages. The context switch writes to the store itself, whereas the screen switch calls the
 * callback given to the tab and then shows whatever the store holds. The tab keeps the last
 * permission it read, and reads it again when shown, when the check button is clicked or after a
 * request. The fixture plays the system's part with the granted flag and counts the requests in
 * prompts.
 */
#include "Murmurelle/Windows/EnrichmentTab.h"
#include "WindowsTestBed.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

// The application object's side of the capture switch: it stores the setting.
class EnrichmentTabTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and use its members. As tab is declared last, it is
    // destroyed before the store, the flags and the desktop that it refers to.
    void SetUp() override {
        tab = std::make_unique<EnrichmentTab>(
            bed.store(),
            [this](bool on) {
                toggles.push_back(on);
                bed.store().captureEnabled.set(on);
            },
            ScreenRecordingAccess{[this] { return granted; },
                                  [this](std::function<void()> done) {
                                      // The request is granted and answered within the same call,
                                      // so a test can check the permission right after the click.
                                      ++prompts;
                                      granted = true;
                                      done();
                                  },
                                  &sim.desktop.desktopSettings()},
            granted);
        tab->show();
    }

    WindowsTestBed bed;
    testing::WindowsDesktop sim;
    bool granted = false;
    int prompts = 0;
    std::vector<bool> toggles;
    std::unique_ptr<EnrichmentTab> tab;
};

TEST_F(EnrichmentTabTest, WithContextOffTheScreenSwitchIsDisabledAndNoBadgeShows) {
    // The badge needs both settings on. Context is on from the start, so turning capture on in the
    // store is enough to bring it up.
    bed.store().captureEnabled.set(true);
    EXPECT_TRUE(tab->permissionBadge().isVisible());
    tab->enrichmentSwitch().click();
    EXPECT_FALSE(bed.store().enrichmentEnabled.get());
    EXPECT_FALSE(tab->captureSwitch().isEnabled());
    // Turning context off disables the screen switch but keeps its setting, so the badge comes
    // back as soon as context is on again.
    EXPECT_TRUE(tab->captureSwitch().isChecked());
    EXPECT_FALSE(tab->permissionBadge().isVisible());
    bed.store().enrichmentEnabled.set(true);  // as the hotkey would
    EXPECT_TRUE(tab->enrichmentSwitch().isChecked());
    EXPECT_TRUE(tab->permissionBadge().isVisible());
}

TEST_F(EnrichmentTabTest, TheScreenSwitchGoesThroughTheCallbackAndTheBadgeOffersThePermission) {
    tab->captureSwitch().click();
    EXPECT_EQ(toggles, std::vector<bool>{true});
    EXPECT_TRUE(tab->captureSwitch().isChecked());
    ASSERT_TRUE(tab->permissionBadge().isVisible());
    EXPECT_TRUE(tab->permissionText().text().startsWith(QStringLiteral("Lecture d'écran non autorisée.")));
    EXPECT_TRUE(tab->checkButton().isVisible());
    testing::picture(*tab, "context-tab-missing-permission", 620, 560);

    tab->openSettingsButton().click();
    EXPECT_EQ(sim.desktop.openedPanes(), std::vector<SettingsPane>{SettingsPane::screenRecording});
    EXPECT_FALSE(tab->settingsHint().isVisible()) << "the desktop had the page";

    granted = true;  // granted in the desktop's settings: seen only at the next read
    EXPECT_FALSE(tab->hasScreenRecordingPermission());
    tab->checkButton().click();
    EXPECT_EQ(tab->permissionText().text(), QStringLiteral("Lecture d'écran autorisée."));
    EXPECT_FALSE(tab->checkButton().isVisible());
    testing::picture(*tab, "context-tab-granted", 620, 560);

    granted = false;
    // Hiding and showing makes the tab read the permission again, this time finding it withdrawn.
    tab->hide();
    tab->show();
    EXPECT_FALSE(tab->hasScreenRecordingPermission()) << "read again when shown";
    tab->allowButton().click();
    // Only the allow button asks the system: neither the check button nor showing the tab added to
    // the count.
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(tab->hasScreenRecordingPermission());
}

TEST_F(EnrichmentTabTest, TheCallbackAloneDecidesTheScreenSetting) {
    // This callback stores nothing, and the access object has no functions and no desktop
    // settings.
    EnrichmentTab refusing(
        bed.store(), [](bool) {}, ScreenRecordingAccess{}, false);
    refusing.show();
    refusing.captureSwitch().click();
    EXPECT_FALSE(bed.store().captureEnabled.get());
    // The click alone must not leave the switch on: it goes back to the stored value.
    EXPECT_FALSE(refusing.captureSwitch().isChecked());

    // A desktop without a Screen Recording page: the tab says where to look instead.
    bed.store().captureEnabled.set(true);
    refusing.openSettingsButton().click();
    EXPECT_TRUE(refusing.settingsHint().isVisible());
}

TEST_F(EnrichmentTabTest, TheLanguageSwitchesAreIndependentAndInOrder) {
    EXPECT_EQ(tab->languageSwitch(0).text(), QStringLiteral("Français"));
    EXPECT_EQ(tab->languageSwitch(1).text(), QStringLiteral("Anglais"));
    EXPECT_EQ(tab->languageSwitch(2).text(), QStringLiteral("Espagnol"));
    // Turns French and English off. Spanish is already off, so no language is left on.
    for (int i = 0; i < 2; ++i) tab->languageSwitch(i).click();
    EXPECT_FALSE(bed.store().ocrLangFR.get());
    EXPECT_FALSE(bed.store().ocrLangEN.get());
    EXPECT_FALSE(bed.store().ocrLangES.get());
    // With no language chosen the list falls back to French, while the stored French setting stays
    // off.
    EXPECT_EQ(bed.store().ocrLanguages(), std::vector<std::string>{"fr-FR"});
    EXPECT_FALSE(tab->languageSwitch(0).isChecked()) << "the switches stay off";
}

}  // namespace
}  // namespace murmurelle::windows
