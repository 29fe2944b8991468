#pragma once

#include "Murmurelle/Stores/AllowlistRule.h"
#include "Murmurelle/Stores/AllowlistStore.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/RuleSheet.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace murmurelle::windows {

// The sheet that edits a copy of one per-application rule; nothing reaches the store before "Enregistrer".
class RuleEditor : public QDialog {
public:
    RuleEditor(AllowlistRule rule, std::function<void(const AllowlistRule&)> onSave, QWidget* parent);

    // Whether matching can run the pattern as it stands in the field.
    bool regexValid() const;
    const AllowlistRule& rule() const { return rule_; }

    QLineEdit& bundleField() const { return *bundle_; }
    QLineEdit& patternField() const { return *pattern_; }
    QComboBox& modePicker() const { return *mode_; }
    QPushButton& saveButton() const { return *save_; }
    QPushButton& cancelButton() const { return *cancel_; }

private:
    void redraw();

    AllowlistRule rule_;
    QLineEdit* bundle_;
    QLineEdit* pattern_;
    QComboBox* mode_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// The ordered per-application rules: the first that matches the application and window title decides.
class AllowlistTab : public QWidget {
public:
    explicit AllowlistTab(PreferencesStore& store, QWidget* parent = nullptr);

    // The sheet while a rule is edited, else null.
    RuleEditor* editor() const { return sheet_->editor(); }
    RuleTable& table() const { return *table_; }
    RuleListEditor& list() const { return *list_; }
    const std::optional<Uuid>& selection() const { return sheet_->selection(); }

    void add();
    void removeSelected() { sheet_->removeSelected(); }
    void editSelected() { sheet_->editSelected(); }

private:
    void redrawRows();
    void changeEvent(QEvent* event) override;

    PreferencesStore& store_;
    RuleTable* table_;
    RuleListEditor* list_;
    using Sheet = RuleSheet<AllowlistRule, RuleEditor, AllowlistStore>;
    std::unique_ptr<Sheet> sheet_;
    Subscription rules_;
};

}  // namespace murmurelle::windows
