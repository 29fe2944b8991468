#pragma once

#include "Murmurelle/Stores/Uuid.h"

#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QToolButton;

namespace murmurelle::windows {

// A table of rules, one row a rule, identified by the rule's id, with single selection.
class RuleTable : public QTableWidget {
public:
    explicit RuleTable(const QStringList& headers, QWidget* parent = nullptr);

    struct Cell {
        QString text;
        QFont font;
        std::optional<QColor> color;
    };
    struct Row {
        Uuid id;
        std::vector<Cell> cells;
    };
    // Replaces the rows; the selected rule stays selected while it is still there.
    void setRows(const std::vector<Row>& rows);
    std::optional<Uuid> selectedId() const;
    void selectId(const std::optional<Uuid>& id);

    std::function<void(std::optional<Uuid>)> onSelectionChanged;

private:
    std::vector<Uuid> ids_;
};

// A table with the add, remove and edit buttons beneath it. Remove and edit need a selection.
class RuleListEditor : public QWidget {
public:
    RuleListEditor(QWidget* table, std::function<void()> onAdd, std::function<void()> onRemove,
                   std::function<void()> onEdit, QWidget* parent = nullptr);

    void setHasSelection(bool hasSelection);

    QToolButton& addButton() const { return *add_; }
    QToolButton& removeButton() const { return *remove_; }
    QPushButton& editButton() const { return *edit_; }

private:
    QToolButton* add_;
    QToolButton* remove_;
    QPushButton* edit_;
};

// The bottom row of a rule sheet: "Annuler" (also Escape) and "Enregistrer" (also Return, only while enabled).
struct SheetButtons {
    QPushButton* cancel;
    QPushButton* save;
};
SheetButtons addSheetButtons(QLayout& layout);

}  // namespace murmurelle::windows

namespace murmurelle::windows {

// Empty once the Unicode space separators and tabulations at both ends are set aside. Only the checks
// trim: what the user typed is stored as typed.
bool isBlank(const QString& text);

}  // namespace murmurelle::windows
