#pragma once

// One run of the whole program on the simulated desktop, played as a user plays it: the keys pressed
// in the host's field, the status menu clicked, and what the program's windows show. Include it first:
// the program's headers name an enumerator that Qt's keyword macros would clash with.
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtSurfaces.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleInput/KeyBindings.h"
#include "MurmurelleOverlay/CardViews.h"
#include "MurmurelleOverlay/CarnetWindow.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurelleOverlay/TranslationHUDWindow.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include "ScenarioSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// The model the build writes: random weights, so its words mean nothing, but every step of a
// suggestion and of a rewrite runs through llama.cpp for real.
inline std::string tinyModelPath() {
    const char* fixtures = std::getenv("MURMURELLE_FIXTURES");
    EXPECT_NE(fixtures, nullptr) << "ctest sets MURMURELLE_FIXTURES for every test";
    return (fs::path(fixtures ? fixtures : ".") / "tiny-llama.gguf").string();
}

// The tiny model serves as the suggestion model and as the instruction model. After the scenario's
// home, which forgets the first.
inline void useTinyModels() {
    const std::string model = tinyModelPath();
    ::setenv(std::string(GGUFModelOption::overrideVariable).c_str(), model.c_str(), 1);
    ::setenv("MURMURELLE_IT_GGUF", model.c_str(), 1);
}

// A user who went through the welcome window once: no window of the program's takes the focus at
// launch. `extra` holds more settings, as JSON members ("\"personalizationEnabled\": true").
inline void writeSettings(const Folders& folders, const std::string& extra = {}) {
    write(folders.defaultsFile(), "{\"onboardingDone\": true" + (extra.empty() ? "" : ", " + extra) + "}");
}

// What a widget and its children write on screen, in the order they were made: labels, buttons.
inline std::vector<std::string> shownTexts(const QWidget& window) {
    std::vector<std::string> texts;
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&window)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(child)) texts.push_back(label->text().toStdString());
        if (const auto* button = qobject_cast<const QAbstractButton*>(child))
            texts.push_back(button->text().toStdString());
    }
    return texts;
}

inline bool showsText(const QWidget& window, const std::string& wanted) {
    const auto texts = shownTexts(window);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(wanted) != std::string::npos; });
}

class ProgramRun {
public:
    ProgramRun() : root_(std::make_unique<CompositionRoot>(DesktopBackend::simulated, [this] { ++quits; })) {
        root_->start();
        launched_ = runLoopUntil([&] { return root_->app().launched(); });
        // The first passes see the field as it was when it got the focus: only typing after them is
        // an edit the program answers.
        const int passes = root_->app().passesRun();
        launched_ = launched_ && runLoopUntil([&] { return root_->app().passesRun() > passes + 2; });
    }
    ~ProgramRun() { root_.reset(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool launched() const { return launched_; }
    CompositionRoot& root() { return *root_; }
    MurmurelleAppDelegate& app() { return root_->app(); }
    SimulatedDesktop& desktop() { return *root_->simulatedDesktop(); }
    std::string fieldText() { return text::fromUtf16(desktop().fieldValue(root_->hostField())); }

    // The ghost or a typo correction at the caret: the keys of the reply commit act only then.
    bool overlayShown() const {
        const OverlayWindow* ghost = root_->surfaces().ghostWindow();
        return ghost && ghost->isVisible();
    }

    // A configured key as the user presses it; whether the program took it from the host.
    bool press(std::optional<Binding> binding, std::u16string text = {}) {
        if (!binding) return false;
        return desktop().pressKey(binding->code, binding->flagsRaw, std::move(text)).swallowed;
    }

    TranslationHUDWindow& card() { return *root_->surfaces().translationCard(); }
    std::string cardHeader() { return card().headerLabel().text().toStdString(); }
    std::string cardBody() { return card().bodyLabel().text().toStdString(); }
    std::string cardBadge() { return card().badgeLabel().text().toStdString(); }
    CarnetWindow& carnet() { return *root_->surfaces().usageCard(); }

    // The status menu as the tray shows it, opened: its rows are rewritten just before.
    QMenu* openMenu() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget)) {
                menu->popup(QPoint(0, 0));
                runLoopUntil([&] { return menu->isVisible(); }, 5s);
                return menu;
            }
        return nullptr;
    }
    // A row's title, without the shortcut the menu shows after a tab.
    static std::string rowTitle(const QAction& action) {
        return action.text().section(QLatin1Char('\t'), 0, 0).toStdString();
    }
    // The rows of the open menu, as the user reads them: separators as "—", hidden rows left out.
    static std::vector<std::string> menuRows(const QMenu& menu) {
        std::vector<std::string> rows;
        for (const QAction* action : menu.actions()) {
            if (!action->isVisible()) continue;
            rows.push_back(action->isSeparator() ? "—" : rowTitle(*action));
        }
        return rows;
    }
    // A click on a row of the menu; false when it has no such row or the row is greyed.
    bool clickMenu(const std::string& title) {
        QMenu* menu = openMenu();
        if (!menu) return false;
        for (QAction* action : menu->actions())
            if (action->isVisible() && action->isEnabled() && rowTitle(*action) == title) {
                menu->hide();
                action->trigger();
                return true;
            }
        menu->hide();
        return false;
    }

    int quits = 0;

private:
    std::unique_ptr<CompositionRoot> root_;
    bool launched_ = false;
};

}  // namespace murmurelle::testing
