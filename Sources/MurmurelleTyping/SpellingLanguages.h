#pragma once

#include <array>
#include <string_view>

namespace murmurelle {

class SpellChecker;

// Every typing aid asks French first, then English.
inline constexpr std::array<std::string_view, 2> spellingLanguages{"fr", "en"};

// Logs, once for the checker the application made, which languages step down for want of their
// files: without a dictionary no typo is corrected, without a word list nothing is completed.
void reportMissingSpellingFiles(const SpellChecker& checker);

}  // namespace murmurelle
