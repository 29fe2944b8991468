/*
 * Provides the two kinds of onboarding row, each with a title, a status at its right, a
 * description and buttons. The rows watch nothing by themselves: refresh() reads the state, and
 * the owner has to call it once to fill the blank status and again to follow changes. granted()
 * and ready() answer with what the last refresh found. PermissionRow asks a callback; ModelRow
 * asks an optional callback first and the download manager second.
 */
#include "Murmurelle/Windows/OnboardingRows.h"

#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Windows/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace murmurelle {
namespace {

// The title line: the title at the left, the status at the right edge.
QHBoxLayout* headerRow(const QString& title, QLabel*& status) {
    auto* header = new QHBoxLayout;
    auto* titleLabel = new QLabel(title);
    QFont bold = sizedInPixels({}, 13);
    bold.setBold(true);
    titleLabel->setFont(bold);
    // Handed back through the reference so that the row can write to it later; it stays blank
    // until the first refresh().
    status = new QLabel;
    status->setFont(sizedInPixels({}, 13));
    header->addWidget(titleLabel, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(status, 0, Qt::AlignBaseline);
    return header;
}

QLabel* descriptionLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(sizedInPixels({}, 11));
    label->setWordWrap(true);
    setInk(*label, Ink::secondary);
    return label;
}

// Plain digits with no group separator, whatever the locale: 1500 reads "1500".
QString sizeText(const DownloadableModel& model) {
    return QString::number(model.approxSizeMB);
}

}  // namespace

void showStatus(QLabel& label, const QString& text, Ink ink) {
    label.setText(text);
    setInk(label, ink);
}

// The accent of the appearance of the moment; the next refresh draws it again after a switch.
void showAlert(QLabel& label, const QString& text) {
    label.setText(text);
    // The parent's palette is preferred for telling the appearance, because the label's own may
    // already carry a colour set by an earlier status.
    setFixedTextColor(label, Brand::cue(label.parentWidget() ? label.parentWidget()->palette() : label.palette()));
}

PermissionRow::PermissionRow(Spec spec, DesktopSettings& settings, QWidget* parent)
    : QWidget(parent), optional_(spec.optional), isGranted_(std::move(spec.isGranted)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addLayout(headerRow(spec.title, statusLabel_));
    stack->addWidget(descriptionLabel(spec.description));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Both are needed: without a title or without an action no button is made and actionButton_
    // stays null, so callers of actionButton() must expect null.
    if (!spec.actionTitle.isEmpty() && spec.action) {
        actionButton_ = new QPushButton(spec.actionTitle);
        QObject::connect(actionButton_, &QPushButton::clicked, this, [action = std::move(spec.action)] { action(); });
        buttons->addWidget(actionButton_);
    }
    settingsButton_ = new QPushButton(QStringLiteral("Ouvrir Réglages"));
    // The row keeps a reference to settings, which must outlive it. The hint appears when
    // openPane() answers false and goes away again at a later click that succeeds. It is created
    // further down, which is fine since the lambda reads the member only at the click.
    QObject::connect(settingsButton_, &QPushButton::clicked, this,
                     [this, &settings, pane = spec.pane] { settingsHint_->setVisible(!settings.openPane(pane)); });
    buttons->addWidget(settingsButton_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    settingsHint_ = descriptionLabel(noSettingsPageHint());
    settingsHint_->hide();
    stack->addWidget(settingsHint_);
}

// A missing isGranted_ counts as not granted. The grant is tested before optional_, so an optional
// permission reads "optionnel" only as long as it is not granted.
void PermissionRow::refresh() {
    granted_ = isGranted_ && isGranted_();
    if (granted_)
        showStatus(*statusLabel_, QStringLiteral("✓ accordée"), Ink::secondary);
    else if (optional_)
        showStatus(*statusLabel_, QStringLiteral("optionnel"), Ink::tertiary);
    else
        showAlert(*statusLabel_, QStringLiteral("à accorder"));
}

// The action button has no title yet: refresh() decides between download and retry, and hides it
// when neither fits.
ModelRow::ModelRow(QString title, QString description, DownloadableModel model, ModelDownloadManager& manager,
                   bool optional, std::function<bool()> isReadyExternally, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      manager_(manager),
      optional_(optional),
      isReadyExternally_(std::move(isReadyExternally)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addLayout(headerRow(title, statusLabel_));
    stack->addWidget(descriptionLabel(description));

    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(140);
    progress_->setMaximumHeight(10);
    progress_->hide();
    actionButton_ = new QPushButton;
    QObject::connect(actionButton_, &QPushButton::clicked, this, [this] {
        // The manager starts nothing when the file is there or on its way.
        manager_.download(model_);
        // Shows the outcome of the click at once instead of at the owner's next refresh.
        refresh();
    });
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(actionButton_);
    actions->addWidget(progress_);
    actions->addStretch(1);
    stack->addLayout(actions);
    failureNote_ = descriptionLabel(
        QStringLiteral("Le téléchargement allait à moins de 64 Ko/s en moyenne au bout de dix minutes : il "
                       "s'est arrêté. Réessayez sur une connexion plus rapide."));
    failureNote_->hide();
    stack->addWidget(failureNote_);
}

// Shared by both ways of finding the model. This is not a final state: a later refresh() that
// finds the file absent or failed sets ready_ back and shows the button again.
void ModelRow::setReady() {
    ready_ = true;
    failureNote_->hide();
    progress_->hide();
    actionButton_->hide();
    showStatus(*statusLabel_, QStringLiteral("✓ installé"), Ink::secondary);
}

void ModelRow::refresh() {
    // The outside check comes first and settles the matter: when it answers true, the manager's
    // status is not read, so a failed or running download does not show.
    if (isReadyExternally_ && isReadyExternally_()) return setReady();
    const auto status = manager_.status(model_);
    using Kind = ModelDownloadManager::Status::Kind;
    if (status.kind == Kind::ready) return setReady();
    ready_ = false;
    // Set ahead of the switch so that the note also disappears when a retry moves the row from
    // failed to downloading.
    failureNote_->setVisible(status.kind == Kind::failed && status.tooSlow);
    switch (status.kind) {
        case Kind::absent:
            progress_->hide();
            actionButton_->setText(QStringLiteral("Télécharger (%1 Mo)").arg(sizeText(model_)));
            actionButton_->show();
            if (optional_)
                showStatus(*statusLabel_, QStringLiteral("optionnel"), Ink::tertiary);
            else
                showAlert(*statusLabel_, QStringLiteral("à télécharger"));
            break;
        case Kind::failed:
            progress_->hide();
            actionButton_->setText(QStringLiteral("Réessayer"));
            actionButton_->show();
            showAlert(*statusLabel_, status.tooSlow ? QStringLiteral("échec : trop lent") : QStringLiteral("échec"));
            break;
        case Kind::downloading: {
            // The clamp keeps the value inside the bar's range of 0 to 1000. Both figures are then
            // truncated: 0.4567 gives 456 on the bar and "45 %", while 1.02 becomes 1 and gives
            // 1000 and "100 %".
            const double fraction = std::clamp(status.progress, 0.0, 1.0);
            progress_->setValue(static_cast<int>(fraction * 1000));
            progress_->show();
            actionButton_->hide();
            const int percent = static_cast<int>(std::trunc(fraction * 100));
            showStatus(*statusLabel_, QString::number(percent) + QStringLiteral(" %"), Ink::secondary);
            break;
        }
        // Not reached: this kind has already returned through setReady() above.
        case Kind::ready: break;
    }
}

}  // namespace murmurelle
