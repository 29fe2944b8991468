#pragma once

#include <cstddef>
#include <string_view>

// Distances between two words, over characters (grapheme clusters, compared up to canonical equivalence).
namespace murmurelle::editDistance {

// Insertions, deletions and substitutions, each costing 1.
std::size_t levenshtein(std::string_view a, std::string_view b);

// Like levenshtein, but a swap of two adjacent characters costs 0.85: the commonest typing slip
// should weigh less than any other single mistake.
double typoDistance(std::string_view a, std::string_view b);

}  // namespace murmurelle::editDistance
