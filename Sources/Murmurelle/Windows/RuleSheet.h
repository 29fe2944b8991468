#pragma once

#include "Murmurelle/Stores/Uuid.h"
#include "Murmurelle/Windows/RuleListEditor.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace murmurelle::windows {

// What a rules tab does with its list and its sheet: add opens the sheet on a new rule, edit on a copy
// of the selected one, save writes the copy back where it stands (or at the end) and closes the sheet,
// cancel drops it, remove deletes the selected rule and clears the selection. The store changes only
// by save and remove. `Editor` is a dialog built with the rule, a save callback and its parent; `Store`
// keeps the ordered rules (`rules`, `upsert`, `remove`).
template <class Rule, class Editor, class Store>
class RuleSheet {
public:
    RuleSheet(QWidget& owner, RuleTable& table, RuleListEditor& list, Store& store)
        : owner_(owner), table_(table), list_(list), store_(store) {
        table_.onSelectionChanged = [this](std::optional<Uuid> id) {
            selection_ = id;
            list_.setHasSelection(id.has_value());
        };
    }

    Editor* editor() const { return draft_.data(); }
    const std::optional<Uuid>& selection() const { return selection_; }

    void add(Rule fresh) { open(std::move(fresh)); }

    void removeSelected() {
        if (!selection_) return;
        const Uuid id = *selection_;
        table_.clearSelection();
        selection_.reset();
        list_.setHasSelection(false);
        store_.remove(id);
    }

    void editSelected() {
        if (!selection_) return;
        for (const auto& rule : store_.rules())
            if (rule.id == *selection_) return open(rule);
    }

private:
    void open(Rule rule) {
        if (draft_) return;
        auto* editor = new Editor(
            std::move(rule),
            [this](const Rule& edited) {
                store_.upsert(edited);
                if (draft_) draft_->done(QDialog::Accepted);
            },
            &owner_);
        QObject::connect(editor, &QDialog::finished, &owner_, [this, editor] {
            if (draft_ == editor) draft_ = nullptr;
            editor->deleteLater();
        });
        draft_ = editor;
        editor->open();
    }

    QWidget& owner_;
    RuleTable& table_;
    RuleListEditor& list_;
    Store& store_;
    std::optional<Uuid> selection_;
    QPointer<Editor> draft_;
};

}  // namespace murmurelle::windows
