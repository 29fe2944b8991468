/*
 * Builds typing history entries for tests that need only their text, with the time and source
 * fixed so that results do not depend on when they run.
 */
#pragma once

#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <string>
#include <vector>

namespace murmurelle::testing {

// Gives every entry the same timestamp, so entries cannot be ordered by time.
inline TypingHistoryEntry historyEntry(std::string accepted, std::string contextBefore = {}) {
    TypingHistoryEntry entry;
    entry.timestamp = WallTime(std::chrono::seconds(1'700'000'000));
    entry.contextBefore = std::move(contextBefore);
    entry.accepted = std::move(accepted);
    entry.source = EntrySource::prose;
    return entry;
}

// Entries of typed prose, one per text, no context.
inline std::vector<TypingHistoryEntry> historyOf(const std::vector<std::string>& texts) {
    std::vector<TypingHistoryEntry> entries;
    for (const auto& text : texts) entries.push_back(historyEntry(text));
    return entries;
}

}  // namespace murmurelle::testing
