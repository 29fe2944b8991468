/*
 * Counts how many of the fixed typing languages lack a dictionary and how many lack a word list,
 * then logs at most one warning of each kind, carrying the count but not the language.
 */
#include "MurmurelleTyping/SpellingLanguages.h"

#include "MurmurelleLog/Log.h"
#include "MurmurellePlatform/SpellChecker.h"

namespace murmurelle {

void reportMissingSpellingFiles(const SpellChecker& checker) {
    std::int64_t missingDictionaries = 0;
    std::int64_t missingWordLists = 0;
    for (const auto language : spellingLanguages) {
        if (!checker.hasDictionary(language)) ++missingDictionaries;
        if (!checker.hasWordList(language)) ++missingWordLists;
    }
    if (missingDictionaries > 0) Log::warn(LogModule::input, "spell_dictionary_missing", missingDictionaries);
    if (missingWordLists > 0) Log::warn(LogModule::input, "spell_word_list_missing", missingWordLists);
}

}  // namespace murmurelle
