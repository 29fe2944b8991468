/*
 * Drives the model and completion tab with real clicks and direct writes to settings, then
 * compares what it shows with the store and with a fake download session. The test bed supplies
 * both: pressing a badge adds an entry to the session's started downloads, and the bed then plays
 * the transfer's progress, failure or completion. Model files are looked for under the process's
 * own folders, which is why the fixture empties the models folder around each test. A test that
 * puts a file there hides and shows the tab so that it looks at the disk again.
 */
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Windows/ModelDownloadBadge.h"
#include "Murmurelle/Windows/MurmureTab.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "WindowsTestBed.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

// Keeps the picker's order, so comparing the result with a list also checks the order of the
// choices. An empty picker gives an empty list.
QStringList items(const QComboBox& combo) {
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i) texts << combo.itemText(i);
    return texts;
}

class MurmureTabTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture, and the tab with it, before this runs. The whole models
    // folder named by the process's environment is deleted, so the run needs an environment whose
    // folder holds nothing worth keeping; a folder that does not exist is no error.
    void SetUp() override { std::filesystem::remove_all(Folders(Environment::process()).modelsFolder()); }
    void TearDown() override { std::filesystem::remove_all(Folders(Environment::process()).modelsFolder()); }

    // Declared before the tab, which is built from this bed's store and is destroyed first.
    WindowsTestBed bed;
    // The process's own: the tests put model files where its folders say.
    MurmureTab tab{bed.store(), Environment::process()};
};

TEST_F(MurmureTabTest, ANewInstallationShowsTheDefaultModelMissingAndEveryDownload) {
    testing::picture(tab, "murmure-tab", 620, 900);
    const auto& choices = tab.choices();
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(choices.size(), GGUFModelOption::catalogue().size());
    // Being chosen and being usable are separate: the default model stays checked while its
    // missing file keeps the button disabled.
    EXPECT_TRUE(choices[0].button->isChecked());
    EXPECT_FALSE(choices[0].button->isEnabled());
    EXPECT_EQ(choices[0].detail->text(), QStringLiteral("introuvable sur cet ordinateur"));
    EXPECT_EQ(choices[0].detail->palette().color(QPalette::WindowText), QColor(Qt::red));
    ASSERT_EQ(tab.badges().size(), 2u);
    EXPECT_TRUE(tab.badges()[0]->downloadButton().isVisible());
    EXPECT_EQ(tab.badges()[0]->downloadButton().text(), QStringLiteral("Télécharger (811 Mo)"));
    EXPECT_EQ(tab.badges()[1]->downloadButton().text(), QStringLiteral("Télécharger (2374 Mo)")) << "no grouping";
    EXPECT_EQ(items(tab.lengthPicker()),
              (QStringList{"Court (~1 mot)", "Moyen (~2-4 mots)", "Long (phrase complète)"}));
    EXPECT_EQ(tab.lengthPicker().currentText(), QStringLiteral("Moyen (~2-4 mots)"));
    EXPECT_EQ(items(tab.acceptAllPicker()), (QStringList{"Désactivé", "→", "Super+→", "Entrée", "Maj+Tab"}));
    EXPECT_EQ(tab.acceptAllPicker().currentText(), QStringLiteral("→"));
}

// One badge is followed from absent to downloading, failed, downloading again and installed. At
// each step the test checks the widgets that belong to that state.
TEST_F(MurmureTabTest, TheBadgeGoesThroughEveryStateOfADownload) {
    tab.show();
    auto& badge = *tab.badges()[1];
    testing::picture(badge, "badge-absent", 240, 30);
    QTest::mouseClick(&badge.downloadButton(), Qt::LeftButton);
    ASSERT_EQ(bed.session().started.size(), 1u);
    EXPECT_TRUE(badge.progressBar().isVisible());
    EXPECT_FALSE(badge.downloadButton().isVisible());
    EXPECT_EQ(badge.percentLabel().text(), QStringLiteral("0 %"));

    bed.progress(994, 1000);
    EXPECT_EQ(badge.percentLabel().text(), QStringLiteral("99 %")) << "truncated, not rounded";
    testing::picture(badge, "badge-downloading", 240, 30);

    bed.fail();
    EXPECT_TRUE(badge.failedLabel().isVisible());
    EXPECT_TRUE(badge.retryButton().isVisible());
    EXPECT_EQ(badge.failedLabel().text(), QStringLiteral("échec"));
    testing::picture(badge, "badge-failed", 240, 30);
    // The retry must add a second entry to the session rather than revive the first, so the count
    // goes from 1 to 2.
    QTest::mouseClick(&badge.retryButton(), Qt::LeftButton);
    ASSERT_EQ(bed.session().started.size(), 2u) << "Réessayer starts the download again";

    bed.complete();
    EXPECT_TRUE(badge.installedLabel().isVisible());
    EXPECT_EQ(badge.installedLabel().text(), QStringLiteral("Installé"));
    testing::picture(badge, "badge-installed", 240, 30);
}

TEST_F(MurmureTabTest, AFailedDownloadOffersTheDownloadAgainWhenTheTabIsShownAgain) {
    tab.show();
    auto& badge = *tab.badges()[0];
    QTest::mouseClick(&badge.downloadButton(), Qt::LeftButton);
    bed.fail();
    ASSERT_TRUE(badge.retryButton().isVisible());
    // The failed state lasts only while the tab stays up; showing it again brings back the plain
    // download button instead of the retry.
    tab.hide();
    tab.show();
    EXPECT_TRUE(badge.downloadButton().isVisible());
}

TEST_F(MurmureTabTest, AModelFoundOutsideTheDownloadFolderIsSelectableWhileItsBadgeOffersTheDownload) {
    const auto& option = GGUFModelOption::catalogue()[1];
    // The fixture has removed this folder, and an ofstream creates no directories: without this
    // line the write below would fail silently.
    std::filesystem::create_directories(Folders(Environment::process()).modelsFolder());
    { std::ofstream(Folders(Environment::process()).modelsFolder() / option.fileName) << "GGUF"; }
    // The file appeared after the tab was built, so the tab is shown afresh to notice it.
    tab.hide();
    tab.show();
    // Choices and badges share the catalogue's index: entry 1 is the same model in both, yet the
    // two answer different questions, usable from somewhere or present as a download.
    const auto& choice = tab.choices()[1];
    EXPECT_TRUE(choice.button->isEnabled());
    EXPECT_EQ(choice.detail->text().toStdString(), option.hint);
    EXPECT_TRUE(tab.badges()[1]->downloadButton().isVisible());
    QTest::mouseClick(choice.button, Qt::LeftButton);
    EXPECT_EQ(bed.store().ggufModelID.get(), option.id);
    EXPECT_TRUE(bed.session().started.empty()) << "choosing a model downloads nothing";
}

TEST_F(MurmureTabTest, DependentSwitchesGreyOutAndKeepTheirValue) {
    // Holds references, so the loop works on the tab's own switches and the store's own setting.
    // Both pairs must start switched on for the checks below to hold.
    struct Case {
        QCheckBox& main;
        QCheckBox& dependent;
        Setting<bool>& dependentSetting;
    } cases[] = {{tab.partialAcceptSwitch(), tab.trailingSpaceSwitch(), bed.store().trailingSpaceOnPartial},
                 {tab.typoSwitch(), tab.hideOnTypoSwitch(), bed.store().hideOnTypo}};
    tab.show();
    for (auto& c : cases) {
        EXPECT_TRUE(c.dependent.isEnabled());
        c.main.click();
        EXPECT_FALSE(c.dependent.isEnabled());
        EXPECT_TRUE(c.dependent.isChecked()) << "still shows the stored value";
        // Written while the switch is greyed out: a disabled control must still follow its
        // setting, and must come back enabled with the new value, not the one it had before.
        c.dependentSetting.set(false);
        EXPECT_FALSE(c.dependent.isChecked());
        c.main.click();
        EXPECT_TRUE(c.dependent.isEnabled());
        EXPECT_FALSE(c.dependent.isChecked());
    }
}

TEST_F(MurmureTabTest, ControlsAndSettingsFollowEachOther) {
    tab.show();
    tab.emojiSwitch().click();
    EXPECT_FALSE(bed.store().emojiEnabled.get());
    bed.store().prefixCorrectionEnabled.set(false);
    EXPECT_FALSE(tab.prefixCorrectionSwitch().isChecked());
    // Index 0 is « Désactivé » and the default is index 1, so this is a real change. Qt emits
    // currentIndexChanged for it but not activated, which is kept for the user's own choice.
    tab.acceptAllPicker().setCurrentIndex(0);
    EXPECT_EQ(bed.store().acceptAllKey.get(), AcceptAllKey::disabled);
    bed.store().completionLength.set(CompletionLength::long_);
    EXPECT_EQ(tab.lengthPicker().currentText(), QStringLiteral("Long (phrase complète)"));
    // No model file was put in place: the checked button follows the stored id alone, whether or
    // not that model can be used.
    bed.store().ggufModelID.set(GGUFModelOption::catalogue()[1].id);
    EXPECT_TRUE(tab.choices()[1].button->isChecked());
}

}  // namespace
}  // namespace murmurelle::windows
