#include "MurmurellePersonalization/SecretHeuristic.h"

#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <unicode/uchar.h>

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

static std::string asciiDigitsAndLetters(std::string_view text) {
    std::string kept;
    for (const char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) kept += c;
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

static bool holdsCardNumberOrIban(std::string_view text) {
    // Groups as printed on a card or a statement; a longer run of digits around them is something else.
    static const Regex card(R"((?<![0-9\-])[0-9](?:[ \-]?[0-9]){12,18}(?![0-9\-]))");
    static const Regex iban(R"((?<![A-Za-z0-9])[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]){11,30}(?![A-Za-z0-9]))");
    for (const auto& match : card.allMatches(text))
        if (passesLuhn(asciiDigitsAndLetters(match.in(text)))) return true;
    for (const auto& match : iban.allMatches(text))
        if (passesIbanCheck(asciiDigitsAndLetters(match.in(text)))) return true;
    return false;
}

bool SecretHeuristic::looksLikeSecret(std::string_view text) {
    if (looksLikePasswordAlone(text) || holdsCardNumberOrIban(text)) return true;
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
        R"((?:code(?![ \t]+postal)s?|otp|pin|passcode|v[ée]rification|verification|authentification|authentication|)"
        R"(2fa|mfa|one-time|usage unique|s[ée]curit[ée]|security))";
    static constexpr const char* digits = R"((?<![0-9])[0-9](?:[ \-]?[0-9]){3,7}(?![0-9]))";
    // A few characters between the two, none of them a digit or a line break: "code : ", "code de
    // vérification est ", " est votre code".
    static const Regex before(std::string("(?i)\\b") + namingWord + "\\b[^0-9\\n]{0,32}?" + digits);
    static const Regex after(std::string("(?i)") + digits + "[^0-9\\n]{0,32}?\\b" + namingWord + "\\b");
    return before.contains(text) || after.contains(text);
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
    return std::string(text::graphemeSuffix(tail, maxChars));
}

}  // namespace murmurelle
