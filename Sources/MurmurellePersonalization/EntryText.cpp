/*
 * Reserves the full joined size before appending, and adds no leading space to the accepted text
 * when the context is empty.
 */
#include "MurmurellePersonalization/EntryText.h"

namespace murmurelle {

std::string entryText(const TypingHistoryEntry& entry) {
    if (entry.contextBefore.empty()) return entry.accepted;
    std::string text;
    text.reserve(entry.contextBefore.size() + 1 + entry.accepted.size());
    text.append(entry.contextBefore).append(1, ' ').append(entry.accepted);
    return text;
}

}  // namespace murmurelle
