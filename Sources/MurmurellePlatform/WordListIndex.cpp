/*
 * Builds an in-memory word list and answers prefix queries on it. Both builders pass their words
 * through add, which appends the bytes to one shared buffer and records offsets into it, then sort
 * the entries once by key. A lookup depends on that order: a binary search finds the run of keys
 * that start with the folded prefix, and the run is then ranked by length and filtered. Entries
 * hold offsets rather than pointers, so they stay valid when the buffer grows or the index is
 * moved.
 */
#include "MurmurellePlatform/WordListIndex.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <fstream>
#include <limits>

namespace murmurelle {

static bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string WordListIndex::keyOf(std::string_view word) {
    if (isAscii(word)) {
        std::string key(word);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    // Lowercased before composing, so an accented letter typed as one code point or as letter plus
    // combining mark gives the same key.
    return text::nfc(text::lowercased(word));
}

std::optional<WordListIndex> WordListIndex::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    WordListIndex index;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        index.add(line);
    }
    // The loop ends on end of file and on a read error alike; bad() tells them apart, so a partly
    // read list is not returned.
    if (in.bad()) return std::nullopt;
    index.sortEntries();
    return index;
}

WordListIndex WordListIndex::fromWords(const std::vector<std::string>& words) {
    WordListIndex index;
    for (const auto& word : words) index.add(word);
    index.sortEntries();
    return index;
}

void WordListIndex::add(std::string_view rawWord) {
    const std::string word = text::validUtf8(text::trimmed(rawWord));
    // Lengths are stored in 16 bits and offsets in 32, so a word that would not fit is dropped
    // silently instead of wrapping. The key is checked separately because lowercasing can change
    // the byte length.
    if (word.empty() || word.size() > std::numeric_limits<std::uint16_t>::max()) return;
    const std::string key = keyOf(word);
    if (key.size() > std::numeric_limits<std::uint16_t>::max()) return;
    if (blob_.size() + word.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) return;

    Entry entry{};
    entry.wordOffset = static_cast<std::uint32_t>(blob_.size());
    entry.wordLength = static_cast<std::uint16_t>(word.size());
    blob_ += word;
    if (key == word) {
        entry.keyOffset = entry.wordOffset;  // most words are already lower case: share the bytes
    } else {
        // For "Paris" added at offset 100, the word is bytes 100 to 104 and the key "paris" starts
        // at 105.
        entry.keyOffset = static_cast<std::uint32_t>(blob_.size());
        blob_ += key;
    }
    entry.keyLength = static_cast<std::uint16_t>(key.size());
    // Ranking goes by visible characters, not bytes: a composed "été" is 5 bytes but counts as 3.
    const std::size_t characters = isAscii(word) ? word.size() : text::graphemeCount(word);
    entry.characters =
        static_cast<std::uint16_t>(std::min<std::size_t>(characters, std::numeric_limits<std::uint16_t>::max()));
    entries_.push_back(entry);
}

void WordListIndex::sortEntries() {
    // Words with equal keys, such as "Paris" and "paris", both stay, in no set order between them.
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) { return key(a) < key(b); });
}

std::vector<std::string> WordListIndex::wordsWithPrefix(std::string_view prefix, std::size_t limit,
                                                        const std::function<bool(std::string_view word)>& keep) const {
    std::vector<std::string> result;
    const std::string wanted = keyOf(prefix);
    // An empty prefix would match the whole list, so it yields nothing.
    if (wanted.empty() || limit == 0) return result;

    // Keys compare byte by byte, which keeps those sharing a prefix adjacent, and this lands on
    // the first of them.
    const auto first =
        std::lower_bound(entries_.begin(), entries_.end(), wanted,
                         [this](const Entry& entry, const std::string& value) { return key(entry) < value; });
    std::vector<const Entry*> matches;
    for (auto it = first; it != entries_.end() && key(*it).starts_with(wanted); ++it) matches.push_back(&*it);

    const auto shorterFirst = [this](const Entry* a, const Entry* b) {
        return a->characters != b->characters ? a->characters < b->characters : key(*a) < key(*b);
    };
    // Sort only as far as needed: most prefixes find their words among the first few shortest.
    std::size_t sorted = 0;
    for (std::size_t i = 0; i < matches.size() && result.size() < limit; ++i) {
        if (i == sorted) {
            // With a limit of 5 and 100 matches, 10 are put in order first, then 20, 40 and so on,
            // only while keep rejects too many. Positions before i are already final, so each
            // round sorts from i onwards.
            sorted = std::min(matches.size(), std::max<std::size_t>(sorted * 2, limit * 2));
            std::partial_sort(matches.begin() + static_cast<std::ptrdiff_t>(i),
                              matches.begin() + static_cast<std::ptrdiff_t>(sorted), matches.end(), shorterFirst);
        }
        const std::string_view candidate = word(*matches[i]);
        if (keep(candidate)) result.emplace_back(candidate);
    }
    return result;
}

}  // namespace murmurelle
