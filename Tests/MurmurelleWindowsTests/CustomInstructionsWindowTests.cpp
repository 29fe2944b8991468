/*
 * Checks the window where the user writes custom instructions, along with the stored value behind
 * it. The window is built at the first show(), filled from the defaults, and kept from then on.
 * Save writes the text to the defaults and hides the window, while Cancel and closing only hide
 * it, so an unsaved draft is still there the next time. Each test has its own folder and defaults
 * file.
 */
#include "Murmurelle/Orchestration/CustomInstructions.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "Murmurelle/Windows/CustomInstructionsWindow.h"
#include "StoreTestFolder.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace murmurelle::testing {
namespace {

// The program's one QApplication comes with the overlay test support it links.

QPushButton* button(QWidget& window, const QString& title) {
    // Finds a button by its visible title. The callers use the result without a check, so the
    // titles here must follow the window's French labels.
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->text() == title) return b;
    return nullptr;
}

class CustomInstructionsEditor : public ::testing::Test {
protected:
    // The order of these members matters: defaults needs the folder's path and clock, and the
    // editor works on defaults.
    StoreTestFolder folder;
    UserDefaults defaults{folder / "defaults.json", folder.clock};
    CustomInstructionsWindow editor{defaults};
};

TEST_F(CustomInstructionsEditor, AbsentKeyOpensAnEmptyEditorAndWritesThePicture) {
    EXPECT_EQ(editor.window(), nullptr);
    EXPECT_EQ(CustomInstructions::current(defaults), "");
    editor.show();
    ASSERT_TRUE(editor.window() && editor.textView());
    EXPECT_EQ(editor.textView()->toPlainText(), "");
    EXPECT_EQ(editor.window()->windowTitle(), "Instructions personnalisées");
    EXPECT_EQ(editor.window()->size(), QSize(560, 380));

    editor.textView()->setPlainText("Je m'appelle Maëlis.\nStyle : bref.");
    // Lets pending layout work finish before positions are read and the picture is taken.
    QApplication::processEvents();
    // The example sits under the editor, not over it.
    const auto labels = editor.window()->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        // QRect::bottom() is the last row inside the rectangle: for an editor with top 0 and
        // height 300 it is 299, so a label starting at 300 passes.
        if (!label->text().startsWith("Exemple")) continue;
        EXPECT_GE(label->geometry().top(), editor.textView()->geometry().bottom());
    }
    std::filesystem::create_directories(MURMURELLE_WINDOW_PICTURES);
    const auto path = std::string(MURMURELLE_WINDOW_PICTURES) + "/custom-instructions.png";
    ASSERT_TRUE(editor.window()->grab().save(QString::fromStdString(path)));
}

TEST_F(CustomInstructionsEditor, SaveStoresTheTextExactlyAsTyped) {
    const std::string cases[] = {"Style : direct.\n\n\n", "  deux blancs  ", "",
                                 // A no-break space before the colon, a narrow one in a count, a line separator, a tab.
                                 "Domaine\u00a0: design\u2028dev, 10\u202f000 lignes\t\nfin"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        editor.show();
        // Typed, not set: what the user's keys give the editor.
        editor.textView()->clear();
        // The same window serves every case and still holds the previous text, hence the clear()
        // before this insertion.
        editor.textView()->insertPlainText(QString::fromStdString(text));
        button(*editor.window(), "Enregistrer")->click();
        EXPECT_FALSE(editor.window()->isVisible());
        // An absent key reads as "" too, so in the empty case only this check tells a stored empty
        // text from a removed key.
        ASSERT_TRUE(defaults.contains(CustomInstructions::key));
        // QPlainTextEdit::toPlainText() turns a no-break space into a plain one and a line
        // separator into a line feed. The last case passes only if the window reads its document
        // some other way.
        EXPECT_EQ(CustomInstructions::current(defaults), text);
        // Read again from the file, as the next launch would.
        EXPECT_EQ(CustomInstructions::current(UserDefaults(folder / "defaults.json", folder.clock)), text);
    }
}

TEST_F(CustomInstructionsEditor, CancelKeepsTheUnsavedTextInTheSameWindow) {
    CustomInstructions::save(defaults, "avant");
    editor.show();
    QWidget* first = editor.window();
    EXPECT_EQ(editor.textView()->toPlainText(), "avant");
    editor.textView()->setPlainText("brouillon");
    button(*editor.window(), "Annuler")->click();
    EXPECT_FALSE(editor.window()->isVisible());
    EXPECT_EQ(CustomInstructions::current(defaults), "avant");

    // Cancel has already hidden the window. It is shown directly here so that close() acts on a
    // visible one.
    editor.window()->show();
    editor.window()->close();  // the title bar's close button does the same
    editor.show();
    EXPECT_EQ(editor.window(), first);
    EXPECT_TRUE(editor.window()->isVisible());
    // Showing the window again does not reload the stored text, which is still "avant".
    EXPECT_EQ(editor.textView()->toPlainText(), "brouillon");
    EXPECT_EQ(CustomInstructions::current(defaults), "avant");
}

TEST(CustomInstructionsValue, ValueOfAnotherTypeReadsAsNoInstructions) {
    StoreTestFolder folder;
    UserDefaults defaults(folder / "defaults.json", folder.clock);
    // A number where text is expected must read as empty, without an exception.
    defaults.set(CustomInstructions::key, 42);
    EXPECT_EQ(CustomInstructions::current(defaults), "");
}

}  // namespace
}  // namespace murmurelle::testing
