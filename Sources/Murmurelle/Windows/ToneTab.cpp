/*
 * Shows and edits the default tone and the per-application rules, with the store as the source of
 * what is displayed. A click on a segment writes to the tone store; the list buttons go through
 * the sheet, which writes only on save or remove. The store's observers then redraw the segments
 * or the rows, so the handlers never update those themselves. Each observation in the constructor
 * is paired with a direct redraw that fills the widgets at the start.
 */
#include "Murmurelle/Windows/ToneTab.h"

#include "Murmurelle/Windows/GroupedForm.h"
#include "Murmurelle/Windows/RuleListEditor.h"
#include "Murmurelle/Windows/SettingBindings.h"
#include "MurmurelleInput/KeyNames.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace murmurelle::windows {

namespace {

// The position in Tone::allCases doubles as the combo box index and the segment's button id, so
// both must be filled in that order. A tone not in the list gives -1.
int indexOf(Tone tone) {
    for (std::size_t i = 0; i < Tone::allCases.size(); ++i)
        if (Tone::allCases[i] == tone) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The fields write into rule_ at each change, so saving just hands over that copy. The editor does
// not close itself on save: the callback has to, as the one from RuleSheet does. Cancelling
// rejects the dialog and the copy is dropped with it.
ToneRuleEditor::ToneRuleEditor(ToneRule rule, std::function<void(const ToneRule&)> onSave, QWidget* parent)
    : QDialog(parent), rule_(std::move(rule)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* form = new QFormLayout;
    bundle_ = new QLineEdit(qs(rule_.bundleID));
    bundle_->setPlaceholderText(QStringLiteral("org.mozilla.Thunderbird"));
    bundle_->setFont(monospaced(QApplication::font()));
    tone_ = new QComboBox;
    for (auto tone : Tone::allCases) tone_->addItem(qs(tone.displayName()));
    tone_->setCurrentIndex(indexOf(rule_.tone));
    form->addRow(QStringLiteral("Bundle ID"), bundle_);
    form->addRow(QStringLiteral("Ton"), tone_);
    layout->addLayout(form);
    const auto buttons = addSheetButtons(*layout);
    cancel_ = buttons.cancel;
    save_ = buttons.save;

    connect(bundle_, &QLineEdit::textChanged, this, [this](const QString& text) {
        rule_.bundleID = text.toStdString();
        // Two spaces keep the button disabled, while " a" enables it and is passed on with its
        // space.
        save_->setEnabled(!isBlank(text));
    });
    connect(tone_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the combo box has no current item; cast to size_t it would read far
        // outside the list.
        if (index >= 0) rule_.tone = Tone::allCases[static_cast<std::size_t>(index)];
    });
    connect(save_, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] { onSave(rule_); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The initial text was set before the connection, so its state is checked once by hand: a new
    // rule, with no bundle ID, opens with saving disabled.
    save_->setEnabled(!isBlank(bundle_->text()));
}

ToneTab::ToneTab(PreferencesStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    intro_ = explanation({});
    stack->addWidget(intro_);
    // The text names the commit key in use, so a key chosen in the translation tab shows here at once.
    commitKey_ = store_.commitKey.observe([this](const CommitKey&) { redrawIntro(); });
    redrawIntro();

    auto* picker = new QHBoxLayout;
    picker->setSpacing(8);
    picker->addWidget(new QLabel(QStringLiteral("Ton par défaut")));
    auto* segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (std::size_t i = 0; i < Tone::allCases.size(); ++i) {
        auto* segment = new QToolButton;
        segment->setText(qs(Tone::allCases[i].displayName()));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The id is the tone's index, which the idClicked handler turns back into a tone.
        segments_->addButton(segment, static_cast<int>(i));
        segmentRow->addWidget(segment);
    }
    picker->addLayout(segmentRow);
    picker->addStretch(1);
    stack->addLayout(picker);
    // idClicked comes from clicks only, so the setChecked in redrawDefaultTone does not write the
    // tone back to the store.
    connect(segments_, &QButtonGroup::idClicked, this,
            [this](int id) { store_.tones().setDefaultTone(Tone::allCases[static_cast<std::size_t>(id)]); });
    defaultTone_ = store_.tones().observeDefaultTone([this](const Tone&) { redrawDefaultTone(); });
    redrawDefaultTone();

    table_ = new RuleTable({QStringLiteral("Bundle ID"), QStringLiteral("Ton")});
    list_ = new RuleListEditor(
        table_, [this] { add(); }, [this] { removeSelected(); }, [this] { editSelected(); });
    stack->addWidget(list_, 1);
    // Needs the table and the list, and takes over the table's onSelectionChanged; made before the
    // first redrawRows, it hears of that fill too. The button callbacks above use sheet_ only when
    // clicked, by which time it exists.
    sheet_ = std::make_unique<Sheet>(*this, *table_, *list_, store_.tones());
    rules_ = store_.tones().observeRules([this](const ToneStore::Rules&) { redrawRows(); });
    redrawRows();
}

// A commit key that is switched off has no binding, and a general wording then stands in for its
// name.
void ToneTab::redrawIntro() {
    const auto binding = store_.commitKey.get().binding();
    const QString key = binding ? qs(keyName(*binding)) : QStringLiteral("la touche de validation");
    intro_->setText(QStringLiteral("Quand le correspondant écrit en français, %1 ne traduit pas : la murmurelle relit "
                                   "ton message. Choisis le registre — un défaut, et des exceptions par application.")
                        .arg(key));
}

// The tone must be one of Tone::allCases, as the button found is dereferenced unchecked.
QAbstractButton& ToneTab::segment(Tone tone) const {
    return *segments_->button(indexOf(tone));
}

void ToneTab::redrawDefaultTone() {
    // The group is exclusive, so checking one segment unchecks the former one; the blocker mutes
    // the group's own signals meanwhile.
    const QSignalBlocker blocker(segments_);
    segments_->button(indexOf(store_.tones().defaultTone()))->setChecked(true);
}

// Rebuilds every row from the store; setRows restores the selection by id. The cells must follow
// the order of the headers given in the constructor.
void ToneTab::redrawRows() {
    const QFont mono = monospaced(QApplication::font());
    std::vector<RuleTable::Row> rows;
    for (const auto& rule : store_.tones().rules())
        rows.push_back({rule.id,
                        {{qs(rule.bundleID), mono, std::nullopt},
                         {qs(rule.tone.displayName()), QApplication::font(), std::nullopt}}});
    table_->setRows(rows);
}

// A new rule starts on the neutral tone whatever the default is.
void ToneTab::add() {
    // The rule lives only in the sheet until it is saved. Its fresh id matches no stored rule, so
    // saving adds one instead of replacing another.
    sheet_->add(ToneRule{Uuid::random(), {}, Tone::neutral});
}

}  // namespace murmurelle::windows
