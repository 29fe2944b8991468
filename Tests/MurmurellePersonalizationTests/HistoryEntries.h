#pragma once

#include "HistoryTestSupport.h"

#include <string>
#include <vector>

namespace murmurelle::testing {

// One entry per text, with no context.
inline std::vector<TypingHistoryEntry> historyOf(const std::vector<std::string>& texts) {
    std::vector<TypingHistoryEntry> entries;
    for (const auto& text : texts) entries.push_back(entry(text));
    return entries;
}

}  // namespace murmurelle::testing
