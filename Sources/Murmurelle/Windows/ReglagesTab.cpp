/*
 * Builds a scrolling settings page and keeps three outside states in view: the enabled setting,
 * the accessibility permission and the login item. The enabled switch is tied both ways to the
 * store through an observation; the other two have no observer here, so refreshFromDesktop polls
 * them at the end of construction and at each show event. Clicks go to the desktop services, and
 * refusals are shown from what those services report. The switches, the badge and the hint must
 * exist before the first refresh, which writes to them without a null check.
 */
#include "Murmurelle/Windows/ReglagesTab.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurelleInput/KeyNames.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/DesktopSettings.h"
#include "MurmurellePlatform/LoginItem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace murmurelle {

// The store and the login item are held by reference, so both must outlive the tab; `desktop` is
// kept by value.
ReglagesTab::ReglagesTab(PreferencesStore& store, DesktopAccess desktop, LoginItemService& loginItem,
                         std::function<void()> onOpenOnboarding, QWidget* parent)
    : QWidget(parent),
      store_(store),
      desktop_(desktop),
      loginItem_(loginItem),
      onOpenOnboarding_(std::move(onOpenOnboarding)) {
    // The four sections are taller than a tab page: they scroll rather than clip.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the viewport, so long labels can wrap. With the horizontal bar
    // off, anything wider than the viewport could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(6);

    auto* activation = addFormSection(*form, QStringLiteral("Activation"));
    enabledSwitch_ = new QCheckBox(QStringLiteral("Murmurelle à l'écoute"));
    enabledSwitch_->setChecked(store_.enabled.get());
    // `toggled` fires on every change of state, including one made by code, which is why the
    // observer below has to silence the switch.
    QObject::connect(enabledSwitch_, &QCheckBox::toggled, this, [this](bool on) { store_.enabled.set(on); });
    // The status menu and the global shortcut change the same setting while the tab is open.
    enabledObservation_ = store_.enabled.observe([this](const bool& on) {
        // Without the blocker, setChecked would emit `toggled` and write the setting again from
        // inside its own observer.
        const QSignalBlocker quiet(enabledSwitch_);
        enabledSwitch_->setChecked(on);
    });
    activation->addWidget(enabledSwitch_);
    const auto named = [](const Binding& hotkey) { return QString::fromStdString(keyName(hotkey)); };
    activation->addWidget(
        calloutLabel(QStringLiteral("Entrer / sortir de scène : ") + named(toggleEnabledHotkey), Ink::secondary));
    activation->addWidget(
        calloutLabel(QStringLiteral("Couper le contexte d'un coup : ") + named(enrichmentOffHotkey), Ink::secondary));

    auto* permissions = addFormSection(
        *form, QStringLiteral("Autorisations"),
        QStringLiteral(
            "Sans cet accès, Murmurelle ne peut ni lire le champ où vous écrivez ni y poser le mot juste. "
            "Après une mise à jour, si Murmurelle se dit « absente » alors que l'accès est accordé, quittez-la et "
            "relancez-la. L'accès à l'écran se règle dans l'onglet Contexte."));
    permissions->addWidget(buildAccessibilityBadge());

    auto* startup = addFormSection(*form, QStringLiteral("Au démarrage"));
    launchSwitch_ = new QCheckBox(QStringLiteral("Lancer à l'ouverture de session"));
    // `clicked` comes from the user alone: the tab's own re-reads of the status set the switch without
    // a word to the login item, so a registration awaiting approval is never undone by being shown.
    QObject::connect(launchSwitch_, &QCheckBox::clicked, this, [this](bool on) { userToggledLaunchAtLogin(on); });
    startup->addWidget(launchSwitch_);
    startup->addWidget(calloutLabel(
        QStringLiteral("Murmurelle démarre en sourdine dans la zone de notification à l'ouverture de session."),
        Ink::secondary));

    auto* ways = addFormSection(*form, {});
    auto* row = new QHBoxLayout;
    reviewButton_ = new QPushButton(QStringLiteral("Revoir les autorisations…"));
    systemSettingsButton_ = new QPushButton(QStringLiteral("Ouvrir les Réglages système"));
    QObject::connect(reviewButton_, &QPushButton::clicked, this, [this] {
        // The callback may be empty: the button then does nothing, where calling an empty
        // std::function would throw.
        if (onOpenOnboarding_) onOpenOnboarding_();
    });
    QObject::connect(systemSettingsButton_, &QPushButton::clicked, this, [this] { openAccessibilitySettings(); });
    row->addWidget(reviewButton_);
    row->addWidget(systemSettingsButton_);
    row->addStretch();
    ways->addLayout(row);
    settingsHint_ = calloutLabel(noSettingsPageHint(), Ink::secondary);
    // Hidden until a settings page fails to open; openAccessibilitySettings alone decides
    // afterwards.
    settingsHint_->hide();
    ways->addWidget(settingsHint_);
    form->addStretch();

    refreshFromDesktop();
}

// Lays out symbol, text and buttons but leaves the symbol and the text empty: setHasAccessibility
// fills them. The three buttons share one container so that a single call hides or shows them
// together. The badge is returned without a parent; the layout the caller adds it to gives it one.
QWidget* ReglagesTab::buildAccessibilityBadge() {
    auto* badge = new QWidget;
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);
    badgeSymbol_ = new QLabel;
    badgeSymbol_->setFont(headlineFont());
    badgeSymbol_->setAlignment(Qt::AlignTop);
    row->addWidget(badgeSymbol_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    badgeText_ = calloutLabel({}, Ink::primary);
    column->addWidget(badgeText_);
    badgeButtons_ = new QWidget;
    auto* buttons = new QHBoxLayout(badgeButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    grantButton_ = new QPushButton(QStringLiteral("Donner l'accès"));
    badgeSettingsButton_ = new QPushButton(QStringLiteral("Ouvrir les Réglages"));
    checkButton_ = new QPushButton(QStringLiteral("Vérifier"));
    for (auto* button : {grantButton_, badgeSettingsButton_, checkButton_}) {
        button->setFont(captionFont());
        buttons->addWidget(button);
    }
    buttons->addStretch();
    QObject::connect(grantButton_, &QPushButton::clicked, this, [this] {
        // The result of the prompting call is dropped, and the badge follows a second, plain read.
        // If access is granted only later, "Vérifier" or the next show event picks it up.
        desktop_.accessibility.isProcessTrustedWithPrompt(true);
        setHasAccessibility(desktop_.accessibility.isProcessTrusted());
    });
    QObject::connect(badgeSettingsButton_, &QPushButton::clicked, this, [this] { openAccessibilitySettings(); });
    QObject::connect(checkButton_, &QPushButton::clicked, this,
                     [this] { setHasAccessibility(desktop_.accessibility.isProcessTrusted()); });
    column->addWidget(badgeButtons_);
    row->addLayout(column, 1);
    return badge;
}

// The one place that changes hasAccessibility_, so the flag, the symbol, the text and the buttons
// stay in agreement.
void ReglagesTab::setHasAccessibility(bool granted) {
    hasAccessibility_ = granted;
    if (granted) {
        badgeSymbol_->setText(QStringLiteral("✔"));
        badgeSymbol_->setStyleSheet(QStringLiteral("color: #2e9d46;"));
        badgeText_->setText(QStringLiteral("Accès accordé — Murmurelle peut lire le champ et y murmurer."));
        setInk(*badgeText_, Ink::secondary);
    } else {
        badgeSymbol_->setText(QStringLiteral("⚠"));
        badgeSymbol_->setStyleSheet(QStringLiteral("color: #e08a00;"));
        badgeText_->setText(QStringLiteral(
            "Accès manquant. Murmurelle ne peut ni lire ni murmurer tant que vous ne l'avez pas accordé."));
        setInk(*badgeText_, Ink::primary);
    }
    // Once access is granted there is nothing left to ask for, so the whole button row goes.
    badgeButtons_->setVisible(!granted);
}

bool ReglagesTab::launchAtLogin() const {
    return launchSwitch_->isChecked();
}

// Any status other than `enabled` shows as off, a registration awaiting approval included.
// setChecked never emits `clicked`, so the blocker matters only to someone listening to `toggled`
// through launchSwitch().
void ReglagesTab::showLoginStatus() {
    const QSignalBlocker quiet(launchSwitch_);
    launchSwitch_->setChecked(loginItem_.status() == LoginItemStatus::enabled);
}

void ReglagesTab::refreshFromDesktop() {
    setHasAccessibility(desktop_.accessibility.isProcessTrusted());
    showLoginStatus();
}

// On success the switch stays where the user put it, and the status is not read again until the
// next refresh.
void ReglagesTab::userToggledLaunchAtLogin(bool on) {
    const bool done = on ? loginItem_.registerItem() : loginItem_.unregisterItem();
    // A refusal is not worth a message: the switch goes back to what the desktop holds.
    if (!done) showLoginStatus();
}

// Both settings buttons end here. The hint appears when openPane returns false and goes away again
// if a later try succeeds.
void ReglagesTab::openAccessibilitySettings() {
    settingsHint_->setVisible(!desktop_.settings.openPane(SettingsPane::accessibility));
}

// Permission and login item can change outside the program while the tab is hidden, so both are
// read again on each show, before the user acts on an old state.
void ReglagesTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshFromDesktop();
}

}  // namespace murmurelle
