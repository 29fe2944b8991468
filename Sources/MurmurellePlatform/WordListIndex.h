#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// A word list (one word a line, UTF-8) sorted by its lower-case form, for prefix lookups on every
// keystroke. The words live in one buffer: the French list alone has 350,000 of them.
class WordListIndex {
public:
    // Nothing when the file cannot be read.
    static std::optional<WordListIndex> load(const std::filesystem::path& file);
    static WordListIndex fromWords(const std::vector<std::string>& words);

    // Up to `limit` words that begin with `prefix` ignoring case and that `keep` accepts: shortest
    // first, then in the order of their lower-case form. The list has no frequencies, so the
    // shortest words stand in for the likeliest.
    std::vector<std::string> wordsWithPrefix(std::string_view prefix, std::size_t limit,
                                             const std::function<bool(std::string_view word)>& keep) const;

    std::size_t size() const { return entries_.size(); }

    // The form a word and a prefix are compared in: lower case, composed.
    static std::string keyOf(std::string_view word);

private:
    struct Entry {
        std::uint32_t keyOffset;
        std::uint32_t wordOffset;
        std::uint16_t keyLength;
        std::uint16_t wordLength;
        std::uint16_t characters;
    };

    void add(std::string_view word);
    void sortEntries();
    std::string_view key(const Entry& entry) const { return {blob_.data() + entry.keyOffset, entry.keyLength}; }
    std::string_view word(const Entry& entry) const { return {blob_.data() + entry.wordOffset, entry.wordLength}; }

    std::string blob_;
    std::vector<Entry> entries_;
};

}  // namespace murmurelle
