/*
 * Builds a small window around a plain-text editor and writes the edited text back to the settings
 * on request. The first show() calls build(), which reads the stored text once to fill the editor;
 * later calls only bring the same window forward. The two buttons lead to saveClicked() and
 * cancelClicked(), which differ only in whether the text is stored before the window closes.
 * Window and editor are shared state, and all entry points check that they run on one thread.
 */
#include "Murmurelle/Windows/CustomInstructionsWindow.h"

#include "Murmurelle/Orchestration/CustomInstructions.h"
#include "Murmurelle/Windows/WindowStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

namespace murmurelle {

namespace {

// The sizes are the window's own units, as its 560 × 380 are: in pixels.
QLabel* wrappedLabel(const QString& text, int pixelSize, Ink ink) {
    // The label has no parent yet; the layout it is added to hands it to the window, which then
    // deletes it.
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setMaximumWidth(500);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    setInk(*label, ink);
    return label;
}

// The editor's whole text as typed: toPlainText() would turn a no-break space into a plain one and a
// line separator into a line feed. Only the breaks between the document's paragraphs are its own.
QString typedText(const QPlainTextEdit& editor) {
    // The raw text marks each paragraph boundary with U+2029, so the paragraphs "a" and "b" arrive
    // as a, U+2029, b and leave as "a\nb". A U+2028 from Shift+Return stays in the text.
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

CustomInstructionsWindow::CustomInstructionsWindow(UserDefaults& defaults) : defaults_(defaults) {}

// Defined here because the header only declares QWidget, and destroying the unique_ptr needs the
// complete type.
CustomInstructionsWindow::~CustomInstructionsWindow() = default;

void CustomInstructionsWindow::show() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!window_) build();
    window_->show();
    // Showing a window that is already open would leave it behind others, so it is also raised and
    // given the focus.
    window_->raise();
    window_->activateWindow();
}

void CustomInstructionsWindow::build() {
    // Naming the hints replaces the default set of title bar controls, which is why no minimise
    // button is asked for.
    window_ = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    window_->setWindowTitle(QStringLiteral("Instructions personnalisées"));
    window_->resize(560, 380);

    auto* stack = new QVBoxLayout(window_.get());
    stack->setSpacing(12);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    stack->addWidget(wrappedLabel(
        QStringLiteral("Cette consigne est ajoutée en tête de chaque prompt envoyé au modèle."), 12, Ink::secondary));

    textView_ = new QPlainTextEdit;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    textView_->setFont(mono);
    // The stored text is read only here. A change made to the setting after the first show does
    // not reach the editor.
    textView_->setPlainText(QString::fromStdString(CustomInstructions::current(defaults_)));
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->document()->setDocumentMargin(6);
    textView_->setMinimumSize(500, 220);
    textView_->setFrameShape(QFrame::StyledPanel);
    // The stretch factor of 1 gives the editor the extra height when the window grows.
    stack->addWidget(textView_, 1);

    auto* example = wrappedLabel(QStringLiteral("Exemple :\n"
                                                "Je m'appelle Ildaric, j'écris principalement en français.\n"
                                                "Style : pro, chaleureux, direct, pas de formules creuses.\n"
                                                "Domaine : design produit + dev Linux."),
                                 11, Ink::tertiary);
    // 8 points between the example and the buttons, 12 everywhere else.
    auto* foot = new QVBoxLayout;
    foot->setSpacing(8);
    foot->addWidget(example);
    stack->addLayout(foot);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    // A plain QWidget, unlike a QDialog, does not react to Escape by itself, so the key is bound
    // to the button.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* save = new QPushButton(QStringLiteral("Enregistrer"));
    save->setDefault(true);
    // The default button answers Return from other widgets only inside a QDialog, hence the
    // shortcut. While the editor has the focus it takes Return first, as a line break.
    save->setShortcut(QKeySequence(Qt::Key_Return));
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(save, 0, Qt::AlignVCenter);
    buttons->addStretch();
    foot->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, window_.get(), [this] { cancelClicked(); });
    QObject::connect(save, &QPushButton::clicked, window_.get(), [this] { saveClicked(); });

    centreOnScreen(*window_);
}

void CustomInstructionsWindow::saveClicked() {
    MURMURELLE_CHECK_THREAD(thread_);
    const std::string text = textView_ ? typedText(*textView_).toStdString() : std::string();
    CustomInstructions::save(defaults_, text);
    // Closing comes after the store has been given the text; it only hides the window, so the
    // editor survives for the next show().
    if (window_) window_->close();
}

void CustomInstructionsWindow::cancelClicked() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (window_) window_->close();
}

}  // namespace murmurelle
