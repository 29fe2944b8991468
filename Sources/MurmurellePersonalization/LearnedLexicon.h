#pragma once

#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include "MurmurelleBase/CancelToken.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace murmurelle {

// The words the user writes with a capital in the middle of a sentence (names of people, places,
// firms), learned from the history with the form the user writes most, so that the first three
// letters of one can be completed at once. A value: rebuilt whole, never changed, never stored.
class LearnedLexicon {
public:
    struct Entry {
        std::string canonical;  // the written form met most often; lowercases to its key
        std::int64_t freq = 0;  // every occurrence, in any case and at any position
        bool operator==(const Entry&) const = default;
    };
    struct Term {
        std::string term;
        std::int64_t freq = 0;
        bool operator==(const Term&) const = default;
    };
    struct Token {
        std::string word;
        bool capMid = false;  // starts with a capital and does not open a sentence
        bool operator==(const Token&) const = default;
    };

    static constexpr int defaultMinFreq = 2;
    static constexpr float defaultMinShare = 0.5f;
    static constexpr int minPrefixLength = 3;
    // Words that are capitalised for other reasons than being names: greetings, days, months, and the
    // labels of common interfaces.
    static const std::unordered_set<std::string>& defaultStopwords();

    // The empty lexicon.
    LearnedLexicon() = default;

    // Learns every word of two letters or more, not in `stopwords`, that is capitalised mid-sentence in
    // at least half of its occurrences. A full history of long texts takes about a second: callers run
    // it off the main thread, and once `cancel` is set it stops early with a lexicon of no use.
    static LearnedLexicon build(const std::vector<TypingHistoryEntry>& from,
                                const std::unordered_set<std::string>& stopwords, const CancelToken& cancel = {});
    // The letter runs of two characters or more, in text order, each marked when it starts with a
    // capital mid-sentence. A sentence ends at ".", "!", "?", ":" or a line feed.
    static std::vector<Token> tokensWithCase(std::string_view text);

    // The characters that finish the word begun by `prefix` (at least `minPrefix` characters, with a
    // capital first): the most frequent learned word extending it, when seen at least `minFreq` times
    // and holding at least `minShare` of the frequency of all the words extending it.
    std::optional<std::string> completion(std::string_view prefix, int minFreq = defaultMinFreq,
                                          float minShare = defaultMinShare, int minPrefix = minPrefixLength) const;

    // Keyed by the lowercased word, in composed form.
    const std::unordered_map<std::string, Entry>& entries() const { return entries_; }
    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    // The canonical forms, most frequent first; equal frequencies in no particular order.
    std::vector<Term> terms() const;

    bool operator==(const LearnedLexicon&) const = default;

private:
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace murmurelle
