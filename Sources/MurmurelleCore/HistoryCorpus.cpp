/*
 * Finds where the end of the user's text already occurs in the typing history and returns what
 * followed it there. update turns entries into joined, composed texts, reusing earlier ones, and
 * both searches read that list in order, so it has to run before they can find anything. Each
 * search composes its own tail the same way, which lets endOfFirstMatchWithMore compare plain
 * bytes and then reject hits that split a character.
 */
#include "MurmurelleCore/HistoryCorpus.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace murmurelle {

namespace {

// A typed text in composed form with its character boundaries, for slicing its end by characters.
struct ComposedTail {
    // Declared before `boundaries`, which is computed from it in the initialiser list; swapping
    // the two members would read an unconstructed string.
    std::string text;
    std::vector<std::size_t> boundaries;

    ComposedTail(std::string_view userTail, std::size_t characters)
        : text(text::nfc(text::graphemeSuffix(userTail, characters))), boundaries(text::graphemeBoundaries(text)) {}

    std::size_t characters() const { return boundaries.size() - 1; }
    // `count` must not exceed characters(), or the index wraps around. With 10 characters, last(3)
    // starts at boundaries[7].
    std::string_view last(std::size_t count) const {
        return std::string_view(text).substr(boundaries[characters() - count]);
    }
};

bool isBoundary(const std::vector<std::size_t>& boundaries, std::size_t offset) {
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
}

}  // namespace

HistoryCorpus::Text HistoryCorpus::make(const TypingHistoryEntry& entry) const {
    Text text{entry.contextBefore, entry.accepted, entry.midWordContinuation, {}, {}};
    // Composing comes before the boundaries are taken, because it can change byte lengths and so
    // move the offsets.
    text.joined = text::nfc(policy_.joinHistory(entry.contextBefore, entry.accepted, entry.midWordContinuation));
    text.boundaries = text::graphemeBoundaries(text.joined);
    return text;
}

void HistoryCorpus::update(const std::vector<TypingHistoryEntry>& entries, std::optional<EntrySource> source,
                           const CancelToken& cancel) {
    std::vector<Text> previous = std::move(texts_);
    texts_.clear();
    texts_.reserve(entries.size());
    // Between two keystrokes the snapshot is usually the same, or the same shifted by a new entry:
    // compare in place first, and look the rest up by content.
    std::unordered_multimap<std::size_t, std::size_t> byContent;
    // With A, B, C held and N, A, B coming in, no position agrees: N triggers the index and is
    // made afresh, A and B are found through it, and C is dropped.
    bool indexed = false;
    const auto contentKey = [](std::string_view before, std::string_view accepted) {
        // midWordContinuation is left out of the key; madeFrom settles that difference and hash
        // collisions.
        return std::hash<std::string_view>{}(before)*31 + std::hash<std::string_view>{}(accepted);
    };
    std::vector<bool> taken(previous.size(), false);
    for (const auto& entry : entries) {
        // Held texts not yet reached go away with `previous`, so the next update has to make them
        // again.
        if (cancel.isCancelled()) return;
        if (source && entry.source != *source) continue;
        // Counts the texts kept, not the entries read, so entries skipped by `source` do not shift
        // the comparison.
        const std::size_t position = texts_.size();
        // `taken` is tested first because a text already moved out no longer has content to
        // compare.
        if (position < previous.size() && !taken[position] && previous[position].madeFrom(entry)) {
            taken[position] = true;
            texts_.push_back(std::move(previous[position]));
            continue;
        }
        if (!indexed) {
            for (std::size_t i = 0; i < previous.size(); ++i)
                if (!taken[i]) byContent.emplace(contentKey(previous[i].contextBefore, previous[i].accepted), i);
            indexed = true;
        }
        bool reused = false;
        const auto [first, last] = byContent.equal_range(contentKey(entry.contextBefore, entry.accepted));
        for (auto it = first; it != last; ++it) {
            if (taken[it->second] || !previous[it->second].madeFrom(entry)) continue;
            taken[it->second] = true;
            texts_.push_back(std::move(previous[it->second]));
            reused = true;
            break;
        }
        if (!reused) texts_.push_back(make(entry));
    }
}

std::optional<std::size_t> HistoryCorpus::endOfFirstMatchWithMore(const Text& text, std::string_view needle) {
    const std::string_view joined = text.joined;
    for (std::size_t at = joined.find(needle); at != std::string_view::npos; at = joined.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        if (!isBoundary(text.boundaries, at) || !isBoundary(text.boundaries, end)) continue;
        // The first occurrence ends earliest: when nothing follows it, nothing follows any other.
        if (end == joined.size()) return std::nullopt;
        return end;
    }
    return std::nullopt;
}

std::optional<SuggestionPolicy::CorpusMatch> HistoryCorpus::strongMatch(std::string_view userTail, int minChars) const {
    if (texts_.empty() || minChars < 0) return std::nullopt;
    const ComposedTail tail(userTail, strongTailChars);
    // At least 1 even when `minChars` is 0, so no empty needle reaches the search.
    const auto minimum = static_cast<std::size_t>(std::max(minChars, 1));
    if (tail.characters() < static_cast<std::size_t>(minChars) || tail.characters() == 0) return std::nullopt;

    std::optional<SuggestionPolicy::CorpusMatch> best;
    std::size_t bestLength = 0;
    for (const Text& text : texts_) {
        const std::size_t longest = std::min(text.boundaries.size() - 1, tail.characters());
        // Only a longer match can displace an earlier entry's.
        const std::size_t shortest = std::max(minimum, bestLength + 1);
        if (longest < shortest) continue;
        // One search at the shortest useful length rejects an entry before any halving. With 8
        // characters already matched, a later entry must match at least 9, so ties stay with the
        // earlier one.
        auto end = endOfFirstMatchWithMore(text, tail.last(shortest));
        if (!end) continue;
        // Whenever an end of the tail occurs with text after it, so does every shorter end: the
        // longest one is found by halving.
        std::size_t found = shortest, low = shortest + 1, high = longest;
        while (low <= high) {
            // With `shortest` 4 and `longest` 20, the first probe is 12 characters; a hit moves on
            // to 16, a miss to 8.
            const std::size_t middle = low + (high - low) / 2;
            if (auto longer = endOfFirstMatchWithMore(text, tail.last(middle))) {
                found = middle;
                // Kept in step with `found`, since the continuation is cut at the end of the
                // longest match.
                end = longer;
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        bestLength = found;
        best = SuggestionPolicy::CorpusMatch{text.joined.substr(*end), static_cast<int>(found)};
    }
    return best;
}

std::optional<std::string> HistoryCorpus::exactSubstringMatch(std::string_view userTail) const {
    // The whole tail, up to 40 characters, is the only needle: no shorter end is tried, and the
    // first entry holding it with text after it wins.
    const ComposedTail tail(userTail, exactTailChars);
    if (tail.characters() < exactMinChars) return std::nullopt;
    for (const Text& text : texts_)
        if (const auto end = endOfFirstMatchWithMore(text, tail.text)) return text.joined.substr(*end);
    return std::nullopt;
}

}  // namespace murmurelle
