// A Qt window with one text field, for the desktop backend's tests.
// qt-text-host TITLE entry|password|area OUTPUT: writes the field's text to OUTPUT on every change.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    QApplication app(argc, argv);
    output = QString::fromLocal8Bit(argv[3]);
    QWidget* field = nullptr;
    if (std::strcmp(argv[2], "area") == 0) {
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
