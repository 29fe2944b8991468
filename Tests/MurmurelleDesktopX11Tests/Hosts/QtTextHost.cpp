// A Qt window with one text field, for the desktop backend's tests.
// qt-text-host TITLE entry|password|area|plain OUTPUT: writes the field's text to OUTPUT on every change.
// "plain" is an editor that draws and edits its text itself, and whose accessible text can be read but
// not written (no editable-text interface), as some editor components are. "flat" is the same editor
// beside a 40-pixel gutter and under a bar, whose characters' extents have no height and stand off by the gutter, as
// KTextEditor's do; it writes where its caret is drawn, "x y height" on the screen, to OUTPUT.caret.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>

#include <cstring>

namespace {

QString output;

void save(const QString& text) {
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.commit();
}

constexpr int margin = 4;

// The caret always at the end; keys insert, Backspace deletes, Return breaks the line.
class PlainEditor : public QWidget {
public:
    explicit PlainEditor(bool flat = false) : flat_(flat) { setFocusPolicy(Qt::StrongFocus); }
    const QString& text() const { return text_; }
    bool flat() const { return flat_; }

    // Where the character at `offset` is drawn, in the editor: each line on a row of its own.
    QRect drawnAt(int offset) const {
        const QFontMetrics metrics(font());
        const int lineStart = int(text_.lastIndexOf(QLatin1Char('\n'), offset - 1)) + 1;
        const int row = int(text_.left(offset).count(QLatin1Char('\n')));
        const bool ordinary = offset < text_.size() && text_.at(offset) != QLatin1Char('\n');
        return QRect(margin + metrics.horizontalAdvance(text_.mid(lineStart, offset - lineStart)),
                     margin + row * metrics.lineSpacing(), ordinary ? metrics.horizontalAdvance(text_.at(offset)) : 0,
                     metrics.height());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int before = int(text_.size());
        if (event->key() == Qt::Key_Backspace) {
            if (text_.isEmpty()) return;
            const QString removed = text_.right(1);
            text_.chop(1);
            QAccessibleTextRemoveEvent removal(this, int(text_.size()), removed);
            QAccessible::updateAccessibility(&removal);
        } else {
            const QString typed = event->key() == Qt::Key_Return ? QStringLiteral("\n") : event->text();
            if (typed.isEmpty() ||
                (typed.at(0).isNull() || (typed.at(0) < QChar(0x20) && typed != QStringLiteral("\n"))))
                return QWidget::keyPressEvent(event);
            text_ += typed;
            QAccessibleTextInsertEvent insertion(this, before, typed);
            QAccessible::updateAccessibility(&insertion);
        }
        QAccessibleTextCursorEvent moved(this, int(text_.size()));
        QAccessible::updateAccessibility(&moved);
        save(text_);
        if (flat_) saveCaret();
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!flat_) {
            painter.drawText(rect().adjusted(margin, margin, -margin, -margin), Qt::AlignLeft | Qt::AlignTop,
                             text_ + QStringLiteral("|"));
            return;
        }
        const QFontMetrics metrics(font());
        const QStringList lines = text_.split(QLatin1Char('\n'));
        for (int row = 0; row < lines.size(); ++row)
            painter.drawText(margin, margin + row * metrics.lineSpacing() + metrics.ascent(), lines[row]);
        const QRect caret = drawnAt(int(text_.size()));
        painter.fillRect(QRect(caret.x(), caret.y(), 1, caret.height()), Qt::black);
    }

private:
    void saveCaret() const {
        const QRect caret = drawnAt(int(text_.size()));
        const QPoint onScreen = mapToGlobal(caret.topLeft());
        QSaveFile file(output + QStringLiteral(".caret"));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral("%1 %2 %3").arg(onScreen.x()).arg(onScreen.y()).arg(caret.height()).toUtf8());
        file.commit();
    }

    QString text_;
    bool flat_ = false;
};

// Readable text, no caret rectangle, and no way to write it but the keyboard.
class PlainEditorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PlainEditorAccessible(PlainEditor* editor) : QAccessibleWidget(editor, QAccessible::EditableText) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        return state;
    }
    void selection(int, int* start, int* end) const override { *start = *end = cursorPosition(); }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return editor()->text().mid(start, end - start); }
    int characterCount() const override { return int(editor()->text().size()); }
    QRect characterRect(int offset) const override {
        if (!editor()->flat()) return QRect();
        // As KTextEditor measures: no height, and the editor's own x counted once more.
        const QRect drawn = editor()->drawnAt(offset);
        return QRect(editor()->mapToGlobal(drawn.topLeft() + QPoint(editor()->x(), 0)), QSize(drawn.width(), 0));
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }

private:
    PlainEditor* editor() const { return static_cast<PlainEditor*>(widget()); }
};

QAccessibleInterface* plainEditorAccessible(const QString&, QObject* object) {
    if (auto* editor = dynamic_cast<PlainEditor*>(object)) return new PlainEditorAccessible(editor);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    QApplication app(argc, argv);
    output = QString::fromLocal8Bit(argv[3]);
    QWidget* field = nullptr;
    QWidget* window = nullptr;
    if (std::strcmp(argv[2], "plain") == 0) {
        QAccessible::installFactory(plainEditorAccessible);
        field = new PlainEditor;
    } else if (std::strcmp(argv[2], "flat") == 0) {
        QAccessible::installFactory(plainEditorAccessible);
        // A bar above, as KWrite's message bar: the field's rows stay where they are read.
        window = new QWidget;
        auto* column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new QWidget;
        bar->setFixedHeight(30);
        column->addWidget(bar);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* gutter = new QWidget;
        gutter->setFixedWidth(40);
        row->addWidget(gutter);
        field = new PlainEditor(true);
        row->addWidget(field);
        column->addLayout(row);
    } else if (std::strcmp(argv[2], "area") == 0) {
        auto* area = new QPlainTextEdit;
        QObject::connect(area, &QPlainTextEdit::textChanged, [area] { save(area->toPlainText()); });
        field = area;
    } else {
        auto* line = new QLineEdit;
        line->setPlaceholderText(QStringLiteral("Votre message"));
        if (std::strcmp(argv[2], "password") == 0) line->setEchoMode(QLineEdit::Password);
        QObject::connect(line, &QLineEdit::textChanged, [](const QString& text) { save(text); });
        field = line;
    }
    if (!window) window = field;
    window->setWindowTitle(QString::fromUtf8(argv[1]));
    window->resize(420, 160);
    window->show();
    window->activateWindow();
    field->setFocus();
    save(QString());
    return app.exec();
}
