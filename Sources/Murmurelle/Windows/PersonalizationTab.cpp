/*
 * Builds the tab that switches personal learning on and off, sets its strength, shows how much the
 * history holds and offers to view or erase it. The preferences store is the shared state:
 * controls write to it and its observers redraw the strength, read the figures again or ask for
 * consent. The figures come back through the main executor, the count first and then the size.
 * Both dialogs open without blocking, so their outcome arrives in the connected handlers.
 */
#include "Murmurelle/Windows/PersonalizationTab.h"

#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/GroupedForm.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace murmurelle::windows {

namespace {

// The slider moves in thousandths of its range, which reads as continuous.
constexpr int sliderSteps = 1000;
// The strength at the right end of the slider, so one step is 2.0 / 1000 = 0.002.
constexpr double maxStrength = 2.0;

// Strengths outside 0 to 2 land on the nearest end: 0.5 gives 250, 3.0 gives 1000. Rounding
// instead of truncating brings a strength that the slider itself wrote back to the same position,
// even when the division leaves it a hair below the whole number.
int sliderPosition(double strength) {
    return static_cast<int>(std::lround(std::clamp(strength, 0.0, maxStrength) / maxStrength * sliderSteps));
}

}  // namespace

// Both callbacks must be set, since the buttons call them without a test and an empty
// std::function throws.
PersonalizationTab::PersonalizationTab(PreferencesStore& store, std::function<void()> onOpenViewer,
                                       std::function<void()> onClearAll, Executor& mainExecutor, QWidget* parent)
    : QWidget(parent),
      store_(store),
      onOpenViewer_(std::move(onOpenViewer)),
      onClearAll_(std::move(onClearAll)),
      mainExecutor_(mainExecutor) {
    auto* form = new GroupedForm;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    auto& learning = form->addSection(QStringLiteral("Apprendre de vous"));
    learn_ = new QCheckBox(QStringLiteral("Apprendre votre plume"));
    bindings_.checkBox(*learn_, store_.personalizationEnabled);
    learning.add(learn_);
    learning.add(explanation(QStringLiteral("Gardé sous clé sur votre ordinateur. Rien ne part en ligne.")));
    withoutAccepted_ = new QCheckBox(QStringLiteral("Retenir aussi ce que vous écrivez sans accepter"));
    bindings_.checkBox(*withoutAccepted_, store_.storeWithoutAccepted);
    bindings_.enabledWhile(*withoutAccepted_, store_.personalizationEnabled);
    learning.add(withoutAccepted_);
    learning.add(explanation(QStringLiteral(
        "Murmurelle apprend alors de tout ce que vous tapez, pas seulement des suggestions retenues — un meilleur "
        "reflet de votre style. À éviter si vous écrivez des choses sensibles.")));

    auto& influence = form->addSection(QStringLiteral("Son influence"));
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(QStringLiteral("Influence")));
    sliderRow->addWidget(explanation(QStringLiteral("Off")));
    strength_ = new QSlider(Qt::Horizontal);
    strength_->setRange(0, sliderSteps);
    sliderRow->addWidget(strength_, 1);
    sliderRow->addWidget(explanation(QStringLiteral("Max")));
    influence.add(sliderRow);
    strengthText_ = new QLabel;
    influence.add(strengthText_);
    influence.setFooter(explanation(QStringLiteral(
        "À zéro, Murmurelle observe sans rien changer. Au maximum, vos tournures familières reviennent fortement.")));
    bindings_.enabledWhile(*strength_, store_.personalizationEnabled);
    // The slider writes only to the store; the observer below then redraws the text. Position 250
    // stores 2.0 * 250 / 1000 = 0.5. The product is a double before the division, so no fraction
    // is lost.
    connect(strength_, &QSlider::valueChanged, this,
            [this](int position) { store_.personalizationStrength.set(maxStrength * position / sliderSteps); });
    bindings_.keep(store_.personalizationStrength.observe([this](double strength) { redrawStrength(strength); }));
    // Draws the stored strength once at construction, without waiting for a change.
    redrawStrength(store_.personalizationStrength.get());

    auto& data = form->addSection(QStringLiteral("Mes données"));
    const QFont mono = monospaced(QApplication::font());
    // Zeros stand in until the first refresh() is answered.
    entryCountText_ = plainText(QStringLiteral("0"), mono);
    sizeText_ = plainText(formatBytes(0), mono);
    data.add(spreadRow(new QLabel(QStringLiteral("Phrases retenues")), entryCountText_));
    data.add(spreadRow(new QLabel(QStringLiteral("Place occupée")), sizeText_));
    view_ = new QPushButton(QStringLiteral("Consulter…"));
    clear_ = new QPushButton(QStringLiteral("Tout supprimer…"));
    markDestructive(*clear_);
    data.add(spreadRow(view_, clear_));
    connect(view_, &QPushButton::clicked, this, [this] { onOpenViewer_(); });
    connect(clear_, &QPushButton::clicked, this, [this] { openClearConfirmation(); });

    // A change of the switch, not its first showing: the consent is asked the first time it goes on, and
    // the figures are read again at every change.
    bindings_.keep(store_.personalizationEnabled.observe([this](bool on) {
        // A hidden tab reads nothing here; showEvent() reads the figures when it is next shown.
        if (!isVisible()) return;
        refresh();
        if (on && !store_.personalizationOnboardingShown.get()) openConsent();
    }));
}

QString PersonalizationTab::formatBytes(long long bytes) {
    if (bytes > 1023) return QString::asprintf("%.1f Ko", static_cast<double>(bytes) / 1024.0);
    return QString::number(bytes) + QStringLiteral(" o");
}

void PersonalizationTab::redrawStrength(double strength) {
    {
        // Without the blocker, setValue() would emit valueChanged and write the rounded position
        // back over the stored strength: 0.3333 sits at position 167, which would be stored as
        // 0.334.
        const QSignalBlocker blocker(strength_);
        strength_->setValue(sliderPosition(strength));
    }
    // Shows the strength as stored, not the slider's clamped and rounded position.
    strengthText_->setText(QString::asprintf("Valeur : %.2f", strength));
}

void PersonalizationTab::refresh() {
    // The size is asked for only once the count has arrived, so for a moment a new count can stand
    // beside the previous size. Each callback has its own lifetime watch, because the tab may go
    // away during either wait.
    store_.history().count(mainExecutor_, guarded(lifetime_.watch(), [this](int count) {
                               entryCount_ = count;
                               entryCountText_->setText(QString::number(count));
                               store_.history().sizeBytes(mainExecutor_,
                                                          guarded(lifetime_.watch(), [this](std::int64_t bytes) {
                                                              sizeBytes_ = bytes;
                                                              sizeText_->setText(formatBytes(bytes));
                                                          }));
                           }));
}

void PersonalizationTab::openConsent() {
    // One alert at a time: switching off and on again while it is open must not stack a second
    // one.
    if (consent_) return;
    auto* alert = new QMessageBox(this);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(QStringLiteral("Apprendre votre plume ?"));
    alert->setText(QStringLiteral("Apprendre votre plume ?"));
    alert->setInformativeText(QStringLiteral(
        "Murmurelle retiendra les phrases que vous acceptez, pour mieux vous murmurer la suite. Tout est gardé sous "
        "clé sur votre ordinateur, jamais envoyé en ligne. Vous pouvez tout consulter ou tout effacer ici, à tout "
        "moment."));
    auto* cancel = alert->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    auto* learn = alert->addButton(QStringLiteral("Apprendre"), QMessageBox::AcceptRole);
    alert->setDefaultButton(learn);
    alert->setEscapeButton(cancel);
    // Only "Apprendre" records the consent. "Annuler" turns the switch off again and leaves the
    // consent unrecorded, so the next switch-on asks once more.
    connect(alert, &QMessageBox::buttonClicked, this, [this, learn](QAbstractButton* button) {
        if (button == learn)
            store_.personalizationOnboardingShown.set(true);
        else
            store_.personalizationEnabled.set(false);
    });
    connect(alert, &QDialog::finished, this, [this, alert] {
        // deleteLater() destroys the alert only when control returns to the event loop. Until then
        // the QPointer would still point to it and openConsent() would refuse to open, hence the
        // reset by hand.
        consent_ = nullptr;
        alert->deleteLater();
    });
    consent_ = alert;
    // open() returns at once, unlike exec(), so the store's observer that led here is not held up
    // by the dialog.
    alert->open();
}

void PersonalizationTab::openClearConfirmation() {
    if (clearConfirm_) return;
    auto* confirm = new QMessageBox(this);
    confirm->setWindowModality(Qt::WindowModal);
    confirm->setIcon(QMessageBox::Warning);
    confirm->setWindowTitle(QStringLiteral("Effacer tout ce que Murmurelle a retenu ?"));
    confirm->setText(QStringLiteral("Effacer tout ce que Murmurelle a retenu ?"));
    confirm->setInformativeText(QStringLiteral("Tout ce que Murmurelle a retenu disparaît pour de bon. Sans retour."));
    auto* erase = confirm->addButton(QStringLiteral("Tout effacer"), QMessageBox::DestructiveRole);
    auto* cancel = confirm->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    // Enter falls on "Annuler", so a stray key press does not erase the history.
    confirm->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    confirm->setEscapeButton(cancel);
    connect(confirm, &QMessageBox::buttonClicked, this, [this, erase](QAbstractButton* button) {
        if (button != erase) return;
        onClearAll_();
        // Queued behind the clear on the history's queue, so the figures are those of the emptied history.
        refresh();
    });
    // Same reset as for the consent alert, so that the confirmation can be opened again straight
    // away.
    connect(confirm, &QDialog::finished, this, [this, confirm] {
        clearConfirm_ = nullptr;
        confirm->deleteLater();
    });
    clearConfirm_ = confirm;
    confirm->open();
}

// Reads the figures at each showing, as the history may have grown while the tab was hidden.
void PersonalizationTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

}  // namespace murmurelle::windows
