/*
 * Removes from the head of a ghost the word the user has just typed, and recognises inputs that
 * are little more than a greeting. The first job compares the ghost's leading word with the last
 * typed word, tries a spelling split by spaces if they differ, then settles the spacing of what
 * remains. The second cuts the input into words, folds case and accents, and looks them up in two
 * small tables.
 */
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/PolicyText.h"

#include "MurmurelleBase/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace murmurelle {

using namespace policyText;

namespace {

// Whether `rest` spells `typed` again in two pieces or more separated by spaces (‘bon jour’ after
// ‘bonjour’): the model restating the word with a tokenisation of its own.
bool isSpacedRepeat(std::string_view rest, std::string_view typed) {
    const std::string target = text::nfc(text::lowercased(typed));
    // Very short words are left out, since a couple of stray letters could spell them by chance.
    if (text::graphemeCount(target) < 3) return false;
    const auto characters = text::graphemes(rest);
    std::string collected;
    int pieces = 1;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // A run of spaces counts as one boundary. The caller has dropped the leading spaces, so
        // the first piece is not counted twice.
        if (characters[i] == " ") {
            while (i < characters.size() && characters[i] == " ") ++i;
            if (i == characters.size()) return false;
            ++pieces;
        }
        if (!text::isWordCharacter(FilterText::firstScalar(characters[i]))) return false;
        collected += text::lowercased(characters[i]);
        const std::string sofar = text::nfc(collected);
        // Stops at the first difference, and also when the collected text outgrows the target. For
        // "bonjour" and "bon jour", the sizes meet at the final "r" with two pieces, which is a
        // repeat; an unbroken "bonjour" has one piece and is not.
        if (target.compare(0, sofar.size(), sofar) != 0) return false;
        if (sofar.size() == target.size()) return pieces >= 2;
    }
    return false;
}

// Case and diacritics ignored, as French compares words: ‘Chère’ and ‘chere’ are one word.
std::string foldedForComparison(std::string_view word) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    u.toLower(icu::Locale::getFrance());
    std::string lowered;
    u.toUTF8String(lowered);
    std::string folded;
    // Decomposition splits "è" into "e" and a combining mark, which is then dropped; a composed
    // letter would keep its accent.
    for (char32_t c : text::codePoints(text::nfd(lowered)))
        if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) folded += text::fromCodePoint(c);
    return text::nfc(folded);
}

// Entries must be written as foldedForComparison returns them, lower-case and without accents, or
// they can never match.
constexpr std::array<std::string_view, 18> greetingWords = {
    "bonjour", "bonsoir", "coucou",   "salut",        "salutations", "hello",    "hi",  "hey", "cher",
    "chere",   "madame",  "monsieur", "mademoiselle", "messieurs",   "mesdames", "bjr", "slt", "yo"};
constexpr std::array<std::string_view, 5> addressWords = {"madame", "monsieur", "mademoiselle", "messieurs",
                                                          "mesdames"};

template <std::size_t N>
bool isAmong(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string SuggestionPolicy::dedupLeadingRepeat(std::string_view ghost, std::string_view userTail) {
    if (ghost.empty() || userTail.empty()) return std::string(ghost);
    std::string_view beforeSigns = userTail;
    // Steps back over spaces and signs, so "bonjour, " still yields "bonjour" as the typed word.
    while (!beforeSigns.empty() && !text::isWordCharacter(lastScalar(beforeSigns)))
        beforeSigns = text::dropGraphemeSuffix(beforeSigns, 1);
    const std::string typed = std::string(wordRuns::trailingPartialWord(beforeSigns));
    if (typed.empty()) return std::string(ghost);
    const std::string_view rest = droppingLeadingSpaces(ghost);
    const std::string lead = OutputFilter::leadingWordRun(rest);
    if (lead.empty()) return std::string(ghost);
    // A split repeat discards the whole ghost, whereas a plain one loses just its first word.
    if (!lowercasedEqual(lead, typed)) return isSpacedRepeat(rest, typed) ? std::string() : std::string(ghost);

    // For the ghost "bonjour madame", the tail "bonjour" gets " madame", the tail "bonjour " gets
    // "madame", and the tail "bonjour," gets " madame".
    std::string_view after = rest.substr(lead.size());
    // No separator typed yet: what follows the repeat keeps its own space.
    if (text::isWordCharacter(lastScalar(userTail))) return std::string(after);
    if (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    if (after.empty()) return {};
    if (text::isWhitespace(lastScalar(userTail))) return std::string(after);
    // The tail ends in a sign with no space after it, so a word needs one put back; a sign at the
    // head of the remainder stays attached.
    if (text::isWordCharacter(FilterText::firstScalar(after))) return " " + std::string(after);
    return std::string(after);
}

bool SuggestionPolicy::isGreetingLike(std::string_view input, int maxResidualWords, int maxResidualChars) {
    const std::string_view text = text::trimmed(input);
    // Blank input counts as a greeting, and so does input made of signs alone, further down.
    if (text.empty()) return true;
    std::vector<std::string> pieces;
    std::string piece;
    for (auto character : text::graphemes(text)) {
        if (text::isWordCharacter(FilterText::firstScalar(character))) {
            piece.append(character);
        } else if (!piece.empty()) {
            pieces.push_back(foldedForComparison(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(foldedForComparison(piece));
    if (pieces.empty()) return true;
    if (!isAmong(greetingWords, pieces.front())) return false;
    std::size_t next = 1;
    while (next < pieces.size() && isAmong(addressWords, pieces[next])) ++next;
    // A greeting followed by nothing but forms of address passes whatever the limits are.
    if (next == pieces.size()) return true;
    std::size_t residualChars = 0;
    for (std::size_t i = next; i < pieces.size(); ++i) residualChars += text::graphemeCount(pieces[i]);
    // Both limits must hold. "Bonjour madame la directrice" leaves two words and twelve
    // characters, so limits of 2 and 12 accept it and 2 and 10 do not. Negative limits become zero
    // first, as the cast would turn them into huge values.
    return pieces.size() - next <= static_cast<std::size_t>(std::max(maxResidualWords, 0)) &&
           residualChars <= static_cast<std::size_t>(std::max(maxResidualChars, 0));
}

}  // namespace murmurelle
