/*
 * Supplies the parts that rule editing is built from: a table, its strip of buttons, the bottom
 * row of a sheet and a test for blank text. The table knows its rows by id, with ids_ running
 * parallel to them, so a selection survives a refill that moves rows. The table reports selection
 * through onSelectionChanged; its owner must pass that on to setHasSelection, because
 * RuleListEditor takes a plain widget and does not listen to it.
 */
#include "Murmurelle/Windows/RuleListEditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace murmurelle::windows {

RuleTable::RuleTable(const QStringList& headers, QWidget* parent)
    : QTableWidget(0, static_cast<int>(headers.size()), parent) {
    setHorizontalHeaderLabels(headers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(240);
    connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
        if (onSelectionChanged) onSelectionChanged(selectedId());
    });
}

// The selection is remembered by id, not by row. With A, B, C shown and B selected, new rows B, C
// move B from row 1 to row 0 and it stays selected; if B is gone, nothing is. The callback runs
// once at the end, even when the selection is unchanged.
void RuleTable::setRows(const std::vector<Row>& rows) {
    const auto selected = selectedId();
    {
        // Keeps the selection handler from running while ids_ and the rows disagree.
        const QSignalBlocker blocker(this);
        clearContents();
        setRowCount(static_cast<int>(rows.size()));
        ids_.clear();
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const auto& row = rows[static_cast<std::size_t>(r)];
            ids_.push_back(row.id);
            for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
                const auto& cell = row.cells[static_cast<std::size_t>(c)];
                auto* item = new QTableWidgetItem(cell.text);
                item->setFont(cell.font);
                if (cell.color) item->setForeground(*cell.color);
                setItem(r, c, item);
            }
        }
    }
    selectId(selected);
    if (onSelectionChanged) onSelectionChanged(selectedId());
}

std::optional<Uuid> RuleTable::selectedId() const {
    const auto rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    const auto row = static_cast<std::size_t>(rows.front().row());
    // ids_ is shorter than the table while setRows refills it; such a row gives no id instead of a
    // read past the end.
    if (row >= ids_.size()) return std::nullopt;
    return ids_[row];
}

// Silent by design of the blocker: onSelectionChanged is not called, so a caller that needs the
// report makes it, as setRows does. An unknown id leaves nothing selected.
void RuleTable::selectId(const std::optional<Uuid>& id) {
    const QSignalBlocker blocker(this);
    clearSelection();
    if (!id) return;
    for (std::size_t r = 0; r < ids_.size(); ++r)
        if (ids_[r] == *id) selectRow(static_cast<int>(r));
}

// The three callbacks are called unchecked, so none may be empty. The layout makes the table a
// child of this widget.
RuleListEditor::RuleListEditor(QWidget* table, std::function<void()> onAdd, std::function<void()> onRemove,
                               std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(table);

    const auto symbolButton = [](const QString& symbol, const QString& accessible) {
        auto* button = new QToolButton;
        button->setText(symbol);
        button->setAccessibleName(accessible);
        button->setToolTip(accessible);
        button->setFixedWidth(24);
        return button;
    };
    add_ = symbolButton(QStringLiteral("+"), QStringLiteral("Ajouter une règle"));
    remove_ = symbolButton(QStringLiteral("−"), QStringLiteral("Supprimer la règle sélectionnée"));
    edit_ = new QPushButton(QStringLiteral("Modifier…"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addWidget(edit_);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    connect(add_, &QToolButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
    connect(remove_, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    connect(edit_, &QPushButton::clicked, this, [onEdit = std::move(onEdit)] { onEdit(); });
    setHasSelection(false);
}

void RuleListEditor::setHasSelection(bool hasSelection) {
    remove_->setEnabled(hasSelection);
    edit_->setEnabled(hasSelection);
}

// Expects a box layout, since the row is attached only to one. The buttons come back unconnected:
// the caller wires them.
SheetButtons addSheetButtons(QLayout& layout) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    auto* save = new QPushButton(QStringLiteral("Enregistrer"));
    // Push buttons in a dialog are auto-default; without this, Return would press "Annuler" when
    // it has the focus.
    cancel->setAutoDefault(false);
    save->setDefault(true);
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    row->addWidget(save, 0, Qt::AlignVCenter);
    if (auto* box = qobject_cast<QBoxLayout*>(&layout)) box->addLayout(row);
    return {cancel, save};
}

}  // namespace murmurelle::windows

namespace murmurelle::windows {

// Empty text is blank, and so is a no-break space, being a space separator. A tabulation is a
// control character and needs its own test; a line feed is one too and counts as content.
bool isBlank(const QString& text) {
    for (const QChar c : text)
        if (c.category() != QChar::Separator_Space && c != QLatin1Char('\t')) return false;
    return true;
}

}  // namespace murmurelle::windows
