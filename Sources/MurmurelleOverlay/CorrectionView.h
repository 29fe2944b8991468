#pragma once

#include "MurmurellePlatform/TextMeasurement.h"

#include <QWidget>

#include <optional>
#include <string>

namespace murmurelle {

// A typo correction: a red stroke across the mistyped word (the host's own word lies underneath, or
// `original` drawn here when the panel sits a line higher) and the proposed word in green after it.
class CorrectionView final : public QWidget {
public:
    explicit CorrectionView(QWidget* parent);

    void configure(std::optional<std::string> original, std::string suggestion, double wordWidth, double gap,
                   FontSpec font);

    const std::optional<std::string>& original() const { return original_; }
    const std::string& suggestion() const { return suggestion_; }
    double wordWidth() const { return wordWidth_; }
    double gap() const { return gap_; }
    const FontSpec& font() const { return font_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<std::string> original_;
    std::string suggestion_;
    double wordWidth_ = 0;
    double gap_ = 0;
    FontSpec font_;
};

}  // namespace murmurelle
