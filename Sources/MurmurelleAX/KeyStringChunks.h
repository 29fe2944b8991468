#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// Hosts keep only a short prefix of one key event's string.
inline constexpr std::size_t maxKeyStringUnits = 20;

// `text` as UTF-16 pieces of at most `maxUnits` units each, in order, cut only between grapheme
// clusters, so no piece ends inside a surrogate pair or between a letter and its accent. A single
// cluster longer than `maxUnits` travels alone, whole.
std::vector<std::u16string> keyStringChunks(std::string_view text, std::size_t maxUnits = maxKeyStringUnits);

}  // namespace murmurelle
