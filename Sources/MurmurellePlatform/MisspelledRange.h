#pragma once

#include "MurmurellePlatform/SpellChecker.h"

#include <functional>
#include <optional>
#include <string_view>

namespace murmurelle {

// How every spell checker here reads a text: each run of word characters is a word; a rejected
// hyphenated word is checked again part by part, so that only its wrong part is reported (and a
// compound whose parts all pass is accepted), as desktop spell checkers do.
std::optional<SpellRange> findFirstMisspelledRange(std::string_view text,
                                                   const std::function<bool(std::string_view word)>& accepts);

}  // namespace murmurelle
