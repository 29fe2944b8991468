#pragma once

#include "MurmurellePlatform/SpellChecker.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace murmurelle {

// A spell checker whose dictionaries, guesses and completions a test writes down, so that rules
// built on a spell checker can be tested without depending on the contents of real dictionaries.
// Words are compared exactly as written (case included); hyphenated words follow the same
// part-by-part rule as the real checker.
class FakeSpellChecker final : public SpellChecker {
public:
    void addWords(const std::string& language, std::initializer_list<std::string> words);
    void setGuesses(const std::string& language, const std::string& word, std::vector<std::string> guesses);
    void setCompletions(const std::string& language, const std::string& partialWord,
                        std::vector<std::string> completions);
    // Guesses answer "not known yet" while this is on, as the real checker does before its background work ends.
    void setGuessesPending(bool pending);
    // A language that accepts everything and completes nothing, as one without its files does.
    void removeDictionary(const std::string& language);

    std::size_t guessRequests() const;
    std::vector<std::string> checkedLanguages() const;  // in the order of the calls

    std::optional<SpellRange> firstMisspelledRange(std::string_view text, std::string_view language) override;
    std::optional<std::vector<std::string>> guesses(std::string_view word, std::string_view language) override;
    std::vector<std::string> completions(std::string_view partialWord, std::string_view language) override;
    void ignoreWord(std::string_view word) override;
    bool hasDictionary(std::string_view language) const override;
    bool hasWordList(std::string_view language) const override { return hasDictionary(language); }

private:
    using Key = std::pair<std::string, std::string>;  // language, word

    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::string>, std::less<>> words_;
    std::map<Key, std::vector<std::string>> guesses_;
    std::map<Key, std::vector<std::string>> completions_;
    std::set<std::string, std::less<>> ignored_;
    std::set<std::string, std::less<>> missing_;
    bool guessesPending_ = false;
    std::size_t guessRequests_ = 0;
    std::vector<std::string> checkedLanguages_;
};

}  // namespace murmurelle
