#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurelleOverlay/LivretPalette.h"

#include <QWidget>

#include <functional>

namespace murmurelle {

// The pieces both notebook cards are made of. The cards lay them out in their own bottom-left
// coordinates; `placeInCard` turns such a frame into the child geometry Qt wants.
void placeInCard(QWidget& view, const Rect& frame, double cardHeight);

// Text drawn in one colour and font: a single line cut at its tail, or wrapped at word boundaries.
class CardLabel final : public QWidget {
public:
    CardLabel(QWidget* parent, bool wraps);

    void setText(const QString& text);
    void setFont(const QFont& font) {
        font_ = font;
        update();
    }
    void setColor(const LivretColor& color) {
        color_ = color;
        update();
    }
    const QString& text() const { return text_; }
    const QFont& textFont() const { return font_; }
    const LivretColor& color() const { return color_; }
    // What a single-line label shows of its text at its width.
    QString shownText() const;

    static int flags(bool wraps);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool wraps_;
    QString text_;
    QFont font_;
    LivretColor color_;
};

// A plain filled rectangle: the hairline rules.
class FillView final : public QWidget {
public:
    explicit FillView(QWidget* parent) : QWidget(parent) {}
    void setColor(const LivretColor& color) {
        color_ = color;
        update();
    }
    const LivretColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LivretColor color_;
};

// The paper of a card: a rounded, bordered sheet that tells its owner when the appearance changes.
class CardSurface : public QWidget {
public:
    CardSurface(QWidget* parent, double cornerRadius);

    void setColors(const LivretColor& paper, const LivretColor& border) {
        paper_ = paper;
        border_ = border;
        update();
    }
    const LivretColor& paperColor() const { return paper_; }
    std::function<void()> onAppearanceChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    double cornerRadius_;
    LivretColor paper_;
    LivretColor border_;
};

}  // namespace murmurelle
