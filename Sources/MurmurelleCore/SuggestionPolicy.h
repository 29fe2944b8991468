#pragma once

#include <string>

namespace murmurelle {

// The suggestion policy's static side: its tuning table, its decisions on partial words and the
// result shapes it hands to the runtime. It holds no state and is never instantiated.
struct SuggestionPolicy {
    SuggestionPolicy() = delete;

    struct Tuning;               // MurmurelleCore/SuggestionPolicyTuning.h
    struct MidWordFastDecision;  // MurmurelleCore/MidWordFastDecision.h

    // Whether the sampled branches agree enough on a word to show it, and on which.
    struct MidWordBranchVerdict {
        bool show = false;
        std::string word;
        double agreement = 0;

        bool operator==(const MidWordBranchVerdict&) const = default;
    };

    // A history entry that continues the typed text: the continuation and how much of the typed text
    // it covered, in characters.
    struct CorpusMatch {
        std::string continuation;
        int matchedChars = 0;

        bool operator==(const CorpusMatch&) const = default;
    };
};

}  // namespace murmurelle
