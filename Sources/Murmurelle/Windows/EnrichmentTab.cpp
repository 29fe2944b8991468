/*
 * Lays out the context settings, the state of the screen reading permission and the recognition
 * languages. Most switches are tied to their setting through the bindings; the capture switch
 * instead goes through a callback and then shows whatever the store holds. The last known
 * permission answer is kept in a member, first given by the caller and then asked again on each
 * show, on request and after a prompt. redrawBadge() turns that answer and two settings into what
 * the badge displays.
 */
#include "Murmurelle/Windows/EnrichmentTab.h"

#include "Murmurelle/Windows/GroupedForm.h"
#include "Murmurelle/Windows/Symbols.h"
#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurellePlatform/DesktopSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmurelle::windows {

// `onCaptureToggle` must hold a function, since it is called without a test. The functions in
// `access` are moved into the tab and kept for its lifetime.
EnrichmentTab::EnrichmentTab(PreferencesStore& store, std::function<void(bool)> onCaptureToggle,
                             ScreenRecordingAccess access, bool hasScreenRecordingPermission, QWidget* parent)
    : QWidget(parent),
      store_(store),
      onCaptureToggle_(std::move(onCaptureToggle)),
      access_(std::move(access)),
      hasPermission_(hasScreenRecordingPermission) {
    auto* form = new GroupedForm;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    auto& around = form->addSection(QStringLiteral("Autour de votre texte"));
    enrichment_ = new QCheckBox(QStringLiteral("Tenir compte du contexte"));
    bindings_.checkBox(*enrichment_, store_.enrichmentEnabled);
    around.add(enrichment_);

    // The switch shows the setting but does not write it: the application object stores it, and may
    // ask for the permission, through the callback.
    capture_ = new QCheckBox(QStringLiteral("Lire ce qui est à l'écran"));
    // Set before the signal is connected, so that showing the initial value does not call the
    // callback.
    capture_->setChecked(store_.captureEnabled.get());
    connect(capture_, &QCheckBox::toggled, this, [this](bool on) {
        onCaptureToggle_(on);
        // The switch falls back to the stored value: if the user turns it on and the callback
        // leaves the setting off, it returns to off. The blocker keeps that correction from
        // calling the callback again.
        const QSignalBlocker blocker(capture_);
        capture_->setChecked(store_.captureEnabled.get());
    });
    bindings_.keep(store_.captureEnabled.observe([this](bool on) {
        // Changes to the setting from elsewhere arrive here. Without the blocker, moving the
        // switch would emit toggled and report an already stored value to the callback.
        const QSignalBlocker blocker(capture_);
        capture_->setChecked(on);
        redrawBadge();
    }));
    bindings_.enabledWhile(*capture_, store_.enrichmentEnabled);
    // The badge depends on both settings, so this one needs its own observer as well.
    bindings_.keep(store_.enrichmentEnabled.observe([this](bool) { redrawBadge(); }));
    around.add(capture_);

    badge_ = new QWidget;
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(8);
    badgeSymbol_ = new QLabel;
    badgeSymbol_->setAccessibleName(QString());
    badgeRow->addWidget(badgeSymbol_, 0, Qt::AlignTop);
    auto* badgeStack = new QVBoxLayout;
    badgeStack->setSpacing(6);
    badgeText_ = plainText({}, calloutFont());
    badgeStack->addWidget(badgeText_);
    // The three buttons share one widget so that redrawBadge() can show or hide them together.
    badgeButtons_ = new QWidget;
    auto* buttons = new QHBoxLayout(badgeButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    allow_ = new QPushButton(QStringLiteral("Autoriser"));
    openSettings_ = new QPushButton(QStringLiteral("Ouvrir les Réglages"));
    check_ = new QPushButton(QStringLiteral("Vérifier"));
    for (auto* button : {allow_, openSettings_, check_}) {
        button->setFont(captionFont());
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    badgeStack->addWidget(badgeButtons_);
    settingsHint_ = explanation(noSettingsPageHint());
    settingsHint_->hide();
    badgeStack->addWidget(settingsHint_);
    badgeRow->addLayout(badgeStack, 1);
    around.add(badge_);

    auto* warning = explanation(QStringLiteral(
        "Lire l'écran aide dans les emails (sujet, destinataire) mais peut troubler les chats — Murmurelle mêle "
        "parfois ce qu'elle lit à votre réponse. Désactivez-la pour les conversations légères."));
    // Replaces the secondary ink that explanation() has just given the label, so it must come
    // after it.
    setTextColor(*warning, warningOrange());
    around.setFooter(
        {explanation(QStringLiteral(
             "Le presse-papiers et l'écran ne sont jamais conservés. Murmurelle ne se lit pas elle-même.")),
         warning});

    // The prompt's completion carries no result, so the permission is asked again once it runs.
    // The guard ties the callback to the tab's lifetime, as the answer may come late.
    connect(allow_, &QPushButton::clicked, this,
            [this] { access_.forcePermissionPrompt(guarded(lifetime_.watch(), [this] { readPermission(); })); });
    connect(openSettings_, &QPushButton::clicked, this, [this] { openScreenRecordingSettings(); });
    connect(check_, &QPushButton::clicked, this, [this] { readPermission(); });

    auto& languages = form->addSection(QStringLiteral("Langues à l'écran"));
    // The order of these rows fixes the indexes of languageSwitch(): 0 is French, 1 English and 2
    // Spanish.
    const std::pair<const char*, Setting<bool>*> rows[] = {
        {"Français", &store_.ocrLangFR}, {"Anglais", &store_.ocrLangEN}, {"Espagnol", &store_.ocrLangES}};
    for (int i = 0; i < 3; ++i) {
        languages_[i] = new QCheckBox(QString::fromUtf8(rows[i].first));
        bindings_.checkBox(*languages_[i], *rows[i].second);
        languages.add(languages_[i]);
    }
    languages.setFooter(explanation(
        QStringLiteral("Au moins une langue. Si aucune n'est cochée, le français est utilisé par défaut.")));
    // Runs once the badge and its parts sit in the form: setVisible(true) on a widget still
    // without a parent would open it as a window of its own.
    redrawBadge();
}

void EnrichmentTab::openScreenRecordingSettings() {
    // The hint appears both when there is no settings object and when openPane() reports failure;
    // a later success hides it again.
    const bool opened = access_.settings && access_.settings->openPane(SettingsPane::screenRecording);
    settingsHint_->setVisible(!opened);
}

void EnrichmentTab::readPermission() {
    // A missing function counts as a refusal instead of being called.
    hasPermission_ = access_.hasPermission && access_.hasPermission();
    redrawBadge();
}

void EnrichmentTab::redrawBadge() {
    // Both settings must be on: with capture on but context off, nothing is shown, whatever the
    // permission.
    badge_->setVisible(store_.captureEnabled.get() && store_.enrichmentEnabled.get());
    if (hasPermission_) {
        badgeSymbol_->setPixmap(symbolPixmap(Symbol::checkmarkCircle, successGreen()));
        badgeText_->setText(QStringLiteral("Lecture d'écran autorisée."));
        setTextStyle(*badgeText_, TextStyle::secondary);
    } else {
        badgeSymbol_->setPixmap(symbolPixmap(Symbol::exclamationTriangle, warningOrange()));
        badgeText_->setText(QStringLiteral(
            "Lecture d'écran non autorisée. Murmurelle ne voit pas l'écran tant que vous ne l'avez pas accordé dans "
            "Réglages › Confidentialité."));
        setTextStyle(*badgeText_, TextStyle::primary);
    }
    badgeButtons_->setVisible(!hasPermission_);
    // The hint is only ever hidden here. While the permission is missing, it stays as the last
    // attempt to open the settings left it.
    if (hasPermission_) settingsHint_->hide();
}

void EnrichmentTab::showEvent(QShowEvent* event) {
    // The permission can change in the system's settings while the tab is hidden, so it is asked
    // again at each show.
    QWidget::showEvent(event);
    readPermission();
}

}  // namespace murmurelle::windows
