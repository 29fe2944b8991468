/*
 * Pairs a dialog that edits one tone rule with the tab that lists the rules and opens it.
 * RuleSheet links the two: it follows the table's selection, opens the editor on a copy and writes
 * the result to the tone store, whose subscriptions make the tab redraw.
 */
#pragma once

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/ToneStore.h"
#include "Murmurelle/Windows/RuleSheet.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace murmurelle::windows {

// The sheet that edits a copy of one tone rule.
class ToneRuleEditor : public QDialog {
public:
    ToneRuleEditor(ToneRule rule, std::function<void(const ToneRule&)> onSave, QWidget* parent);

    const ToneRule& rule() const { return rule_; }
    QLineEdit& bundleField() const { return *bundle_; }
    QComboBox& tonePicker() const { return *tone_; }
    QPushButton& saveButton() const { return *save_; }
    QPushButton& cancelButton() const { return *cancel_; }

private:
    // Follows the fields as they change, so rule() also shows edits not yet saved.
    ToneRule rule_;
    QLineEdit* bundle_;
    QComboBox* tone_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// The register of French rewrites: a default tone and exceptions per application.
class ToneTab : public QWidget {
public:
    explicit ToneTab(PreferencesStore& store, QWidget* parent = nullptr);

    // Null while no sheet is open.
    ToneRuleEditor* editor() const { return sheet_->editor(); }
    RuleTable& table() const { return *table_; }
    RuleListEditor& list() const { return *list_; }
    // The segment of each tone, in the order of the tones.
    QAbstractButton& segment(Tone tone) const;
    const std::optional<Uuid>& selection() const { return sheet_->selection(); }
    const QLabel& intro() const { return *intro_; }

    void add();
    void removeSelected() { sheet_->removeSelected(); }
    void editSelected() { sheet_->editSelected(); }

private:
    void redrawRows();
    void redrawDefaultTone();
    void redrawIntro();

    // Held by reference: the store must outlive the tab.
    PreferencesStore& store_;
    QLabel* intro_;
    QButtonGroup* segments_;
    RuleTable* table_;
    RuleListEditor* list_;
    using Sheet = RuleSheet<ToneRule, ToneRuleEditor, ToneStore>;
    // Refers to the table and the list, hence built in the constructor body once they exist.
    std::unique_ptr<Sheet> sheet_;
    // The subscriptions stand after sheet_ and so are destroyed before it, and before the child
    // widgets that their callbacks redraw.
    Subscription rules_;
    Subscription defaultTone_;
    Subscription commitKey_;
};

}  // namespace murmurelle::windows
