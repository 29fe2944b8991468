/*
 * Checks that the translation tab and the settings store agree in both directions: a choice in a
 * picker is stored, and a value set in the store moves the picker. Choosing a model and
 * downloading it are separate acts, so the tests also watch the fake download session and the
 * stored model while using the other control.
 */
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Windows/ModelDownloadBadge.h"
#include "Murmurelle/Windows/TranslationTab.h"
#include "MurmurelleBase/Environment.h"
#include "WindowsTestBed.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

class TranslationTabTest : public ::testing::Test {
protected:
    WindowsTestBed bed;
    // Built on the bed's store, so it has to stay below the bed: members are made in this order
    // and destroyed in reverse.
    TranslationTab tab{bed.store()};
};

TEST_F(TranslationTabTest, ANewInstallationShowsTheDefaultsAndBothDownloads) {
    testing::picture(tab, "translation-tab", 620, 520);
    // The expected model is worked out from the same process environment as the store's, so the
    // check holds whichever model that environment leads to.
    EXPECT_EQ(bed.store().translationModel.get(), TranslationRuntime::defaultModel(Environment::process()));
    EXPECT_EQ(tab.modelPicker().currentText().toStdString(),
              TranslationRuntime::defaultModel(Environment::process()).displayName());
    EXPECT_EQ(tab.modelPicker().count(), 2);
    EXPECT_EQ(tab.modelPicker().itemText(0), QStringLiteral("Gemma 3 1B — léger, rapide"));
    EXPECT_EQ(tab.modelPicker().itemText(1), QStringLiteral("Qwen2.5 1.5B — multilingue (DE/IT/JA)"));
    EXPECT_EQ(tab.commitKeyPicker().currentText(), QStringLiteral("Super+Entrée"));
    EXPECT_EQ(tab.targetCycleKeyPicker().currentText(), QStringLiteral("Super+Maj+→"));
    EXPECT_EQ(tab.commitKeyPicker().count(), 4);
    EXPECT_EQ(tab.targetCycleKeyPicker().itemText(2), QStringLiteral("Ctrl+→"));
    ASSERT_EQ(tab.badges().size(), 2u);
    EXPECT_EQ(tab.badges()[0]->downloadButton().text(), QStringLiteral("Télécharger (769 Mo)"));
    EXPECT_EQ(tab.badges()[1]->downloadButton().text(), QStringLiteral("Télécharger (940 Mo)"));
}

TEST_F(TranslationTabTest, ChoosingAModelStoresItAndDownloadsNothing) {
    tab.show();
    // Takes the entry that is not stored, so that the index really changes and the picker has
    // something to report. With gemma1b stored at index 0 this gives 1, otherwise 0; the same
    // index serves for the picker, allCases and the badges.
    const int other = bed.store().translationModel.get() == InstructModel::gemma1b ? 1 : 0;
    tab.modelPicker().setCurrentIndex(other);
    EXPECT_EQ(bed.store().translationModel.get(), InstructModel::allCases[static_cast<std::size_t>(other)]);
    EXPECT_TRUE(bed.session().started.empty());
    EXPECT_TRUE(tab.badges()[static_cast<std::size_t>(other)]->downloadButton().isVisible());
    QTest::mouseClick(&tab.badges()[0]->downloadButton(), Qt::LeftButton);
    EXPECT_EQ(bed.store().translationModel.get(), InstructModel::allCases[static_cast<std::size_t>(other)])
        << "downloading a model does not choose it";
}

TEST_F(TranslationTabTest, PickersAndSettingsFollowEachOther) {
    tab.show();
    tab.commitKeyPicker().setCurrentIndex(0);
    EXPECT_EQ(bed.store().commitKey.get(), CommitKey::disabled);
    tab.targetCycleKeyPicker().setCurrentIndex(0);
    EXPECT_EQ(bed.store().targetCycleKey.get(), TargetCycleKey::disabled);
    // From here the writes go to the store and the pickers have to follow, without the tab being
    // shown again.
    bed.store().commitKey.set(CommitKey::optionReturn);
    EXPECT_EQ(tab.commitKeyPicker().currentText(), QStringLiteral("Alt+Entrée"));
    bed.store().translationModel.set(InstructModel::qwen1_5b);
    EXPECT_EQ(tab.modelPicker().currentIndex(), 1);
}

}  // namespace
}  // namespace murmurelle::windows
