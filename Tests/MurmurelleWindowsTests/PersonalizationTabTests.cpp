/*
 * Exercises the personalization tab with its two dialogs, one for consent and one for clearing.
 * Neither dialog blocks: the click that opens it returns at once, and the test then finds the open
 * box through the tab and presses a button by its text. Results are read from the test bed's store
 * and from counters that the tab's callbacks raise.
 */
#include "Murmurelle/Windows/PersonalizationTab.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "WindowsTestBed.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

// Matches the whole text and returns the first hit, or null when no button carries it.
QAbstractButton* button(QMessageBox& box, const QString& title) {
    for (auto* candidate : box.buttons())
        if (candidate->text() == title) return candidate;
    return nullptr;
}

class PersonalizationTabTest : public ::testing::Test {
protected:
    // The tab gets callbacks that capture the fixture. It is declared last, so it is destroyed
    // before the counters and the bed they use.
    void SetUp() override {
        tab = std::make_unique<PersonalizationTab>(
            bed.store(), [this] { ++viewerOpened; }, [this] { clearAll(); }, bed.executor);
    }
    // Plays the part of the tab's owner: the tab only asks for the clearing, and this callback
    // empties the history.
    void clearAll() {
        ++cleared;
        bed.store().history().clear(bed.executor);
    }
    // Accepts a null box so that a dialog that never opened is reported here. A failed ASSERT
    // leaves this helper only, and the calling test goes on.
    void click(const QString& title, QMessageBox* box) {
        ASSERT_NE(box, nullptr);
        auto* target = button(*box, title);
        ASSERT_NE(target, nullptr) << title.toStdString();
        target->click();
        // Lets the closing of the dialog and what it queued take effect before the test looks at
        // the result.
        QApplication::processEvents();
    }

    WindowsTestBed bed;
    int viewerOpened = 0;
    int cleared = 0;
    std::unique_ptr<PersonalizationTab> tab;
};

TEST(PersonalizationFormatBytes, ShowsBytesBelowAKilobyteAndKilobytesAbove) {
    // The values sit on both sides of the limit: 1023 stays in bytes, 1024 becomes 1.0, and 1536 /
    // 1024 gives 1.5. Kilobytes are the largest unit, so 10485760 / 1024 reads 10240.0 rather than
    // megabytes.
    const std::pair<long long, const char*> cases[] = {
        {0, "0 o"}, {1023, "1023 o"}, {1024, "1.0 Ko"}, {1536, "1.5 Ko"}, {10'485'760, "10240.0 Ko"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(PersonalizationTab::formatBytes(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(PersonalizationTabTest, ANewInstallationShowsLearningOffWithItsDependentsDisabled) {
    testing::picture(*tab, "personalization-tab", 620, 640);
    EXPECT_FALSE(tab->learnSwitch().isChecked());
    // The switch shows its stored value, on, although it cannot be used while learning is off.
    EXPECT_TRUE(tab->withoutAcceptedSwitch().isChecked());
    EXPECT_FALSE(tab->withoutAcceptedSwitch().isEnabled());
    EXPECT_FALSE(tab->strengthSlider().isEnabled());
    EXPECT_EQ(tab->strengthText().text(), QStringLiteral("Valeur : 1.00"));
    EXPECT_EQ(tab->entryCountText().text(), QStringLiteral("0"));
    // Viewing and clearing do not depend on learning: what was kept earlier must stay within reach
    // after it is switched off.
    EXPECT_TRUE(tab->viewButton().isEnabled());
    EXPECT_TRUE(tab->clearButton().isEnabled());
    tab->viewButton().click();
    EXPECT_EQ(viewerOpened, 1);
}

TEST_F(PersonalizationTabTest, TheFirstSwitchOnAsksConsentUntilTheUserAgrees) {
    tab->show();
    tab->learnSwitch().click();
    ASSERT_NE(tab->consentAlert(), nullptr);
    EXPECT_TRUE(bed.store().personalizationEnabled.get()) << "already on while the alert is open";
    EXPECT_EQ(tab->consentAlert()->text(), QStringLiteral("Apprendre votre plume ?"));
    testing::savePicture(*tab->consentAlert(), "personalization-consent");
    // Refusing undoes the early switch-on and leaves the consent unrecorded, so the next attempt
    // asks again.
    click(QStringLiteral("Annuler"), tab->consentAlert());
    EXPECT_FALSE(bed.store().personalizationEnabled.get());
    EXPECT_FALSE(tab->learnSwitch().isChecked());
    EXPECT_FALSE(bed.store().personalizationOnboardingShown.get());

    tab->learnSwitch().click();
    // Agreeing records the consent next to the setting. That record, not the setting, is what
    // keeps the later switch-on from asking.
    click(QStringLiteral("Apprendre"), tab->consentAlert());
    EXPECT_TRUE(bed.store().personalizationEnabled.get());
    EXPECT_TRUE(bed.store().personalizationOnboardingShown.get());
    EXPECT_TRUE(tab->strengthSlider().isEnabled());

    tab->learnSwitch().click();
    EXPECT_EQ(tab->consentAlert(), nullptr) << "switching off never asks";
    tab->learnSwitch().click();
    EXPECT_EQ(tab->consentAlert(), nullptr) << "agreed once, for good";
}

TEST_F(PersonalizationTabTest, TheSliderWritesTheStrengthAndShowsItWithTwoDecimals) {
    // Setting the value directly turns learning on without passing through the consent dialog.
    bed.store().personalizationEnabled.set(true);
    tab->show();
    tab->strengthSlider().setValue(tab->strengthSlider().minimum());
    EXPECT_EQ(bed.store().personalizationStrength.get(), 0.0);
    EXPECT_EQ(tab->strengthText().text(), QStringLiteral("Valeur : 0.00"));
    tab->strengthSlider().setValue(tab->strengthSlider().maximum());
    EXPECT_EQ(bed.store().personalizationStrength.get(), 2.0);
    EXPECT_EQ(tab->strengthText().text(), QStringLiteral("Valeur : 2.00"));
    bed.store().personalizationStrength.set(0.5);
    // The top of the slider stands for 2.0, and 0.5 lands on step 250, so 500 steps make 1.0.
    // Writing the setting moves the slider, the reverse of the lines above.
    EXPECT_EQ(tab->strengthSlider().value(), 250);
}

TEST_F(PersonalizationTabTest, ClearingAsksFirstAndThenReadsTheEmptiedHistory) {
    tab->show();
    tab->clearButton().click();
    ASSERT_NE(tab->clearConfirmation(), nullptr);
    EXPECT_EQ(tab->clearConfirmation()->text(), QStringLiteral("Effacer tout ce que Murmurelle a retenu ?"));
    testing::savePicture(*tab->clearConfirmation(), "personalization-clear-confirmation");
    // Cancelling must not reach the callback. The dialog is then opened afresh, so the later count
    // of 1 comes from the confirmation alone.
    click(QStringLiteral("Annuler"), tab->clearConfirmation());
    EXPECT_EQ(cleared, 0);

    tab->clearButton().click();
    click(QStringLiteral("Tout effacer"), tab->clearConfirmation());
    EXPECT_EQ(cleared, 1) << "also on an empty history";
    EXPECT_EQ(tab->entryCount(), 0);
    EXPECT_EQ(tab->entryCountText().text(), QStringLiteral("0"));
}

}  // namespace
}  // namespace murmurelle::windows
