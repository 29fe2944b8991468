/*
 * Builds the suggestion settings in sections and ties the controls to the preferences. The check
 * boxes and combo boxes go through SettingBindings; the voice choice is wired by hand, since its
 * rows depend on the catalogue and on which models can be found. A click on a voice writes
 * ggufModelID; the observer of that preference, the download manager's observer and each showing
 * of the tab all end in redrawChoices(). Button ids, choices_ and the redraw loop share one index,
 * the row's place in the catalogue.
 */
#include "Murmurelle/Windows/MurmureTab.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Windows/GroupedForm.h"
#include "Murmurelle/Windows/ModelDownloadBadge.h"
#include "Murmurelle/Windows/RefusedKeyNote.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace murmurelle::windows {

namespace {

// Keeps the options for which downloadable() gives a model, the same test that decides in
// buildModelSection() whether a row gets a badge.
std::vector<DownloadableModel> downloadableRows() {
    std::vector<DownloadableModel> models;
    for (const auto& option : GGUFModelOption::catalogue())
        if (auto model = option.downloadable()) models.push_back(*model);
    return models;
}

}  // namespace

MurmureTab::MurmureTab(PreferencesStore& store, const Environment& environment, RefusedKeys* refused, QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment) {
    auto* form = new GroupedForm;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    buildModelSection(*form);

    auto& length = form->addSection(QStringLiteral("La longueur"));
    length_ = new QComboBox;
    bindings_.comboBox(*length_, store_.completionLength, CompletionLength::allCases,
                       [](CompletionLength value) { return value.label(); });
    length.add(labelledRow(QStringLiteral("Longueur du murmure"), length_));
    length.setFooter(explanation(
        QStringLiteral("Plus c'est long, plus ça peut s'éloigner de votre intention. Tab accepte ; Esc écarte.")));

    auto& accept = form->addSection(QStringLiteral("Accepter le murmure"));
    partialAccept_ = new QCheckBox(QStringLiteral("Accepter mot à mot"));
    bindings_.checkBox(*partialAccept_, store_.partialAcceptEnabled);
    accept.add(partialAccept_);
    accept.add(explanation(QStringLiteral(
        "Tab pose un mot ; le reste attend en gris. Tab encore pour le suivant, Esc pour tout écarter.")));
    trailingSpace_ = new QCheckBox(QStringLiteral("Ajouter l'espace après le mot"));
    bindings_.checkBox(*trailingSpace_, store_.trailingSpaceOnPartial);
    // The added space concerns word-by-word acceptance alone, so this box is tied to the
    // preference of the box above it.
    bindings_.enabledWhile(*trailingSpace_, store_.partialAcceptEnabled);
    accept.add(trailingSpace_);
    accept.add(explanation(
        QStringLiteral("Le curseur se place, prêt pour la suite. Désactivez pour gérer l'espace vous-même.")));
    acceptAll_ = new QComboBox;
    bindings_.comboBox(*acceptAll_, store_.acceptAllKey, AcceptAllKey::allCases,
                       [](AcceptAllKey::Value value) { return AcceptAllKey(value).label(); });
    accept.add(labelledRow(QStringLiteral("Tout accepter avec"), acceptAll_));
    accept.add(refusedKeyNote(refused, KeyInterceptor::Key::acceptAll, store_.acceptAllKey, bindings_));
    accept.add(explanation(QStringLiteral(
        "Une touche qui pose toute la réplique d'un coup — active seulement quand un murmure s'affiche, donc elle ne "
        "gêne jamais votre frappe.")));

    auto& corrections = form->addSection(QStringLiteral("Corrections"));
    typo_ = new QCheckBox(QStringLiteral("Corriger les coquilles"));
    bindings_.checkBox(*typo_, store_.typoEnabled);
    hideOnTypo_ = new QCheckBox(QStringLiteral("Se taire quand une coquille est en cours"));
    bindings_.checkBox(*hideOnTypo_, store_.hideOnTypo);
    // Tied to typoEnabled in the same way: keeping quiet during a typo depends on the typo aid
    // being on.
    bindings_.enabledWhile(*hideOnTypo_, store_.typoEnabled);
    emoji_ = new QCheckBox(QStringLiteral("Expansion emoji (:smile: → 😄)"));
    bindings_.checkBox(*emoji_, store_.emojiEnabled);
    prefixCorrection_ = new QCheckBox(QStringLiteral("Corriger le texte avant de murmurer"));
    bindings_.checkBox(*prefixCorrection_, store_.prefixCorrectionEnabled);
    for (auto* box : {typo_, hideOnTypo_, emoji_, prefixCorrection_}) corrections.add(box);
    corrections.setFooter(explanation(QStringLiteral(
        "Mis en sommeil dans VS Code, VSCodium, JetBrains et les terminaux. La correction ne change que ce que voit "
        "Murmurelle — votre texte reste tel que tapé.")));
}

// Lays out one radio button per catalogue row, then one badge per downloadable row. The observers
// are attached after the first loop because redrawChoices() indexes choices_ by catalogue row and
// would read past its end if it ran before all the rows were pushed.
void MurmureTab::buildModelSection(GroupedForm& form) {
    auto& section = form.addSection(QStringLiteral("Qui vous murmure"));
    section.add(plainText(QStringLiteral("Voix active"), QApplication::font()));
    // Each button sits in a row widget of its own, and radio buttons exclude each other by
    // themselves only under a common parent. The group is what keeps a single voice checked.
    voices_ = new QButtonGroup(this);
    voices_->setExclusive(true);
    const auto catalogue = GGUFModelOption::catalogue();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& option = catalogue[i];
        auto* choice = new QWidget;
        auto* lines = new QVBoxLayout(choice);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        auto* button = new QRadioButton(qs(option.displayName));
        auto* quant = plainText(qs(option.quant), monospaced(captionFont()), TextStyle::secondary);
        quant->setWordWrap(false);
        first->addWidget(button, 0, Qt::AlignVCenter);
        first->addWidget(quant, 0, Qt::AlignVCenter);
        first->addStretch(1);
        lines->addLayout(first);
        // Empty for now: redrawChoices() writes either the hint or the notice that the model
        // cannot be found.
        auto* detail = plainText({}, captionFont());
        detail->setContentsMargins(22, 0, 0, 0);
        lines->addWidget(detail);
        // The id is the row's index in the catalogue, which the toggle handler turns back into a
        // model: id 2 stands for catalogue()[2].
        voices_->addButton(button, static_cast<int>(i));
        choices_.push_back({button, detail});
        section.add(choice);
    }
    // A change of voice toggles two buttons, the old one off and the new one on. Acting on the
    // "on" alone writes the preference once, with the new id.
    connect(voices_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) store_.ggufModelID.set(GGUFModelOption::catalogue()[static_cast<std::size_t>(id)].id);
    });
    bindings_.keep(store_.ggufModelID.observe([this](const std::string&) { redrawChoices(); }));

    // A second pass puts the downloads below all the choices. Rows without a downloadable model
    // are skipped, so a position in badges_ is not a catalogue index: if row 0 had no download,
    // badges_[0] would belong to row 1.
    for (const auto& option : catalogue) {
        const auto model = option.downloadable();
        if (!model) continue;
        auto* name = plainText(qs(option.displayName) + QStringLiteral(" · ") + qs(option.quant), calloutFont());
        name->setWordWrap(false);
        auto* badge = new ModelDownloadBadge(store_.modelDownloads(), *model);
        badges_.push_back(badge);
        section.add(spreadRow(name, badge));
    }
    // A finished download can make a voice available, so a status change leads to a new check of
    // the rows and not just of the badges, which follow the manager on their own.
    downloads_ = store_.modelDownloads().observe([this](const ModelDownloadManager::StatusMap&) { redrawChoices(); });

    section.setFooter({explanation(QStringLiteral("Une seule voix murmure à la fois."), TextStyle::primary),
                       explanation(QStringLiteral("La grande est plus juste, mais plus lente et plus gourmande en "
                                                  "mémoire ; la petite est rapide — c'est le choix par défaut.")),
                       explanation(QStringLiteral("Une voix absente se télécharge d'un clic ci-dessus."))});
    redrawChoices();
}

// The check mark follows the stored id even when that model cannot be found: the row is then
// checked, disabled and marked as missing, and the preference stays as it is.
void MurmureTab::redrawChoices() {
    const auto catalogue = GGUFModelOption::catalogue();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& option = catalogue[i];
        // Relies on catalogue() giving the same rows in the same order as when the section was
        // built.
        auto& choice = choices_[i];
        const bool found = option.isResolvable(environment_);
        choice.button->setEnabled(found);
        {
            // setChecked() would make the group emit idToggled, and the handler would write the
            // preference again, possibly from inside that preference's own observer. With the
            // group's signals blocked, only a toggle from outside this redraw reaches the store.
            const QSignalBlocker blocker(voices_);
            choice.button->setChecked(option.id == store_.ggufModelID.get());
        }
        if (found) {
            choice.detail->setText(qs(option.hint));
            setTextStyle(*choice.detail, TextStyle::secondary);
        } else {
            choice.detail->setText(QStringLiteral("introuvable sur cet ordinateur"));
            setTextColor(*choice.detail, Qt::red);
        }
    }
}

void MurmureTab::showEvent(QShowEvent* event) {
    // The manager is asked to look at the downloadable models again at each showing, ahead of the
    // redraw, so that the tab does not open on what was true when it was last on screen.
    store_.modelDownloads().refresh(downloadableRows());
    redrawChoices();
    QWidget::showEvent(event);
}

}  // namespace murmurelle::windows
