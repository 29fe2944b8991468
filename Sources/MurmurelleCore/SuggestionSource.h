#pragma once

#include <string_view>

namespace murmurelle {

// Where a ghost came from.
enum class SuggestionSource { none, wordComplete, learnedWord, history, cache, undoCache, llm };

// The short tag the policy writes into its gate reasons ("vide", "corpus", "undo", ...).
std::string_view tag(SuggestionSource source);

}  // namespace murmurelle
