#pragma once

#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurellePlatform/SpellChecker.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace murmurelle {

// Where each language's dictionary and word list are.
struct SpellingLanguageFiles {
    std::string language;              // "fr", "en"
    std::filesystem::path affix;       // Hunspell .aff
    std::filesystem::path dictionary;  // Hunspell .dic
    std::filesystem::path wordList;    // one word a line, for completions

    bool operator==(const SpellingLanguageFiles&) const = default;
};

// French and English from the system's dictionary packages.
std::vector<SpellingLanguageFiles> standardSpellingFiles();

// Where the dictionaries load and guesses are worked out. Hunspell takes up to 160 ms for one
// French word and half a second to load both languages, so the application keeps that off the
// threads that wait on it; tests and tools may simply wait.
enum class GuessTiming { inBackground, onCallingThread };

// The spell checker on Hunspell, with completions from word lists that the same language's
// dictionary accepts. Guesses and completions are remembered for the life of the process; checks
// are fast enough to make every time. A language whose files are missing steps down (see
// SpellChecker) instead of failing. In the background timing the constructor returns at once, and a
// call made while the dictionaries still load waits for them, except on a thread that must not wait
// (ScopedDisallowWaits), which is answered as if the language had no files until then.
class HunspellSpellChecker final : public SpellChecker {
public:
    explicit HunspellSpellChecker(std::vector<SpellingLanguageFiles> languages = standardSpellingFiles(),
                                  GuessTiming timing = GuessTiming::inBackground);
    ~HunspellSpellChecker() override;
    HunspellSpellChecker(const HunspellSpellChecker&) = delete;
    HunspellSpellChecker& operator=(const HunspellSpellChecker&) = delete;

    std::optional<SpellRange> firstMisspelledRange(std::string_view text, std::string_view language) override;
    std::optional<std::vector<std::string>> guesses(std::string_view word, std::string_view language) override;
    std::vector<std::string> completions(std::string_view partialWord, std::string_view language) override;
    void ignoreWord(std::string_view word) override;
    bool hasDictionary(std::string_view language) const override;
    bool hasWordList(std::string_view language) const override;

    // Runs `task` once the dictionaries are loaded: on the loading thread in the background timing, at
    // once in the calling-thread one. The checker outlives the task.
    void whenLoaded(UniqueFunction<void()> task);

    // Blocks until every guess asked for so far is known. For tests and benchmarks; never on the main thread.
    void waitForPendingGuesses();

    // How many completions one request gives at most.
    static constexpr std::size_t completionLimit = 16;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace murmurelle
