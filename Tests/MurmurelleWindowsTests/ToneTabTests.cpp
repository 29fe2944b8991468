/*
 * Checks the tone tab against a real settings store on scratch files: the introduction, the
 * default tone, and the table of rules with its editor. The tests act through the tab's widgets
 * and then look at the store, the table or the saved file, so both the change and its display are
 * covered. A rule goes from add() or editSelected() into an editor, and reaches the store only
 * when the editor's save button is clicked.
 */
#include "Murmurelle/Windows/RuleListEditor.h"
#include "Murmurelle/Windows/ToneTab.h"
#include "WindowsTestBed.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

class ToneTabTest : public ::testing::Test {
protected:
    // Widgets have to be on screen before the tests send them mouse and key events.
    void SetUp() override { tab->show(); }
    // Usable only while an editor is open, that is after add() or editSelected().
    ToneRuleEditor& editor() {
        EXPECT_NE(tab->editor(), nullptr);
        return *tab->editor();
    }
    // Reads the file from disk on each call, so it shows what was saved and not what the store
    // holds in memory.
    std::string storedFile() {
        std::ifstream in(bed.store().tones().fileURL());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    WindowsTestBed bed;
    // Declared after the bed so that it is destroyed first, while its store still exists. It is a
    // pointer so that a test can drop the tab and build another on a reopened store.
    std::unique_ptr<ToneTab> tab = std::make_unique<ToneTab>(bed.store());
};

// The text names the commit key in use, as the keyboard has it, and follows a new choice.
TEST_F(ToneTabTest, TheIntroNamesTheCommitKeyInUse) {
    EXPECT_TRUE(tab->intro().text().contains(QStringLiteral("français, Super+Entrée ne traduit pas")))
        << tab->intro().text().toStdString();
    bed.store().commitKey.set(CommitKey::optionReturn);
    EXPECT_TRUE(tab->intro().text().contains(QStringLiteral("Alt+Entrée ne traduit pas")));
    bed.store().commitKey.set(CommitKey::disabled);
    EXPECT_TRUE(tab->intro().text().contains(QStringLiteral("la touche de validation ne traduit pas")));
}

TEST_F(ToneTabTest, ANewStoreShowsNeutralAndAnEmptyTable) {
    EXPECT_TRUE(tab->segment(Tone::neutral).isChecked());
    EXPECT_EQ(tab->segment(Tone::casual).text(), QStringLiteral("Décontracté"));
    EXPECT_EQ(tab->table().rowCount(), 0);
    EXPECT_FALSE(tab->list().removeButton().isEnabled());
    EXPECT_FALSE(tab->list().editButton().isEnabled());
}

TEST_F(ToneTabTest, TheDefaultToneIsSavedAtOnceAndShownAfterARestart) {
    QTest::mouseClick(&tab->segment(Tone::formal), Qt::LeftButton);
    EXPECT_EQ(bed.store().tones().defaultTone(), Tone::formal);
    EXPECT_NE(storedFile().find("formal"), std::string::npos);
    // The tab must go before the store is reopened, since reopen() destroys the store the tab was
    // built on.
    tab.reset();
    bed.reopen();
    tab = std::make_unique<ToneTab>(bed.store());
    EXPECT_TRUE(tab->segment(Tone::formal).isChecked());
}

TEST_F(ToneTabTest, ANewRuleStartsNeutralAndNeedsABundle) {
    // A default other than neutral, so that the neutral choice in the editor cannot have come from
    // the default tone.
    bed.store().tones().setDefaultTone(Tone::formal);
    tab->add();
    EXPECT_EQ(editor().tonePicker().currentText(), QStringLiteral("Neutre"));
    EXPECT_TRUE(editor().bundleField().text().isEmpty());
    EXPECT_EQ(editor().width(), 420);
    EXPECT_FALSE(editor().saveButton().isEnabled());
    // Blanks alone count as no bundle, although blanks around a real one are kept.
    editor().bundleField().setText("\t ");
    EXPECT_FALSE(editor().saveButton().isEnabled());
    QTest::keyClick(&editor(), Qt::Key_Return);
    EXPECT_NE(tab->editor(), nullptr) << "Return does nothing while saving is disabled";
    editor().bundleField().setText(" com.example.chat");
    EXPECT_TRUE(editor().saveButton().isEnabled());
    // The picker's entries run from casual at 0 to formal at 2, with neutral between them.
    editor().tonePicker().setCurrentIndex(0);
    testing::savePicture(editor(), "tone-rule-editor");
    QTest::mouseClick(&editor().saveButton(), Qt::LeftButton);
    ASSERT_EQ(bed.store().tones().rules().size(), 1u);
    EXPECT_EQ(bed.store().tones().rules()[0].bundleID, " com.example.chat") << "stored as typed";
    EXPECT_EQ(tab->table().item(0, 1)->text(), QStringLiteral("Décontracté"));
}

TEST_F(ToneTabTest, EditingChangesTheRowInPlaceAndCancelLeavesIt) {
    // Two rules with identifiers of their own give two rows, so row 1 is the chat rule and a
    // change made to the wrong row would show.
    for (const char* bundle : {"com.example.mail", "com.example.chat"})
        bed.store().tones().upsert({Uuid::random(), bundle, Tone::neutral});
    tab->table().selectRow(1);
    tab->editSelected();
    editor().tonePicker().setCurrentIndex(2);
    QTest::mouseClick(&editor().cancelButton(), Qt::LeftButton);
    EXPECT_EQ(tab->table().item(1, 1)->text(), QStringLiteral("Neutre"));

    // Cancelling keeps the selection, so the same row is edited again without selecting it.
    tab->editSelected();
    editor().tonePicker().setCurrentIndex(2);
    QTest::mouseClick(&editor().saveButton(), Qt::LeftButton);
    EXPECT_EQ(tab->table().item(1, 0)->text(), QStringLiteral("com.example.chat"));
    EXPECT_EQ(tab->table().item(1, 1)->text(), QStringLiteral("Formel"));
    testing::picture(*tab, "tone-tab", 620, 460);

    // Removes the selected row, the chat rule. The mail rule stays, nothing is selected
    // afterwards, and the file has already lost the removed bundle.
    tab->list().removeButton().click();
    ASSERT_EQ(bed.store().tones().rules().size(), 1u);
    EXPECT_FALSE(tab->selection().has_value());
    EXPECT_EQ(storedFile().find("com.example.chat"), std::string::npos);
}

}  // namespace
}  // namespace murmurelle::windows
