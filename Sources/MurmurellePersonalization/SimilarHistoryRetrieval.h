#pragma once

#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace murmurelle {

// Picks the history texts written in a context like the one before the caret, to show the model the
// user's own phrasing: entries scored by the overlap of their word sets with the tail, the best few
// joined into one bounded block.
struct SimilarHistoryRetrieval {
    static constexpr double minRelevanceScore = 0.1;
    static constexpr int defaultK = 3;
    static constexpr int maxConcatenatedExamplesChars = 400;
    // French and English words too common to say anything about the subject.
    static const std::unordered_set<std::string>& stopWords();

    // Lowercase runs of letters and numbers, a hyphen kept inside or at the end of a run; any other
    // character splits. Runs shorter than two characters (hyphens aside) and stop words are dropped;
    // duplicates stay. Tokens are in composed form.
    static std::vector<std::string> tokenize(std::string_view text);
    // |a ∩ b| / |a ∪ b|; 0 when either set is empty.
    static double jaccard(const std::unordered_set<std::string>& a, const std::unordered_set<std::string>& b);
    // The entries scoring at least minRelevanceScore against `userTail`, the most similar first (equal
    // scores in input order), at most `limit` of them.
    static std::vector<TypingHistoryEntry> rank(const std::vector<TypingHistoryEntry>& entries,
                                                std::string_view userTail, int limit);
    // The entries' texts, one per line, taken in order while each text and its line feed fit in
    // `maxChars` characters; the first that does not fit ends the block.
    static std::string buildExamplesBlock(const std::vector<TypingHistoryEntry>& from, int maxChars);
};

}  // namespace murmurelle
