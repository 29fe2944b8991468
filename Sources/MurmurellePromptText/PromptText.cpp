/*
 * Builds a prompt as a list of pieces marked by origin. The public adders go through add, which
 * alone keeps the list free of empty pieces and of equal neighbours.
 */
#include "MurmurellePromptText/PromptText.h"

namespace murmurelle {

void PromptText::add(PromptPiece::Origin origin, std::string_view text) {
    if (text.empty()) return;
    // System "a" then system "b" gives one piece "ab"; an outside text between them would leave
    // three.
    if (!pieces_.empty() && pieces_.back().origin == origin) {
        pieces_.back().text.append(text);
        return;
    }
    pieces_.push_back(PromptPiece{origin, std::string(text)});
}

PromptText& PromptText::system(std::string_view text) {
    add(PromptPiece::Origin::system, text);
    return *this;
}

PromptText& PromptText::outside(std::string_view text) {
    add(PromptPiece::Origin::outside, text);
    return *this;
}

PromptText& PromptText::append(const PromptText& other) {
    for (const auto& piece : other.pieces_) add(piece.origin, piece.text);
    return *this;
}

std::string PromptText::flattened() const {
    std::string out;
    for (const auto& piece : pieces_) out += piece.text;
    return out;
}

}  // namespace murmurelle
