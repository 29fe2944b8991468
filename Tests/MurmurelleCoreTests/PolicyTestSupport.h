#pragma once

#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurellePersonalization/TypingHistoryEntry.h"
#include "MurmurelleTesting/FakeSpellChecker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurelle {

// The policy on a fixed French and English word list, so that what counts as a word is written
// down here and not left to the installed dictionaries.
class PolicyTest : public ::testing::Test {
protected:
    PolicyTest() {
        spelling_.addWords(
            "fr",
            {"à",     "au",          "avec",  "bien",   "bientôt", "bon",      "Bonjour", "bonjour", "bonsoir", "chat",
             "chats", "cinéma",      "ce",    "demain", "dis",     "je",       "Je",      "le",      "les",     "merci",
             "Merci", "nous",        "noirs", "parc",   "pour",    "pourquoi", "quoi",    "soir",    "tous",    "tout",
             "vais",  "aujourd'hui", "mardi", "mars",   "midi",    "lac",      "bois"});
        spelling_.addWords("en", {"hello", "ok"});
    }

    static TypingHistoryEntry prose(std::string accepted, std::string contextBefore = {}) {
        TypingHistoryEntry entry;
        entry.contextBefore = std::move(contextBefore);
        entry.accepted = std::move(accepted);
        entry.source = EntrySource::prose;
        return entry;
    }

    FakeSpellChecker spelling_;
    SuggestionPolicy policy_{spelling_};
};

}  // namespace murmurelle
