/*
 * Shows the allowlist rules as a table and provides the dialog that edits one rule. The table is
 * rebuilt from the store whenever the rules or the palette change, so it keeps no state of its own
 * to bring in line. The dialog works on a private copy of its rule, which each field updates as
 * the user types, and hands that copy to a callback on Save. New rules begin as drafts passed to
 * the sheet.
 */
#include "Murmurelle/Windows/AllowlistTab.h"

#include "Murmurelle/Stores/AllowlistStore.h"
#include "Murmurelle/Windows/GroupedForm.h"
#include "Murmurelle/Windows/RuleListEditor.h"
#include "Murmurelle/Windows/SettingBindings.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmurelle::windows {

// The rule is taken by value, so the caller's rule stays untouched whatever is typed, and
// cancelling has nothing to undo.
RuleEditor::RuleEditor(AllowlistRule rule, std::function<void(const AllowlistRule&)> onSave, QWidget* parent)
    : QDialog(parent), rule_(std::move(rule)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* form = new QFormLayout;
    const QFont mono = monospaced(QApplication::font());
    bundle_ = new QLineEdit(qs(rule_.bundleID));
    bundle_->setPlaceholderText(QStringLiteral("org.gnome.Evolution"));
    bundle_->setFont(mono);
    pattern_ = new QLineEdit(qs(rule_.titleRegex));
    pattern_->setPlaceholderText(QStringLiteral("^Re: .*"));
    pattern_->setFont(mono);
    mode_ = new QComboBox;
    // Items are added in the order of allCases, so a combo box index is also an index into that
    // array; the loop below and the change handler both depend on it.
    for (auto mode : AllowlistMode::allCases) mode_->addItem(qs(mode.label()));
    for (std::size_t i = 0; i < AllowlistMode::allCases.size(); ++i)
        if (AllowlistMode::allCases[i] == rule_.mode) mode_->setCurrentIndex(static_cast<int>(i));
    form->addRow(QStringLiteral("Bundle ID"), bundle_);
    form->addRow(QStringLiteral("Titre (regex, optionnel)"), pattern_);
    form->addRow(QStringLiteral("Mode"), mode_);
    layout->addLayout(form);
    const auto buttons = addSheetButtons(*layout);
    cancel_ = buttons.cancel;
    save_ = buttons.save;

    // The fields were filled before these connections, so setting the initial values did not run
    // the handlers.
    connect(bundle_, &QLineEdit::textChanged, this, [this](const QString& text) {
        rule_.bundleID = text.toStdString();
        redraw();
    });
    connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        rule_.titleRegex = text.toStdString();
        redraw();
    });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The combo box reports -1 when nothing is selected, which must not become an array index.
        if (index >= 0) rule_.mode = AllowlistMode::allCases[static_cast<std::size_t>(index)];
    });
    // Passes on the edited copy; this handler does not close the dialog. onSave is moved into the
    // lambda, so it lives as long as the connection.
    connect(save_, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] { onSave(rule_); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the first state of the Save button and the pattern colour, since no field has changed
    // yet.
    redraw();
}

bool RuleEditor::regexValid() const {
    // Leaves the decision to the store's own test, so the editor has no second definition of a
    // valid pattern.
    return AllowlistStore::isUsablePattern(rule_);
}

void RuleEditor::redraw() {
    const bool valid = regexValid();
    // A valid pattern takes the field's own colours again, whatever the appearance is by then.
    if (valid)
        pattern_->setPalette(QPalette());
    else
        setTextColor(*pattern_, QColor(Qt::red));
    // Both conditions count: a valid pattern with a blank bundle ID still leaves Save disabled.
    // The bundle ID is not tinted, as only the pattern can turn red.
    save_->setEnabled(valid && !isBlank(bundle_->text()));
}

AllowlistTab::AllowlistTab(PreferencesStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(explanation(QStringLiteral(
        "Des règles, dans l'ordre : la première qui correspond (application + titre de fenêtre) l'emporte. Partout "
        "ailleurs, Murmurelle est active par défaut.")));
    table_ = new RuleTable({QStringLiteral("Bundle ID"), QStringLiteral("Titre (regex)"), QStringLiteral("Mode")});
    // add() goes through sheet_, which is created only further down, so these callbacks must not
    // run before then.
    list_ = new RuleListEditor(
        table_, [this] { add(); }, [this] { removeSelected(); }, [this] { editSelected(); });
    stack->addWidget(list_, 1);
    // Built after the table and the list because it takes references to both.
    sheet_ = std::make_unique<Sheet>(*this, *table_, *list_, store_.allowlist());
    // The subscription is kept in a member so that it lasts beyond the constructor. The explicit
    // redraw after it fills the table without waiting for a change to the rules.
    rules_ = store_.allowlist().observeRules([this](const AllowlistStore::Rules&) { redrawRows(); });
    redrawRows();
}

// The "—" of a rule for every window is faded from the palette of the moment.
void AllowlistTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) redrawRows();
}

// Replaces all rows at once, in the store's order, which is also the order in which rules are
// matched. Each row carries its rule's id, so it can be traced back to the rule whatever its
// position.
void AllowlistTab::redrawRows() {
    const QFont mono = monospaced(QApplication::font());
    const QColor secondary = inkColor(palette(), Ink::secondary);
    std::vector<RuleTable::Row> rows;
    for (const auto& rule : store_.allowlist().rules()) {
        // A rule without a pattern shows a dash in the title column, and that dash is the only
        // cell given a colour here.
        const bool anyWindow = rule.titleRegex.empty();
        rows.push_back({rule.id,
                        {{qs(rule.bundleID), mono, std::nullopt},
                         {anyWindow ? QStringLiteral("—") : qs(rule.titleRegex), mono,
                          anyWindow ? std::optional<QColor>(secondary) : std::nullopt},
                         {qs(rule.mode.label()), QApplication::font(), std::nullopt}}});
    }
    table_->setRows(rows);
}

void AllowlistTab::add() {
    // The draft has a fresh id, no bundle ID and no pattern, and starts in active mode. It goes to
    // the sheet and is not put into the store here.
    sheet_->add(AllowlistRule{Uuid::random(), {}, {}, AllowlistMode::active});
}

}  // namespace murmurelle::windows
