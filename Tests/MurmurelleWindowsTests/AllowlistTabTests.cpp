/*
 * Drives the tab that lists allowlist rules through its real widgets, over a store that the test
 * bed supplies. Rules come in either straight through the store or typed into the editor sheet,
 * and the tests then compare the store's rules, the table's cells and sometimes the text of the
 * file. Table row n shows rules()[n], so both are checked with the same index. The sheet exists
 * from add() or editSelected() until it closes, and tab.editor() is null the rest of the time.
 */
#include "Murmurelle/Windows/AllowlistTab.h"
#include "Murmurelle/Windows/RuleListEditor.h"
#include "WindowsTestBed.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

// A file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tab is built on the bed's store, so bed must be declared before it. Rules seeded after the
// tab is shown still reach the table, because the tab follows the store.
class AllowlistTabTest : public ::testing::Test {
protected:
    void SetUp() override { tab.show(); }
    void seedThree() {
        // A fresh id for each rule makes upsert add it instead of replacing one. The tests count
        // on the order: mail is row 0, chat row 1, notes row 2, all disabled and without a title
        // pattern.
        for (const char* bundle : {"com.example.mail", "com.example.chat", "com.example.notes"})
            bed.store().allowlist().upsert({Uuid::random(), bundle, "", AllowlistMode::disabled});
    }
    RuleEditor& editor() {
        // EXPECT, not ASSERT: the fatal macros return without a value, which a function returning
        // a reference cannot do. Call this only while a sheet is open.
        EXPECT_NE(tab.editor(), nullptr);
        return *tab.editor();
    }
    void select(int row) { tab.table().selectRow(row); }
    const AllowlistStore::Rules& rules() { return bed.store().allowlist().rules(); }

    WindowsTestBed bed;
    AllowlistTab tab{bed.store()};
};

TEST_F(AllowlistTabTest, AnEmptyListOffersOnlyTheAddButton) {
    EXPECT_EQ(tab.table().rowCount(), 0);
    EXPECT_TRUE(tab.list().addButton().isEnabled());
    EXPECT_FALSE(tab.list().removeButton().isEnabled());
    EXPECT_FALSE(tab.list().editButton().isEnabled());
    EXPECT_EQ(tab.list().addButton().accessibleName(), QStringLiteral("Ajouter une règle"));
}

// Two conditions meet in the Save button: the bundle must hold more than blanks, and the pattern
// must be empty or compile. A blank bundle with an empty pattern is therefore valid as a regex,
// yet cannot be saved.
TEST_F(AllowlistTabTest, SaveNeedsABundleAndAPatternMatchingCanRun) {
    tab.add();
    auto& sheet = editor();
    EXPECT_EQ(sheet.modePicker().currentText(), QStringLiteral("Actif"));
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_FALSE(sheet.saveButton().isEnabled()) << "empty bundle identifier";
    struct Case {
        const char* bundle;
        const char* pattern;
        bool valid;
        bool saveEnabled;
    } cases[] = {
        {" \t", "", true, false},     {"a", "", true, true},    {"a", "(", false, false},
        {"a", "^Re: .*", true, true}, {"a", "   ", true, true}, {"a", "[z-a]", false, false},
    };
    // One sheet goes through all the cases, so the order matters: "^Re: .*" comes after "(" and
    // shows that the red text and the disabled button both recover.
    for (const auto& c : cases) {
        sheet.bundleField().setText(QString::fromUtf8(c.bundle));
        sheet.patternField().setText(QString::fromUtf8(c.pattern));
        EXPECT_EQ(sheet.regexValid(), c.valid) << c.pattern;
        EXPECT_EQ(sheet.saveButton().isEnabled(), c.saveEnabled) << c.bundle << " / " << c.pattern;
        const QColor text = sheet.patternField().palette().color(QPalette::Text);
        EXPECT_EQ(text == QColor(Qt::red), !c.valid) << c.pattern;
    }
    sheet.patternField().setText("(");
    testing::savePicture(sheet, "rules-editor-invalid-pattern");
}

TEST_F(AllowlistTabTest, CancelAndEscapeChangeNothing) {
    seedThree();
    // Taken after seeding and before any sheet opens, so that the last line can show that neither
    // way out wrote a change.
    const auto before = fileText(bed.store().allowlist().fileURL());
    tab.add();
    editor().bundleField().setText("com.example.new");
    QTest::mouseClick(&editor().cancelButton(), Qt::LeftButton);
    EXPECT_EQ(tab.editor(), nullptr);
    select(0);
    tab.editSelected();
    editor().modePicker().setCurrentIndex(2);
    QTest::keyClick(&editor(), Qt::Key_Escape);
    EXPECT_EQ(tab.editor(), nullptr);
    EXPECT_EQ(rules()[0].mode, AllowlistMode::disabled);
    EXPECT_EQ(tab.table().item(0, 2)->text(), QStringLiteral("Désactivé"));
    EXPECT_EQ(fileText(bed.store().allowlist().fileURL()), before);
}

TEST_F(AllowlistTabTest, EditingKeepsTheRulesPlaceAndAddingAppends) {
    seedThree();
    select(1);
    tab.editSelected();
    editor().patternField().setText("^Re: .*");
    editor().modePicker().setCurrentIndex(3);
    QTest::mouseClick(&editor().saveButton(), Qt::LeftButton);
    EXPECT_EQ(tab.editor(), nullptr);
    ASSERT_EQ(rules().size(), 3u);
    EXPECT_EQ(rules()[1].bundleID, "com.example.chat");
    EXPECT_EQ(rules()[1].mode, AllowlistMode::clipboardOnly);
    EXPECT_EQ(tab.table().item(1, 1)->text(), QStringLiteral("^Re: .*"));
    // An empty pattern is shown as a dash. Only the empty string counts: the two blanks saved
    // below appear as they are.
    EXPECT_EQ(tab.table().item(0, 1)->text(), QStringLiteral("—"));
    EXPECT_TRUE(tab.selection().has_value()) << "the selection stays";

    tab.add();
    editor().bundleField().setText(" com.example.spaced ");
    editor().patternField().setText("  ");
    // Return in the sheet saves just as the Save button does.
    QTest::keyClick(&editor(), Qt::Key_Return);
    ASSERT_EQ(rules().size(), 4u);
    // The blank check decides only whether Save is enabled. It does not trim what is stored.
    EXPECT_EQ(rules()[3].bundleID, " com.example.spaced ") << "stored as typed";
    EXPECT_EQ(rules()[3].titleRegex, "  ");
    EXPECT_EQ(tab.table().item(3, 1)->text(), QStringLiteral("  ")) << "blanks shown, not the dash";
    testing::picture(tab, "rules-tab", 620, 460);
}

TEST_F(AllowlistTabTest, RemovingTheSelectedRuleClearsTheSelection) {
    seedThree();
    select(0);
    EXPECT_TRUE(tab.list().removeButton().isEnabled());
    tab.list().removeButton().click();
    ASSERT_EQ(rules().size(), 2u);
    // Chat moves up from index 1 to 0, which shows that the rule removed was the selected one.
    EXPECT_EQ(rules()[0].bundleID, "com.example.chat");
    EXPECT_EQ(tab.table().rowCount(), 2);
    EXPECT_FALSE(tab.selection().has_value());
    EXPECT_FALSE(tab.list().removeButton().isEnabled());
    EXPECT_FALSE(tab.list().editButton().isEnabled());
    // No save is asked for here: the removal itself must have reached the file.
    EXPECT_EQ(fileText(bed.store().allowlist().fileURL()).find("com.example.mail"), std::string::npos);
}

}  // namespace
}  // namespace murmurelle::windows
