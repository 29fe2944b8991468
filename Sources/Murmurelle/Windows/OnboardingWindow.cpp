/*
 * Shows which permissions and model files the program needs and holds the finish button back until
 * the required ones are there. The constructor builds the rows and lays them out in a scroll area
 * above a fixed footer, with their statuses still blank. show() refreshes them before the window
 * appears and starts a chain of timed refreshes, which close() cancels. refresh() brings the rows
 * up to date, derives the finish button from them and reports the arrival of the required model.
 */
#include "Murmurelle/Windows/OnboardingWindow.h"

#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/Permissions.h"
#include "MurmurellePlatform/WindowCapture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <filesystem>

namespace murmurelle {
namespace {

QLabel* sectionHeader(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(sizedInPixels(Brand::serifItalic(13), 13));
    setInk(*label, Ink::secondary);
    return label;
}

}  // namespace

// The rows are created without a parent; adding them to the layout puts them under the scroll area
// and so under window_, which deletes them. The row pointers kept here own nothing. The two model
// rows exist only when their model is given, so code that uses them tests the pointer first.
OnboardingWindow::OnboardingWindow(DesktopAccess desktop, Executor& mainExecutor, ModelDownloadManager& modelDownloads,
                                   std::optional<DownloadableModel> ghost, std::function<bool()> ghostReady,
                                   std::optional<DownloadableModel> translation, std::function<void()> onGhostInstalled)
    : desktop_(desktop), mainExecutor_(mainExecutor), onGhostInstalled_(std::move(onGhostInstalled)) {
    // CustomizeWindowHint switches off the default title bar hints, which leaves the title and the
    // close button named here and no minimise or maximise.
    window_ = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setWindowTitle(QStringLiteral("Bienvenue dans Murmurelle"));
    window_->setFixedSize(540, 600);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    auto& settings = desktop_.settings;
    // This row and the next have an empty action title, so they offer only the button to the
    // desktop's settings.
    axRow_ = new PermissionRow(
        {QStringLiteral("Accessibilité"),
         QStringLiteral("Lit le champ de saisie où vous êtes, et y écrit la suggestion que vous acceptez."),
         SettingsPane::accessibility,
         false,
         {},
         {},
         [this] { return desktop_.accessibility.isProcessTrusted(); }},
        settings);
    imRow_ =
        new PermissionRow({QStringLiteral("Surveillance des entrées"),
                           QStringLiteral("Capte Tab et Esc, et seulement eux, quand une suggestion est à l'écran."),
                           SettingsPane::inputMonitoring,
                           false,
                           {},
                           {},
                           // Not yet decided counts as not granted.
                           [this] { return desktop_.permissions.inputMonitoring() == PermissionState::granted; }},
                          settings);
    // The one permission here with a request button. The click posts the request to the main
    // executor instead of running it inside the click handler, and the guard ties the posted task
    // to lifetime_, because it uses this object when its turn comes.
    screenRow_ = new PermissionRow(
        {QStringLiteral("Enregistrement de l'écran"),
         QStringLiteral("Optionnel — laissez Murmurelle lire ce qui est à l'écran (OCR) pour des suggestions plus "
                        "justes. Reste éteint tant que vous ne l'accordez pas."),
         SettingsPane::screenRecording, true, QStringLiteral("Autoriser"),
         [this] {
             // The outcome shows at the next refresh.
             mainExecutor_.post(guarded(lifetime_.watch(), [this] { desktop_.capture.requestAccess(); }));
         },
         [this] { return desktop_.permissions.screenRecording(); }},
        settings);

    // Without a required model there is no row, and refresh() then counts the model as ready, so
    // the permissions alone decide.
    if (ghost) {
        ghostRow_ = new ModelRow(QStringLiteral("Modèle du murmure"),
                                 QStringLiteral("Requis — le moteur local qui murmure vos suggestions. ~%1 Mo, une "
                                                "minute environ. 100 % sur cet ordinateur, rien ne sort. Sous "
                                                "64 Ko/s en moyenne après dix minutes, le téléchargement s'arrête.")
                                     .arg(ghost->approxSizeMB),
                                 *ghost, modelDownloads, false, std::move(ghostReady));
    }
    if (translation) {
        // Worked out once and captured by value: the lambda outlives the constructor and its
        // translation parameter.
        const auto file = modelDownloads.modelsDir() / translation->filename;
        translationRow_ = new ModelRow(QStringLiteral("Modèle de traduction"),
                                       QStringLiteral("Optionnel — pour la traduction et la relecture par ton. "
                                                      "Téléchargé tout seul au premier usage si vous passez."),
                                       *translation, modelDownloads, true, [file] {
                                           // With an error_code, exists() answers false on a file
                                           // system error instead of throwing, and the row goes on
                                           // to the manager's status.
                                           std::error_code error;
                                           return std::filesystem::exists(file, error);
                                       });
    }

    auto* heading = new QLabel(QStringLiteral("Quelques réglages, puis on s'efface"));
    // The sizes are the window's own, as its 540 × 600 are: in pixels.
    heading->setFont(sizedInPixels(Brand::serif(21, QFont::DemiBold), 21));
    auto* intro =
        new QLabel(QStringLiteral("Murmurelle vit dans votre zone de notification et murmure le mot juste là où "
                                  "vous écrivez. Voici ce qu'il lui faut pour entrer en scène."));
    intro->setFont(sizedInPixels(Brand::serifItalic(12.5), 12.5));
    intro->setWordWrap(true);
    setInk(*intro, Ink::secondary);

    finishButton_ = new QPushButton(QStringLiteral("Commencer à écrire"));
    finishButton_->setFont(sizedInPixels(Brand::serif(13, QFont::DemiBold), 13));
    QObject::connect(finishButton_, &QPushButton::clicked, window_.get(), [this] { close(); });
    // Return takes the same path as the mouse by going through click(), so anything tied to the
    // button also holds for the key.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), window_.get());
    QObject::connect(returnKey, &QShortcut::activated, window_.get(), [this] {
        if (finishButton_->isEnabled()) finishButton_->click();
    });

    stack->addWidget(heading);
    stack->addWidget(intro);
    // Started from the menu, nobody reads the terminal: why the user's programs stay out of reach is said here.
    if (!desktop_.fallback.empty()) {
        fallbackNote_ = new QLabel(
            QStringLiteral("Murmurelle n'a pas pu se brancher sur votre bureau X11 : %1. Il tourne sur un bureau "
                           "simulé, sans lien avec vos applications ; les permissions ci-dessous sont les siennes.")
                .arg(QString::fromStdString(desktop_.fallback)));
        fallbackNote_->setFont(sizedInPixels(Brand::serif(12.5, QFont::DemiBold), 12.5));
        fallbackNote_->setWordWrap(true);
        QPalette palette = fallbackNote_->palette();
        palette.setColor(QPalette::WindowText, Brand::inkRed());
        fallbackNote_->setPalette(palette);
        stack->addWidget(fallbackNote_);
    }
    stack->addWidget(sectionHeader(QStringLiteral("Les permissions")));
    stack->addWidget(axRow_);
    stack->addWidget(imRow_);
    stack->addWidget(screenRow_);
    stack->addWidget(sectionHeader(QStringLiteral("Les modèles, sur votre ordinateur")));
    if (ghostRow_) stack->addWidget(ghostRow_);
    if (translationRow_) stack->addWidget(translationRow_);
    // Takes up the spare height when the rows are few, so that they stay together at the top.
    stack->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // Makes the content follow the width of the view, so the wrapped texts break at the edge.
    // Without it the content would keep its own width, and with the horizontal bar off the
    // overflow would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The way out stays in sight under the rows, however far they scroll.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 10, 24, 18);
    footer->addWidget(finishButton_);
    footer->addStretch(1);
    auto* frame = new QVBoxLayout(window_.get());
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    // The stretch gives all the spare height to the scroll area, so the rule and the footer keep
    // their natural height at the bottom.
    frame->addWidget(scroll, 1);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    frame->addWidget(rule);
    frame->addLayout(footer);
    centreOnScreen(*window_);
    // Nothing has been checked yet, so the button starts disabled; the first refresh() sets its
    // real state.
    updateFinishButton(false);
}

OnboardingWindow::~OnboardingWindow() = default;

// The refresh comes first because the rows have blank statuses and an untitled model button until
// then. Raising and activating matter when the window is already open behind others.
void OnboardingWindow::show() {
    refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();
    scheduleTick();
}

// Each tick refreshes and then asks for the next one, so a permission granted in the desktop's
// settings shows here without any action in this window. refreshTimer_ holds the pending tick,
// which is what close() cancels.
void OnboardingWindow::scheduleTick() {
    refreshTimer_ = schedule(mainExecutor_, refreshInterval, [this] {
        refresh();
        scheduleTick();
    });
}

// The window is hidden, not destroyed: its rows and the last known model state remain, and show()
// can bring it back.
void OnboardingWindow::close() {
    refreshTimer_.cancel();
    window_->hide();
}

// The rows must be refreshed before anything below, since granted() and ready() only repeat what
// their last refresh found.
void OnboardingWindow::refresh() {
    axRow_->refresh();
    imRow_->refresh();
    screenRow_->refresh();
    if (ghostRow_) ghostRow_->refresh();
    if (translationRow_) translationRow_->refresh();

    const bool ready = ghostRow_ ? ghostRow_->ready() : true;
    // Reports the change from not ready to ready, not the state itself: readings of false, false,
    // true, true call it once, at the third. A model that is there from the first refresh on is
    // not reported as newly installed.
    if (lastGhostReady_ == false && ready && onGhostInstalled_) onGhostInstalled_();
    lastGhostReady_ = ready;
    // Screen Recording and the translation model are optional: they never hold the finish back.
    updateFinishButton(axRow_->granted() && imRow_->granted() && ready);
}

// Runs at each refresh, so both branches must set the whole look whatever the previous one was. A
// style sheet takes precedence over the palette, which is why the disabled branch clears it before
// it sets the faded title colour.
void OnboardingWindow::updateFinishButton(bool enabled) {
    finishButton_->setEnabled(enabled);
    const QColor ink = Brand::inkRed();
    if (enabled) {
        finishButton_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                                    " border-radius: 6px; padding: 6px 16px; }")
                                         .arg(ink.name()));
    } else {
        // The desktop's own button, drawn from the palette of the moment, with the title faded.
        finishButton_->setStyleSheet(QString());
        QPalette palette = finishButton_->palette();
        // Only the disabled colour is changed, and it is taken from the window's palette, so a
        // switch between light and dark is followed at the next refresh.
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, inkColor(window_->palette(), Ink::tertiary));
        finishButton_->setPalette(palette);
    }
}

}  // namespace murmurelle
