/*
 * Maps each suggestion source to a string literal, so the returned view stays valid for the whole
 * run; a value outside the enumeration gets the same tag as none.
 */
#include "MurmurelleCore/SuggestionSource.h"

namespace murmurelle {

std::string_view tag(SuggestionSource source) {
    switch (source) {
        case SuggestionSource::none: return "vide";
        case SuggestionSource::wordComplete: return "wordComplete";
        case SuggestionSource::learnedWord: return "learnedWord";
        case SuggestionSource::history: return "corpus";
        case SuggestionSource::cache: return "cache";
        case SuggestionSource::undoCache: return "undo";
        case SuggestionSource::llm: return "llm";
    }
    return "vide";
}

}  // namespace murmurelle
