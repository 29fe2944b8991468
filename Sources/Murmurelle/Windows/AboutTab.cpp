/*
 * Builds a preferences page from top to bottom in the constructor: name and version, help against
 * doubled suggestions, the log button and a closing note. Two buttons pass their work to the
 * desktop object, and a hint appears when the keyboard settings cannot be opened. The page keeps
 * pointers to the widgets that its accessors expose; Qt's parent ownership deletes them.
 */
#include "Murmurelle/Windows/AboutTab.h"

#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurellePlatform/DesktopSettings.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef MURMURELLE_VERSION
// Lets the file compile when the build defines no version.
#define MURMURELLE_VERSION ""
#endif

namespace murmurelle {
namespace {

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The label is made without a parent; it gets one through the layout it is added to. Wrapping lets
// long sentences follow the width of the page.
QLabel* styled(const QString& text, const QFont& font, Ink ink) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    setInk(*label, ink);
    return label;
}

}  // namespace

std::string_view AboutTab::builtVersion() {
    return MURMURELLE_VERSION;
}

std::string AboutTab::version(std::string_view built) {
    // Takes the text as a parameter, so both outcomes can be had in one build: "1.2" comes back
    // unchanged, and empty text gives "dev".
    return built.empty() ? "dev" : std::string(built);
}

// The desktop object is held by reference and must outlive the tab; the path is the tab's own.
AboutTab::AboutTab(DesktopSettings& desktop, std::filesystem::path logFile, QWidget* parent)
    : QWidget(parent), desktop_(desktop), logFile_(std::move(logFile)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    // This layout has no parent while it is being filled. Adding it to the outer stack below hands
    // its labels to the tab.
    auto* identity = new QVBoxLayout;
    identity->setSpacing(5);
    identity->addWidget(styled(QStringLiteral("Murmurelle"), Brand::serif(32, QFont::DemiBold), Ink::primary));
    QFont title3;
    title3.setPointSizeF(13);
    identity->addWidget(styled(QStringLiteral("Le mot juste, murmuré à voix basse."), title3, Ink::secondary));
    identity->addWidget(styled(QStringLiteral("Tout reste sur votre ordinateur — rien ne passe en coulisses."),
                               calloutFont(), Ink::tertiary));
    identity->addSpacing(3);
    versionLabel_ =
        styled(QStringLiteral("version ") + QString::fromStdString(version()), monospacedFont(8.5), Ink::tertiary);
    identity->addWidget(versionLabel_);
    stack->addLayout(identity);
    stack->addWidget(divider());

    auto* doubled = new QVBoxLayout;
    doubled->setSpacing(6);
    doubled->addWidget(styled(QStringLiteral("Le murmure apparaît en double ?"), headlineFont(), Ink::primary));
    doubled->addWidget(calloutLabel(
        QStringLiteral("Une méthode de saisie ou l'application elle-même glisse parfois ses propres suggestions "
                       "par-dessus celles de Murmurelle. "
                       "Désactivez-les pour n'en garder qu'une voix."),
        Ink::secondary));
    doubled->addSpacing(2);
    keyboardButton_ = new QPushButton(QStringLiteral("Ouvrir les réglages Clavier"));
    // The left alignment keeps the button at its own width instead of stretching it across the
    // page.
    doubled->addWidget(keyboardButton_, 0, Qt::AlignLeft);
    settingsHint_ = calloutLabel(noKeyboardPageHint(), Ink::secondary);
    // Hidden until a click on the button above fails; the handler below decides from then on.
    settingsHint_->hide();
    doubled->addWidget(settingsHint_);
    stack->addLayout(doubled);
    stack->addWidget(divider());

    logButton_ = new QPushButton(QStringLiteral("Ouvrir le journal"));
    stack->addWidget(logButton_, 0, Qt::AlignLeft);
    // Takes up the spare height, which pushes the closing note to the bottom.
    stack->addStretch(1);
    stack->addWidget(calloutLabel(QStringLiteral("Aucune connexion, hormis le premier téléchargement de la voix. "
                                                 "Aucun de vos mots n'est écrit dans les journaux."),
                                  Ink::tertiary));

    // The hint follows the result of each click: shown when openPane returns false, hidden again
    // when a later click succeeds. With `this` as the context, the connection ends with the tab.
    QObject::connect(keyboardButton_, &QPushButton::clicked, this,
                     [this] { settingsHint_->setVisible(!desktop_.openPane(SettingsPane::keyboard)); });
    // Neither checked nor created: what the file manager shows for a missing log is its own affair.
    QObject::connect(logButton_, &QPushButton::clicked, this, [this] { desktop_.revealFile(logFile_); });
}

}  // namespace murmurelle
