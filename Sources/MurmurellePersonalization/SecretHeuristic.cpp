#include "MurmurellePersonalization/SecretHeuristic.h"
#include "MurmurellePersonalization/HistoryTextFilters.h"

#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace murmurelle {

namespace {
constexpr std::size_t minSecretLength = 16;
constexpr std::size_t minPasswordLength = 8;
}  // namespace

static bool isLetterMarkOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

static bool isIdentifierPunctuation(char32_t c) {
    return c == U'-' || c == U'_' || c == U'.';
}

template <class Admitted>
static bool allScalars(std::string_view piece, Admitted admitted) {
    for (char32_t c : text::codePoints(piece))
        if (!admitted(c)) return false;
    return true;
}

// One word alone, as a password typed where it shows: letters, digits and other signs all in it.
static bool looksLikePasswordAlone(std::string_view text) {
    const auto word = text::trimmed(text);
    const auto characters = text::graphemes(word);
    if (characters.size() < minPasswordLength) return false;
    bool letter = false, digit = false, sign = false;
    for (auto character : characters) {
        if (text::isWhitespaceGrapheme(character)) return false;
        const auto scalars = text::codePoints(character);
        const char32_t c = scalars.empty() ? U'\uFFFD' : scalars.front();
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        letter = letter || (category & U_GC_L_MASK) != 0;
        digit = digit || (category & U_GC_N_MASK) != 0;
        sign = sign || (category & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) == 0;
    }
    return letter && digit && sign;
}

// Letters upper-cased: an IBAN is copied in lower case as often as in capitals.
static std::string asciiDigitsAndLetters(std::string_view text) {
    std::string kept;
    for (const char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            kept += c;
        else if (c >= 'a' && c <= 'z')
            kept += static_cast<char>(c - 'a' + 'A');
    return kept;
}

static bool passesLuhn(std::string_view digits) {
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (doubled && (d *= 2) > 9) d -= 9;
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// ISO 13616: the country and check digits moved to the end, letters as 10 to 35, the number mod 97 is 1.
static bool passesIbanCheck(std::string_view iban) {
    const std::string moved = std::string(iban.substr(4)) + std::string(iban.substr(0, 4));
    int remainder = 0;
    for (const char c : moved) {
        const int value = c >= 'A' ? c - 'A' + 10 : c - '0';
        remainder = (value >= 10 ? remainder * 100 : remainder * 10) + value;
        remainder %= 97;
    }
    return remainder == 1;
}

// The French social-security number: its 13 digits (Corsica's "2A" and "2B" counted as 19 and 18) mod
// 97, taken from 97, give its last two.
static bool passesNirCheck(std::string_view nir) {
    if (nir.size() != 15) return false;
    std::string digits(nir.substr(0, 13));
    long long offset = 0;
    if (digits[6] == 'A' || digits[6] == 'B') {
        offset = digits[6] == 'A' ? 1000000 : 2000000;
        digits[6] = '0';
    }
    long long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    number -= offset;
    const int key = (nir[13] - '0') * 10 + (nir[14] - '0');
    return key == 97 - static_cast<int>(number % 97);
}

// The spaces that group digits: French typography puts a no-break or a narrow no-break space where
// others type a plain one.
#define MURMURELLE_GROUP_SPACE R"([ \-\u00A0\u202F\u2009])"

static bool holdsCardNumberOrIban(std::string_view text) {
    // Groups as printed on a card or a statement; a longer run of digits around them is something else.
    static const Regex card(R"((?<![0-9\-])[0-9](?:)" MURMURELLE_GROUP_SPACE R"(?[0-9]){12,18}(?![0-9\-]))");
    static const Regex iban(
        R"((?<![A-Za-z0-9])[A-Za-z]{2}[0-9]{2}(?:[ \u00A0\u202F\u2009]?[A-Za-z0-9]){11,30}(?![A-Za-z0-9]))");
    static const Regex nir(R"((?<![0-9])[12][ .\u00A0\u202F]?[0-9]{2}[ .\u00A0\u202F]?[0-9]{2}[ .\u00A0\u202F]?)"
                           R"((?:[0-9]{2}|2[AB])[ .\u00A0\u202F]?[0-9]{3}[ .\u00A0\u202F]?[0-9]{3})"
                           R"([ .\u00A0\u202F]?[0-9]{2}(?![0-9]))");
    for (const auto& match : card.allMatches(text))
        if (passesLuhn(asciiDigitsAndLetters(match.in(text)))) return true;
    // The account may run into the next word ("…189 demain" reads as more of it in lower case): every
    // length an IBAN can have, from the longest.
    for (const auto& match : iban.allMatches(text)) {
        const std::string account = asciiDigitsAndLetters(match.in(text));
        for (std::size_t length = std::min<std::size_t>(account.size(), 34); length >= 15; --length)
            if (passesIbanCheck(std::string_view(account).substr(0, length))) return true;
    }
    for (const auto& match : nir.allMatches(text))
        if (passesNirCheck(asciiDigitsAndLetters(match.in(text)))) return true;
    return false;
}

// A word with digits, signs or a capital inside it; a sentence's last word keeps its full stop or comma,
// which is no sign of a password.
static bool couldNotBeAWord(std::string_view word) {
    bool digit = false, sign = false, innerCapital = false;
    std::size_t index = 0;
    const auto scalars = text::codePoints(word);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(scalars[i]));
        const bool trailingStop =
            i + 1 == scalars.size() && (scalars[i] == U'.' || scalars[i] == U',' || scalars[i] == U';');
        digit = digit || (category & U_GC_N_MASK) != 0;
        sign = sign || (!trailingStop && (category & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) == 0);
        innerCapital = innerCapital || (index > 0 && (category & U_GC_LU_MASK) != 0);
        ++index;
    }
    return digit || sign || innerCapital;
}

// A credential in a sentence, in the shapes services print them: a password after the words that name
// it, a key or token after its name and an "=" or ":", the prefixes of the tokens people copy most
// (GitHub's, Slack's, GitLab's, AWS's access keys, a bearer header, a JWT).
static bool holdsCredential(std::string_view text) {
    static const Regex tokens(R"((?<![A-Za-z0-9])(?:(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20,})"
                              R"(|github_pat_[A-Za-z0-9_]{20,}|xox[abposr]-[A-Za-z0-9-]{10,})"
                              R"(|glpat-[A-Za-z0-9_-]{20,}|sk-[A-Za-z0-9_-]{20,}|AKIA[0-9A-Z]{16})"
                              R"(|eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{4,}))");
    static const Regex bearer(R"((?i)\bbearer[ \t]+[A-Za-z0-9._~+/=-]{16,})");
    // "aws_secret_access_key = …", "API_TOKEN: …", "client-secret=…": a name that says what follows.
    static const Regex keyValue(R"((?i)(?<![A-Za-z0-9])[A-Za-z0-9_.-]*(?:secret|token|api[_-]?key|access[_-]?key)"
                                R"(|passw(?:or)?d|pwd|private[_-]?key)[A-Za-z0-9_.-]*[ \t]*[:=][ \t]*["']?)"
                                R"([A-Za-z0-9+/=._~-]{12,})");
    // "mot de passe temporaire : 48291357", "ton mot de passe est Soleil2024!": a word that could not be
    // one of the sentence's (digits, signs, a capital inside it), or any word alone after the colon at
    // the end of its line.
    static const Regex afterColon(R"((?i)\b(?:mots? de passe|mdp|password|passphrase|passcode|passwort)\b)"
                                  R"([^\n.!?:]{0,40}?:[ \t\u00A0\u202F]*(?:\n[ \t]*)?([^\s"»]{4,}))");
    static const Regex afterVerb(R"((?i)\b(?:mots? de passe|mdp|password|passphrase|passwort)\b[^\n.!?:]{0,40}?)"
                                 R"(\b(?:est|reste|sera|devient|is|will be)[ \t]+(?:le |la |l'|« ?|")?)"
                                 R"(([^\s"»]{6,}))");
    static const Regex rightAfter(
        R"((?i)\b(?:mots? de passe|mdp|password|passphrase|passwort)[ \t\u00A0]+([^\s"»]{6,}))");
    if (tokens.contains(text) || bearer.contains(text) || keyValue.contains(text)) return true;
    for (const auto& match : afterColon.allMatches(text)) {
        const auto word = match.group(text, 1);
        if (!word) continue;
        const std::size_t end = static_cast<std::size_t>(word->data() - text.data()) + word->size();
        const auto rest = text.substr(end);
        if (couldNotBeAWord(*word) || rest.find_first_not_of(" \t\r") == std::string_view::npos ||
            rest[rest.find_first_not_of(" \t\r")] == '\n')
            return true;
    }
    for (const Regex* pattern : {&afterVerb, &rightAfter})
        for (const auto& match : pattern->allMatches(text))
            if (const auto word = match.group(text, 1); word && couldNotBeAWord(*word)) return true;
    return false;
}

bool SecretHeuristic::looksLikeSecret(std::string_view text) {
    if (looksLikePasswordAlone(text) || holdsCardNumberOrIban(text) || holdsCredential(text)) return true;
    const auto characters = text::graphemes(text);
    bool hasWhitespace = false;
    for (auto character : characters)
        if (text::isWhitespaceGrapheme(character)) hasWhitespace = true;

    if (characters.size() >= minSecretLength && !hasWhitespace &&
        allScalars(text, [](char32_t c) { return isLetterMarkOrNumber(c) || isIdentifierPunctuation(c); }))
        return true;

    // Inside a sentence only runs of letters and digits count: "-", "_" and "." join ordinary words too.
    std::size_t pieceStart = 0, pieceLength = 0, offset = 0;
    auto pieceLooksSecret = [&] {
        return pieceLength >= minSecretLength &&
               allScalars(text.substr(pieceStart, offset - pieceStart), isLetterMarkOrNumber);
    };
    for (auto character : characters) {
        if (text::isWhitespaceGrapheme(character)) {
            if (pieceLooksSecret()) return true;
            pieceLength = 0;
            pieceStart = offset + character.size();
        } else {
            ++pieceLength;
        }
        offset += character.size();
    }
    return pieceLooksSecret();
}

bool SecretHeuristic::holdsOneTimeCode(std::string_view text) {
    // The words that name a code sent by a bank, a shop or a login page, in French and English.
    static constexpr const char* namingWord =
        R"((?:code(?![ \t]+postal)s?|otp|pin|passcode|v[ée]rification|verification|authentification|)"
        R"(authentication|2fa|mfa|one-time|usage unique|s[ée]curit[ée]|security|temporaire|temporary))";
    // Four to eight digits, grouped or not; a phone number's or a longer number's digits around them
    // make them part of something else.
    static constexpr const char* digits = R"(((?<![0-9]|[0-9][ \-\u00A0\u202F\u2009])[0-9](?:)" MURMURELLE_GROUP_SPACE
                                          R"(?[0-9]){3,7}(?![0-9]|[ \-\u00A0\u202F\u2009][0-9])))";
    // Between the two, within one sentence and without other digits: "code : ", "code de vérification
    // pour vous connecter à votre espace est ", " est votre code"; or the code alone on the line after
    // its label ("Votre code de vérification :" then the code).
    static const Regex before(std::string("(?i)\\b") + namingWord + "\\b[^0-9\\n.!?]{0,80}?(?:\\n[ \\t]*)?" + digits);
    static const Regex after(std::string("(?i)") + digits + "[^0-9\\n.!?]{0,80}?\\b" + namingWord + "\\b");
    // A year after the words that date things is no code: "le code civil de 1804", "en 2024, le code".
    static const Regex dated(R"((?i)\b(?:de|du|des|en|depuis|dès|vers|avant|après|jusqu'en|in|of|since|from|by|)"
                             R"(until|before|after|around)[ \t\u00A0]+$)");
    const auto isYear = [](std::string_view code) { return code.size() == 4 && (code[0] == '1' || code[0] == '2'); };
    for (const Regex* pattern : {&before, &after})
        for (const auto& match : pattern->allMatches(text)) {
            const auto code = match.group(text, 1);
            if (!code) return true;
            const std::size_t at = static_cast<std::size_t>(code->data() - text.data());
            const std::string_view lead = text.substr(at >= 24 ? at - 24 : 0, at >= 24 ? 24 : at);
            if (isYear(*code) && dated.contains(lead)) continue;
            return true;
        }
    return false;
}

static bool isSentenceEnd(std::string_view character) {
    return character == "." || character == "!" || character == "?" || character == "\n";
}

static std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string SecretHeuristic::contextTail(std::string_view prefix, std::size_t maxChars) {
    const auto boundaries = text::graphemeBoundaries(prefix);
    std::string_view tail = prefix;
    for (std::size_t i = boundaries.size() - 1; i > 0; --i) {
        const std::string_view character = prefix.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]);
        if (!isSentenceEnd(character)) continue;
        const auto after = trimmedOfSpacesAndTabs(prefix.substr(boundaries[i]));
        if (!after.empty()) tail = after;
        break;
    }
    return std::string(HistoryTextFilters::wordAlignedSuffix(tail, maxChars));
}

#undef MURMURELLE_GROUP_SPACE

}  // namespace murmurelle
