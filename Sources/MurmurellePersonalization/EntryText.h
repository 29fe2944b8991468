#pragma once

#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <string>

namespace murmurelle {

// The one text an entry stands for wherever the history is learned from: the context and the
// accepted text joined by a space, or the accepted text alone when there is no context.
std::string entryText(const TypingHistoryEntry& entry);

}  // namespace murmurelle
