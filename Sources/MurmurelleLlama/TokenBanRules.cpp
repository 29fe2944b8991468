#include "MurmurelleLlama/TokenBanRules.h"

#include "MurmurelleBase/Text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace murmurelle::tokenbans {

bool isMarkupCharacter(std::string_view grapheme) {
    if (grapheme.size() != 1) return false;
    return std::string_view("<>`*#~").find(grapheme[0]) != std::string_view::npos;
}

bool isAsciiDigitCharacter(std::string_view grapheme) {
    return grapheme.size() == 1 && grapheme[0] >= '0' && grapheme[0] <= '9';
}

static bool isEmojiOrSymbolScalar(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION) || c >= 0x1F000 || (c >= 0x2190 && c <= 0x2BFF);
}

bool isEmojiOrSymbolCharacter(std::string_view grapheme) {
    const std::vector<char32_t> scalars = text::codePoints(grapheme);
    return std::any_of(scalars.begin(), scalars.end(), isEmojiOrSymbolScalar);
}

static bool isAscii(std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lists walk the whole vocabulary (262,144 pieces for Gemma): most pieces are ASCII, where every
// byte is a character of its own (CR LF, the one exception, holds neither markup nor a digit).
template <class Test>
static bool anyCharacter(std::string_view piece, Test test) {
    if (isAscii(piece)) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (test(piece.substr(i, 1))) return true;
        }
        return false;
    }
    const std::vector<std::string_view> characters = text::graphemes(piece);
    return std::any_of(characters.begin(), characters.end(), test);
}

bool hasMarkup(std::string_view piece) {
    return anyCharacter(piece, isMarkupCharacter);
}
bool hasAsciiDigit(std::string_view piece) {
    return anyCharacter(piece, isAsciiDigitCharacter);
}

// A character matches when any of its scalars does, so the piece matches when any scalar does.
bool hasEmojiOrSymbol(std::string_view piece) {
    if (isAscii(piece)) return false;
    return isEmojiOrSymbolCharacter(piece);
}

}  // namespace murmurelle::tokenbans
