#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <memory>
#include <string>

class QPlainTextEdit;
class QWidget;

namespace murmurelle {

class UserDefaults;

// The editor of the custom instructions. The window is built at the first show and then kept: closing
// it (by either button, Escape or the title bar) only hides it, so a later show brings back the same
// editor with whatever it held, saved or not. Main thread only.
class CustomInstructionsWindow final : public InstructionsEditorSurface {
public:
    explicit CustomInstructionsWindow(UserDefaults& defaults);
    ~CustomInstructionsWindow() override;
    CustomInstructionsWindow(const CustomInstructionsWindow&) = delete;
    CustomInstructionsWindow& operator=(const CustomInstructionsWindow&) = delete;

    void show() override;
    // Stores the editor's whole text exactly as typed, then closes the window.
    void saveClicked();
    // Closes the window; nothing is stored and the editor keeps its text.
    void cancelClicked();

    // Absent until the first show.
    QWidget* window() const { return window_.get(); }
    QPlainTextEdit* textView() const { return textView_; }

private:
    void build();

    UserDefaults& defaults_;
    std::unique_ptr<QWidget> window_;
    QPlainTextEdit* textView_ = nullptr;  // owned by the window
    ThreadChecker thread_;
};

}  // namespace murmurelle
