#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmurelle {

// The text tests made around recording history: what looks like a secret never gets in, and an
// accepted suggestion is stored with only the tail of the sentence before it.
struct SecretHeuristic {
    // True for a run of 16 characters or more that reads like a key, password or token: the whole text
    // when it is one unbroken run of letters, marks, digits and "-_.", or any whitespace-separated piece
    // made of letters, marks and digits only. True as well for a text that is, blanks aside, one word
    // of 8 characters or more mixing letters, digits and other signs (a password shown in the clear),
    // and for a text holding a payment card number (13 to 19 digits, spaces or hyphens between groups,
    // a valid check digit) or an IBAN (with its check digits right).
    static bool looksLikeSecret(std::string_view text);

    // True for a one-time code inside a sentence: a run of 4 to 8 digits (one space or hyphen may split
    // it) a few characters from a word that names it, "code", "OTP", "PIN", "vérification" and the like,
    // before or after it ("Votre code : 482913", "739154 est votre code"). A postcode is no such code.
    static bool holdsOneTimeCode(std::string_view text);

    // The text after the last ".", "!", "?" or line feed, trimmed of spaces and tabs; the whole prefix
    // when nothing follows the last one. At most the last `maxChars` characters, from a word's start
    // when the cut falls inside one.
    static std::string contextTail(std::string_view prefix, std::size_t maxChars);
};

}  // namespace murmurelle
