#pragma once

#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include "MurmurelleBase/CancelToken.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// The history's texts as the instant route searches them: each entry joined once
// (SuggestionPolicy::joinHistory), in composed form, with its character boundaries. Joining asks the
// spell checker, so doing it again for thousands of unchanged entries on every keystroke would cost
// more than the search; `update` keeps what it made for the entries it already held.
//
// Searches are case- and accent-sensitive; canonically equivalent texts match, and a match starts
// and ends between two characters. Continuations come back in composed form. Not thread-safe: one
// owner, one thread.
class HistoryCorpus {
public:
    explicit HistoryCorpus(SuggestionPolicy policy) : policy_(policy) {}
    HistoryCorpus(SuggestionPolicy policy, const std::vector<TypingHistoryEntry>& entries) : policy_(policy) {
        update(entries);
    }

    // Holds the texts of `entries` in their order, those of `source` only when one is given. Once `cancel`
    // is set it stops early, holding part of them.
    void update(const std::vector<TypingHistoryEntry>& entries, std::optional<EntrySource> source = std::nullopt,
                const CancelToken& cancel = {});

    std::size_t size() const { return texts_.size(); }
    bool empty() const { return texts_.empty(); }

    // See SuggestionPolicy::strongCorpusMatch and historyExactSubstringMatch.
    std::optional<SuggestionPolicy::CorpusMatch> strongMatch(std::string_view userTail, int minChars) const;
    std::optional<std::string> exactSubstringMatch(std::string_view userTail) const;

    static constexpr std::size_t strongTailChars = 120;
    static constexpr std::size_t exactTailChars = 40;
    static constexpr std::size_t exactMinChars = 6;

private:
    struct Text {
        // What the text was made from, to know it again.
        std::string contextBefore;
        std::string accepted;
        std::optional<bool> midWordContinuation;
        // The joined text, composed, and the byte offsets of its character boundaries (0 and the end included).
        std::string joined;
        std::vector<std::size_t> boundaries;

        bool madeFrom(const TypingHistoryEntry& entry) const {
            return midWordContinuation == entry.midWordContinuation && accepted == entry.accepted &&
                   contextBefore == entry.contextBefore;
        }
    };

    Text make(const TypingHistoryEntry& entry) const;
    // Where the text after the first occurrence of `needle` begins, when that occurrence lies on
    // character boundaries and something follows it.
    static std::optional<std::size_t> endOfFirstMatchWithMore(const Text& text, std::string_view needle);

    SuggestionPolicy policy_;  // joins the entries
    std::vector<Text> texts_;
};

}  // namespace murmurelle
