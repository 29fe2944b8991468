/*
 * Supplies the fonts, labels, sections and rows from which settings tabs are assembled. A tab
 * creates a form, asks it for sections and fills each one with controls and footers. Widgets are
 * created without a parent and pass to the widget whose layout receives them, which then deletes
 * them.
 */
#include "Murmurelle/Windows/GroupedForm.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

namespace murmurelle::windows {

namespace {

QFont scaled(double points, bool bold = false) {
    // Starts from the application font of the moment, so the family follows it while size and
    // weight are replaced.
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont headlineFont() {
    return scaled(10.5, true);
}
QFont calloutFont() {
    return scaled(9.5);
}
QFont captionFont() {
    return scaled(8.5);
}

QFont monospaced(QFont font) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only size and boldness carry over. The given font must be sized in points, because one sized
    // in pixels reports -1 here.
    fixed.setPointSizeF(font.pointSizeF());
    fixed.setBold(font.bold());
    return fixed;
}

void setTextColor(QWidget& widget, const QColor& color) {
    setFixedTextColor(widget, color);
}

void setTextStyle(QLabel& label, TextStyle style) {
    setInk(label, style);
}

QLabel* plainText(const QString& text, const QFont& font, TextStyle style) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    // Shows markup as typed: "<b>" appears as three characters rather than starting bold text.
    label->setTextFormat(Qt::PlainText);
    setTextStyle(*label, style);
    return label;
}

QLabel* explanation(const QString& text, TextStyle style) {
    return plainText(text, calloutFont(), style);
}

FormSection::FormSection(const QString& header, QWidget* parent) : QFrame(parent) {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(6);
    auto* title = new QLabel(header);
    title->setFont(headlineFont());
    title->setTextFormat(Qt::PlainText);
    outer_->addWidget(title);

    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    // A child frame does not paint its own background by default; the fill makes the Base colour
    // visible.
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    content_ = new QVBoxLayout(box);
    content_->setContentsMargins(12, 10, 12, 10);
    content_->setSpacing(8);
    outer_->addWidget(box);
}

void FormSection::add(QWidget* widget) {
    // Controls go inside the framed box, in call order, while header and footers stay in the outer
    // layout.
    content_->addWidget(widget);
}
void FormSection::add(QLayout* layout) {
    content_->addLayout(layout);
}

void FormSection::setFooter(QWidget* footer) {
    // Appended below the box, whenever controls are added. A second call adds another footer and
    // does not replace the first.
    outer_->addWidget(footer);
}

void FormSection::setFooter(std::initializer_list<QWidget*> lines) {
    auto* footer = new QWidget;
    auto* stack = new QVBoxLayout(footer);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    for (auto* line : lines) stack->addWidget(line);
    outer_->addWidget(footer);
}

GroupedForm::GroupedForm(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so long labels wrap; with the horizontal bar
    // off, anything wider would be out of reach.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    sections_ = new QVBoxLayout(page);
    sections_->setContentsMargins(4, 4, 4, 4);
    sections_->setSpacing(18);
    sections_->addStretch(1);
    setWidget(page);
}

FormSection& GroupedForm::addSection(const QString& header) {
    auto* section = new FormSection(header);
    // The last item is the stretch that keeps sections at the top. With two sections the count is
    // 3, so the third goes in at index 2, before it.
    sections_->insertWidget(sections_->count() - 1, section);
    return *section;
}

QLayout* labelledRow(const QString& label, QWidget* control) {
    // The layout is returned without a parent, so the caller must add it to another one, for
    // instance through FormSection::add().
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(label, control);
    return form;
}

QBoxLayout* spreadRow(QWidget* left, QWidget* right, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addWidget(left, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(right, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace murmurelle::windows
