#pragma once

#include "MurmurelleBase/CancelToken.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace murmurelle {

// The suffix array of `text`, whose symbols lie in [0, alphabetSize): the start of every suffix, in
// lexicographic order, a suffix that is a prefix of another first. Induced sorting (SA-IS): linear time
// and memory whatever the text, so a corpus of one phrase repeated costs what any other does, where
// sorting suffixes by comparison walks their common prefixes. Nothing when `cancel` is set on the way;
// it is looked at between the passes, each linear in the text.
std::optional<std::vector<std::int32_t>> sortSuffixes(std::span<const std::int32_t> text, std::int32_t alphabetSize,
                                                      const CancelToken& cancel);

}  // namespace murmurelle
