#pragma once

#include "Murmurelle/Windows/WindowStyle.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>

#include <initializer_list>

class QBoxLayout;
class QVBoxLayout;

namespace murmurelle::windows {

// The text styles of the settings tabs: the plain colour, the grey of explanations, the paler grey of
// side notes; faded from the palette of the moment.
using TextStyle = Ink;

QFont headlineFont();
QFont calloutFont();
QFont captionFont();
QFont monospaced(QFont font);

void setTextStyle(QLabel& label, TextStyle style);
void setTextColor(QWidget& widget, const QColor& color);
// A wrapped text in the callout font, the way every explanation and footer is drawn.
QLabel* explanation(const QString& text, TextStyle style = TextStyle::secondary);
QLabel* plainText(const QString& text, const QFont& font, TextStyle style = TextStyle::primary);

// One section of a grouped form: a header in the headline font, its controls in order, an optional footer.
class FormSection : public QFrame {
public:
    explicit FormSection(const QString& header, QWidget* parent = nullptr);

    void add(QWidget* widget);
    void add(QLayout* layout);
    void setFooter(QWidget* footer);
    // A footer of several lines, 4 points apart.
    void setFooter(std::initializer_list<QWidget*> lines);

private:
    QVBoxLayout* content_;
    QVBoxLayout* outer_;
};

// A vertical, scrollable stack of sections, for the tabs that are grouped forms.
class GroupedForm : public QScrollArea {
public:
    explicit GroupedForm(QWidget* parent = nullptr);
    FormSection& addSection(const QString& header);

private:
    QVBoxLayout* sections_;
};

// A control with its label before it, as a form row.
QLayout* labelledRow(const QString& label, QWidget* control);

// A row whose left item is pushed apart from its right item by flexible space.
QBoxLayout* spreadRow(QWidget* left, QWidget* right, int spacing = 8);

}  // namespace murmurelle::windows
