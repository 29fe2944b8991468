/*
 * Pins down which typed texts SecretHeuristic takes for a secret, and how it cuts a prefix down to
 * the sentence being typed. Both tests are tables of labelled French samples run through one
 * static function, with near misses next to the hits so that each threshold is held from both
 * sides.
 */
#include "MurmurellePersonalization/SecretHeuristic.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(SecretHeuristicTest, LooksLikeSecret) {
    // Several rules overlap here. A run of 16 letters or digits counts anywhere, but a sign
    // attached to it in a sentence rules it out, even after 17. Hyphen, underscore and full stop
    // join a run only when the text is a single word. A shorter mix of letter, digit and sign
    // needs 8 characters and must stand alone or be named. Spaces and hyphens split runs but not
    // card numbers: 4111 1111 1111 1111 has a Luhn sum of 30 and passes, while ending in 2 gives
    // 31.
    const struct {
        const char* label;
        std::string_view text;
        bool secret;
    } cases[] = {
        {"17 letters and digits", "a8F3kQ9zL2mN7pR4t", true},
        {"the same run split by a space", "a8F3kQ9zL a2mN7pR4t", false},
        {"15 in a row", "a8F3kQ9zL2mN7pR", false},
        {"16 in a row", "a8F3kQ9zL2mN7pR4", true},
        {"16 inside a sentence", "mon code est a8F3kQ9zL2mN7pR4 voilà", true},
        {"identifier with -_. alone", "api-key_v2.a8F3kQ9z", true},
        {"the identifier then a word", "api-key_v2.a8F3kQ9z merci", false},
        {"25-letter word alone", "anticonstitutionnellement", true},
        {"25-letter word in a sentence", "c'est anticonstitutionnellement faux", true},
        {"ordinary sentence", "Je reviens vers vous demain matin.", false},
        {"long run across a line break", "abcdefgh\nijklmnopq", false},
        {"accented letters count as letters", "éèàùâêîôûçéèàùâê", true},
        {"a symbol breaks the run in a sentence", "code a8F3kQ9zL2mN7pR4t! merci", false},
        // A password typed where it shows, alone in its field.
        {"letters, digits and a sign, alone", "Soleil2024!", true},
        {"the same between blanks", " Soleil2024!\n", true},
        {"eight characters", "Sol2024!", true},
        {"seven characters", "So2024!", false},
        {"the same inside a sentence, after the words that name it", "mon mot de passe Soleil2024! est faux", true},
        {"the same inside a sentence, named nowhere", "j'ai écrit Soleil2024! au tableau", false},
        {"letters and digits only", "Paris2024", false},
        {"letters and a hyphen only", "rendez-vous", false},
        {"letters, a digit and an accent only", "été2024é", false},
        // Payment cards and bank accounts, wherever they stand; their check digits must be right.
        {"a card number in groups", "4111 1111 1111 1111", true},
        {"a card number in a sentence", "ma carte 5555-5555-5555-4444 expire", true},
        {"a wrong check digit", "4111 1111 1111 1112", false},
        {"an IBAN in a sentence", "virement sur FR76 3000 6000 0112 3456 7890 189 demain", true},
        {"an IBAN with a wrong check", "FR76 3000 6000 0112 3456 7890 188", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SecretHeuristic::looksLikeSecret(c.text), c.secret);
    }
}

TEST(SecretHeuristicTest, ContextTailKeepsTheCurrentSentence) {
    // Longer than the limit of 80 and without a sentence end, so the length alone decides the cut.
    const std::string longPrefix(120, 'x');
    // A terminator cuts only if more than blanks follow it; otherwise the prefix stays whole, down
    // to its line feed. The last case applies both cuts: after "Oui. " there are 90 characters,
    // the final e and its accent being one, so 10 of the 40 a's go and 30 stay. Counting code
    // points would leave 29, and counting bytes 28.
    const struct {
        const char* label;
        std::string prefix;
        std::string tail;
    } cases[] = {
        {"after a full stop", "Merci pour tout. À bientôt", "À bientôt"},
        {"ends with an exclamation mark", "Merci pour tout!", "Merci pour tout!"},
        {"full stop then a line feed", "Merci.\n", "Merci.\n"},
        {"tabs and spaces trimmed, not the text", "Fin ?\t Et  puis \t", "Et  puis"},
        {"no terminator: the last 80 characters", longPrefix, std::string(80, 'x')},
        {"empty", "", ""},
        {"the cut counts characters, not bytes", "Oui. " + std::string(40, 'a') + std::string(50, 'e') + "\u0301",
         std::string(30, 'a') + std::string(49, 'e') + "e\u0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SecretHeuristic::contextTail(c.prefix, 80), c.tail);
    }
}

}  // namespace
}  // namespace murmurelle
