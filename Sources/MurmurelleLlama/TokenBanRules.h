#pragma once

#include <string_view>

// Which token texts the three ban lists take. Each test looks at the piece character by character
// (grapheme clusters); the first character that matches puts the token in the list.
namespace murmurelle::tokenbans {

// One of < > ` * # ~: the characters that start markup the suggestion must never show.
bool isMarkupCharacter(std::string_view grapheme);
// An ASCII digit.
bool isAsciiDigitCharacter(std::string_view grapheme);
// An emoji, or a symbol from the arrows, technical, box-drawing, shapes and dingbats blocks.
bool isEmojiOrSymbolCharacter(std::string_view grapheme);

bool hasMarkup(std::string_view piece);
bool hasAsciiDigit(std::string_view piece);
bool hasEmojiOrSymbol(std::string_view piece);

}  // namespace murmurelle::tokenbans
