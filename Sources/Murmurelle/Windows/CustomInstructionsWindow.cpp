#include "Murmurelle/Windows/CustomInstructionsWindow.h"

#include "Murmurelle/Orchestration/CustomInstructions.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace murmurelle {

namespace {

QLabel* wrappedLabel(const QString& text, int pointSize, double alpha) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setMaximumWidth(500);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    // Secondary and tertiary text: the window's text colour, faded.
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(alpha);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

CustomInstructionsWindow::CustomInstructionsWindow(UserDefaults& defaults) : defaults_(defaults) {}

CustomInstructionsWindow::~CustomInstructionsWindow() = default;

void CustomInstructionsWindow::show() {
    if (!window_) build();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CustomInstructionsWindow::build() {
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                     Qt::WindowMaximizeButtonHint);
    window_->setWindowTitle(QStringLiteral("Instructions personnalisées"));
    window_->resize(560, 380);

    auto* stack = new QVBoxLayout(window_.get());
    stack->setSpacing(12);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    stack->addWidget(wrappedLabel(
        QStringLiteral("Cette consigne est ajoutée en tête de chaque prompt envoyé au modèle."), 12, 0.6));

    textView_ = new QPlainTextEdit;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    textView_->setFont(mono);
    textView_->setPlainText(QString::fromStdString(CustomInstructions::current(defaults_)));
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->document()->setDocumentMargin(6);
    textView_->setMinimumSize(500, 220);
    textView_->setFrameShape(QFrame::StyledPanel);
    stack->addWidget(textView_, 1);

    auto* example = wrappedLabel(QStringLiteral("Exemple :\n"
                                                "Je m'appelle Ildaric, j'écris principalement en français.\n"
                                                "Style : pro, chaleureux, direct, pas de formules creuses.\n"
                                                "Domaine : design produit + dev macOS."),
                                 11, 0.4);
    stack->addWidget(example);
    stack->addSpacing(8 - stack->spacing());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* save = new QPushButton(QStringLiteral("Enregistrer"));
    save->setDefault(true);
    save->setShortcut(QKeySequence(Qt::Key_Return));
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(save, 0, Qt::AlignVCenter);
    buttons->addStretch();
    stack->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, window_.get(), [this] { cancelClicked(); });
    QObject::connect(save, &QPushButton::clicked, window_.get(), [this] { saveClicked(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

void CustomInstructionsWindow::saveClicked() {
    const std::string text = textView_ ? textView_->toPlainText().toStdString() : std::string();
    CustomInstructions::save(defaults_, text);
    if (window_) window_->close();
}

void CustomInstructionsWindow::cancelClicked() {
    if (window_) window_->close();
}

}  // namespace murmurelle
