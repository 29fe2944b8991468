/*
 * Answers spell-check calls from tables that a test fills in beforehand, and records which
 * languages were checked and how often guesses were asked for. Every method here takes the same
 * mutex, so a test may change the tables while another thread queries them.
 */
#include "MurmurelleTesting/FakeSpellChecker.h"

#include "MurmurellePlatform/MisspelledRange.h"

namespace murmurelle {

void FakeSpellChecker::addWords(const std::string& language, std::initializer_list<std::string> words) {
    std::lock_guard lock(mutex_);
    // Repeated calls add to the language's words, whereas setGuesses and setCompletions replace
    // the earlier list.
    words_[language].insert(words.begin(), words.end());
}

void FakeSpellChecker::setGuesses(const std::string& language, const std::string& word,
                                  std::vector<std::string> guesses) {
    std::lock_guard lock(mutex_);
    guesses_[{language, word}] = std::move(guesses);
}

void FakeSpellChecker::setCompletions(const std::string& language, const std::string& partialWord,
                                      std::vector<std::string> completions) {
    std::lock_guard lock(mutex_);
    completions_[{language, partialWord}] = std::move(completions);
}

void FakeSpellChecker::setGuessesPending(bool pending) {
    std::lock_guard lock(mutex_);
    guessesPending_ = pending;
}

void FakeSpellChecker::removeDictionary(const std::string& language) {
    std::lock_guard lock(mutex_);
    // The language is only marked: its words stay stored, but firstMisspelledRange stops before
    // looking at them.
    missing_.insert(language);
}

std::size_t FakeSpellChecker::guessRequests() const {
    std::lock_guard lock(mutex_);
    return guessRequests_;
}

std::vector<std::string> FakeSpellChecker::checkedLanguages() const {
    std::lock_guard lock(mutex_);
    return checkedLanguages_;
}

std::optional<SpellRange> FakeSpellChecker::firstMisspelledRange(std::string_view text, std::string_view language) {
    std::lock_guard lock(mutex_);
    // Recorded before the dictionary test, so a check in a removed language is listed too.
    checkedLanguages_.emplace_back(language);
    if (missing_.contains(language)) return std::nullopt;
    const auto dictionary = words_.find(language);
    // Runs with the mutex held, so it must not call this object's locking methods. Ignored words
    // pass in every language; a language that was neither filled nor removed has no entry, so its
    // other words count as misspelled.
    return findFirstMisspelledRange(text, [&](std::string_view word) {
        if (ignored_.contains(word)) return true;
        return dictionary != words_.end() && dictionary->second.contains(std::string(word));
    });
}

std::optional<std::vector<std::string>> FakeSpellChecker::guesses(std::string_view word, std::string_view language) {
    std::lock_guard lock(mutex_);
    // Counted before the pending test, so unanswered requests are included. While pending the
    // answer is nullopt; a word with no scripted guesses gives an empty list instead.
    ++guessRequests_;
    if (guessesPending_) return std::nullopt;
    const auto found = guesses_.find({std::string(language), std::string(word)});
    return found == guesses_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> FakeSpellChecker::completions(std::string_view partialWord, std::string_view language) {
    std::lock_guard lock(mutex_);
    const auto found = completions_.find({std::string(language), std::string(partialWord)});
    return found == completions_.end() ? std::vector<std::string>{} : found->second;
}

void FakeSpellChecker::ignoreWord(std::string_view word) {
    std::lock_guard lock(mutex_);
    ignored_.emplace(word);
}

bool FakeSpellChecker::hasDictionary(std::string_view language) const {
    std::lock_guard lock(mutex_);
    // True as well for a language that was never given words.
    return !missing_.contains(language);
}

}  // namespace murmurelle
