/*
 * Draws one model's download state by building four widgets side by side and showing the one that
 * matches the status. The constructor wires both buttons to the same download() call, subscribes
 * to the manager and then draws once. Later status changes go through redraw(), which ignores the
 * map handed to the observer and asks the manager about its own model.
 */
#include "Murmurelle/Windows/ModelDownloadBadge.h"

#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/GroupedForm.h"
#include "Murmurelle/Windows/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace murmurelle::windows {

namespace {

// The layout makes the new widget the parent of the items; the widget itself has no parent until
// the caller lays it out.
QWidget* row(std::initializer_list<QWidget*> items, int spacing) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* item : items) layout->addWidget(item, 0, Qt::AlignVCenter);
    return widget;
}

QPushButton* smallButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFont(captionFont());
    return button;
}

}  // namespace

QString ModelDownloadBadge::percentText(double progress) {
    // Truncated, not rounded, so that "100 %" waits until progress reaches 1: 0.996 gives 99.6 and
    // reads "99 %".
    const auto n = static_cast<long>(std::trunc(progress * 100));
    return QString::number(n) + QStringLiteral(" %");
}

ModelDownloadBadge::ModelDownloadBadge(ModelDownloadManager& manager, DownloadableModel model, QWidget* parent)
    : QWidget(parent), manager_(manager), model_(std::move(model)) {
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(90);
    percent_ = new QLabel;
    QFont digits = captionFont();
    digits.setStyleHint(QFont::Monospace);
    percent_->setFont(monospaced(digits));
    downloading_ = row({progress_, percent_}, 6);

    download_ = smallButton(QStringLiteral("Télécharger (%1 Mo)").arg(model_.approxSizeMB));

    auto* check = new QLabel;
    check->setPixmap(symbolPixmap(Symbol::checkmarkCircle, successGreen()));
    installedText_ = new QLabel(QStringLiteral("Installé"));
    installedText_->setFont(calloutFont());
    setTextColor(*installedText_, successGreen());
    installed_ = row({check, installedText_}, 4);

    failed_ = new QLabel(QStringLiteral("échec"));
    failed_->setFont(captionFont());
    retry_ = smallButton(QStringLiteral("Réessayer"));
    failedRow_ = row({failed_, retry_}, 6);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The cast gives the braced list a single element type, without which the loop does not
    // compile. Hidden widgets take no room in the layout, so the badge keeps only the width of the
    // state on show.
    for (auto* state : {downloading_, static_cast<QWidget*>(download_), installed_, failedRow_})
        layout->addWidget(state);

    connect(download_, &QPushButton::clicked, this, [this] { manager_.download(model_); });
    connect(retry_, &QPushButton::clicked, this, [this] { manager_.download(model_); });
    subscription_ = manager_.observe([this](const ModelDownloadManager::StatusMap&) { redraw(); });
    redraw();
}

void ModelDownloadBadge::redraw() {
    using Kind = ModelDownloadManager::Status::Kind;
    const auto status = manager_.status(model_);
    downloading_->setVisible(status.kind == Kind::downloading);
    download_->setVisible(status.kind == Kind::absent);
    installed_->setVisible(status.kind == Kind::ready);
    failedRow_->setVisible(status.kind == Kind::failed);
    if (status.kind == Kind::downloading) {
        // The bar counts in thousandths and rounds, while the text truncates to whole percents:
        // 0.4567 puts the bar at 457 and reads "45 %".
        progress_->setValue(static_cast<int>(std::lround(status.progress * 1000)));
        percent_->setText(percentText(status.progress));
    }
    setTextColor(*failed_, sangDeBoeuf(isDark(palette())));
}

void ModelDownloadBadge::changeEvent(QEvent* event) {
    // The failure text carries a colour picked for light or dark, so a palette switch has to pick
    // it again without waiting for a status change.
    if (event->type() == QEvent::PaletteChange) setTextColor(*failed_, sangDeBoeuf(isDark(palette())));
    QWidget::changeEvent(event);
}

}  // namespace murmurelle::windows
