/*
 * Builds the translation settings page once, in the constructor, and asks for fresh download
 * states each time the page is shown. Each picker is tied through bindings_ to one setting of the
 * store, so the page has no save step of its own. The list of instruction models drives the
 * picker, the download rows and the refresh alike, so a model added to that list reaches all
 * three.
 */
#include "Murmurelle/Windows/TranslationTab.h"

#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Windows/GroupedForm.h"
#include "Murmurelle/Windows/ModelDownloadBadge.h"
#include "Murmurelle/Windows/RefusedKeyNote.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace murmurelle::windows {

TranslationTab::TranslationTab(PreferencesStore& store, RefusedKeys* refused, QWidget* parent)
    : QWidget(parent), store_(store) {
    // Made without a parent: addWidget below gives it to this tab, which then owns and deletes it.
    auto* form = new GroupedForm;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    auto& engine = form->addSection(QStringLiteral("Le moteur"));
    model_ = new QComboBox;
    bindings_.comboBox(*model_, store_.translationModel, InstructModel::allCases,
                       [](InstructModel model) { return model.displayName(); });
    engine.add(labelledRow(QStringLiteral("Modèle de traduction"), model_));
    engine.add(explanation(QStringLiteral(
        "Le moteur de traduction (le murmure français reste inchangé). Qwen 2.5 1.5B traduit mieux "
        "l'allemand/italien/japonais mais tient ~1 Go de RAM en plus pendant l'usage — libéré après inactivité. Le "
        "changement prend effet à la prochaine traduction.")));
    for (auto model : InstructModel::allCases) {
        auto* name = plainText(qs(model.displayName()), calloutFont());
        // The name stays on one line, since it shares its row with the badge.
        name->setWordWrap(false);
        auto* badge = new ModelDownloadBadge(store_.modelDownloads(), model.downloadable());
        badges_.push_back(badge);
        engine.add(spreadRow(name, badge));
    }

    auto& shortcuts = form->addSection(QStringLiteral("Raccourcis"));
    commitKey_ = new QComboBox;
    // The choices are plain enum values, so each is wrapped in a CommitKey to reach its label.
    bindings_.comboBox(*commitKey_, store_.commitKey, CommitKey::allCases,
                       [](CommitKey::Value value) { return CommitKey(value).label(); });
    shortcuts.add(labelledRow(QStringLiteral("Valider la traduction avec"), commitKey_));
    // The key named here must match the setting beside it, or this picker would tell of the other
    // key's refusal.
    commitKeyNote_ = refusedKeyNote(refused, KeyInterceptor::Key::commit, store_.commitKey, bindings_);
    shortcuts.add(commitKeyNote_);
    shortcuts.add(explanation(QStringLiteral("La touche qui envoie la réplique dans la langue cible.")));
    targetCycleKey_ = new QComboBox;
    bindings_.comboBox(*targetCycleKey_, store_.targetCycleKey, TargetCycleKey::allCases,
                       [](TargetCycleKey::Value value) { return TargetCycleKey(value).label(); });
    shortcuts.add(labelledRow(QStringLiteral("Changer la langue cible avec"), targetCycleKey_));
    targetCycleKeyNote_ = refusedKeyNote(refused, KeyInterceptor::Key::cycleTarget, store_.targetCycleKey, bindings_);
    shortcuts.add(targetCycleKeyNote_);
    shortcuts.add(explanation(QStringLiteral(
        "Fait défiler la langue cible (EN → ES → DE → IT → Auto) pour la conversation en cours — mémorisée par "
        "conversation. Auto suit la langue de votre interlocuteur quand la capture d'écran est active.")));
    shortcuts.setFooter(
        explanation(QStringLiteral("La traduction est en cours de construction."), TextStyle::tertiary));
}

void TranslationTab::showEvent(QShowEvent* event) {
    std::vector<DownloadableModel> models;
    for (auto model : InstructModel::allCases) models.push_back(model.downloadable());
    // These are the same downloadable() values the badges were built from, so each row's model is
    // covered. Qt also sends a show event when a minimised window is restored, and the refresh
    // runs then too.
    store_.modelDownloads().refresh(models);
    QWidget::showEvent(event);
}

}  // namespace murmurelle::windows
