// A Qt window with one text field, for the desktop backend's tests.
// qt-text-host TITLE entry|password|area|plain OUTPUT: writes the field's text to OUTPUT on every change.
// "plain" is an editor that draws and edits its text itself, and whose accessible text can be read but
// not written (no editable-text interface), as some editor components are.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <cstring>

namespace {

QString output;

void save(const QString& text) {
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.commit();
}

// The caret always at the end; keys insert, Backspace deletes, Return breaks the line.
class PlainEditor : public QWidget {
public:
    PlainEditor() { setFocusPolicy(Qt::StrongFocus); }
    const QString& text() const { return text_; }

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
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop, text_ + QStringLiteral("|"));
    }

private:
    QString text_;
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
    QRect characterRect(int) const override { return QRect(); }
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
    if (std::strcmp(argv[2], "plain") == 0) {
        QAccessible::installFactory(plainEditorAccessible);
        field = new PlainEditor;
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
    field->setWindowTitle(QString::fromUtf8(argv[1]));
    field->resize(420, 160);
    field->show();
    field->activateWindow();
    field->setFocus();
    save(QString());
    return app.exec();
}
