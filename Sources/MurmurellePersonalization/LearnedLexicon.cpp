/*
 * Learns capitalised words from history entries and completes a typed prefix with them. build
 * splits each entry's text with tokensWithCase, tallies the words under the key made by keyOf, and
 * keeps those that pass the stopword and capital tests. completion makes its search key with the
 * same keyOf, which is what lets a typed prefix meet the stored keys. Once built, the entries are
 * only read.
 */
#include "MurmurellePersonalization/LearnedLexicon.h"

#include "MurmurellePersonalization/EntryText.h"
#include "MurmurellePersonalization/UnicodeProperties.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {

// Built on the first call and kept for the life of the program, so the reference stays valid.
const std::unordered_set<std::string>& LearnedLexicon::defaultStopwords() {
    static const std::unordered_set<std::string> words = {
        "monsieur",      "madame",  "mademoiselle", "messieurs", "mesdames",   "mme",      "mlle",         "bonjour",
        "bonsoir",       "bonne",   "bonnes",       "salut",     "coucou",     "merci",    "cordialement", "bienvenue",
        "félicitations", "bravo",   "cher",         "chère",     "chers",      "chères",   "voici",        "voilà",
        "ouais",         "lundi",   "mardi",        "mercredi",  "jeudi",      "vendredi", "samedi",       "dimanche",
        "janvier",       "février", "mars",         "avril",     "mai",        "juin",     "juillet",      "août",
        "septembre",     "octobre", "novembre",     "décembre",  "historique", "entrée",   "tabulation",   "paramètres",
        "préférences",   "accueil", "anglais",      "français",  "english",    "internet",
    };
    return words;
}

// `character` is one character already: its first code point decides.
static bool isLetterCharacter(std::string_view character) {
    const auto first = unicodeProperties::firstCodePoint(character);
    return first && unicodeProperties::isAlphabetic(*first);
}

// Several code points make a capital when uppercasing keeps them and lowercasing does not.
static bool isUppercaseCharacter(std::string_view character) {
    const auto points = text::codePoints(character);
    if (points.empty()) return false;
    if (points.size() == 1) return text::isUppercase(points.front());
    return text::uppercased(character) == character && text::lowercased(character) != character;
}

static bool endsSentence(std::string_view character) {
    return character == "." || character == "!" || character == "?" || character == ":" || character == "\n";
}

// The key of a word: lowercase and composed, so that a decomposed accent finds the same entry.
static std::string keyOf(std::string_view word) {
    // ASCII text is already composed, so lowering its letters byte by byte is enough and skips the
    // Unicode work.
    if (unicodeProperties::isAscii(word)) {
        std::string key(word);
        for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return key;
    }
    return text::nfc(text::lowercased(word));
}

// Keeps the case but merges composed and decomposed spellings, so both count as one written form.
static std::string composed(std::string_view word) {
    return unicodeProperties::isAscii(word) ? std::string(word) : text::nfc(word);
}

std::vector<LearnedLexicon::Token> LearnedLexicon::tokensWithCase(std::string_view input) {
    std::vector<Token> tokens;
    std::string buffer;
    std::size_t bufferLength = 0;
    std::string_view firstCharacter;
    bool sentenceStart = true;
    bool pendingSentenceEnd = false;

    auto flush = [&] {
        // A single letter gives no token and leaves the sentence start as it was: in "À Paris" the
        // word "Paris" still counts as the opening one.
        if (bufferLength >= 2) {
            tokens.push_back({buffer, isUppercaseCharacter(firstCharacter) && !sentenceStart});
            sentenceStart = false;
        }
        buffer.clear();
        bufferLength = 0;
        // A terminator takes effect only here, so a word glued to it still counts as mid-sentence.
        if (pendingSentenceEnd) {
            sentenceStart = true;
            pendingSentenceEnd = false;
        }
    };

    for (std::string_view character : text::graphemes(input)) {
        if (isLetterCharacter(character)) {
            if (bufferLength == 0) firstCharacter = character;
            buffer.append(character);
            ++bufferLength;
            continue;
        }
        // This must run even with an empty buffer. In "Oui. Paris" the full stop only sets the
        // pending mark, and the flush at the space turns it into a sentence start before "Paris"
        // is read.
        flush();
        if (endsSentence(character)) pendingSentenceEnd = true;
    }
    // A text ending in a letter has no separator after it to push its last word.
    flush();
    return tokens;
}

LearnedLexicon LearnedLexicon::build(const std::vector<TypingHistoryEntry>& from,
                                     const std::unordered_set<std::string>& stopwords, const CancelToken& cancel) {
    // One tally gathers all the spellings of a key: "Paris", "PARIS" and "paris" share the total
    // but have separate counts in the forms.
    struct Tally {
        std::int64_t total = 0;
        std::int64_t capitalisedMidSentence = 0;
        std::vector<std::pair<std::string, std::int64_t>> forms;  // in order of first appearance
    };
    std::unordered_map<std::string, Tally> tallies;

    for (const TypingHistoryEntry& entry : from) {
        // Checked once per entry; the tallies made so far are dropped and the empty lexicon is
        // returned.
        if (cancel.isCancelled()) return {};
        for (const Token& token : tokensWithCase(entryText(entry))) {
            Tally& tally = tallies[keyOf(token.word)];
            ++tally.total;
            if (token.capMid) ++tally.capitalisedMidSentence;
            std::string form = composed(token.word);
            const auto it = std::find_if(tally.forms.begin(), tally.forms.end(),
                                         [&form](const auto& seen) { return seen.first == form; });
            if (it == tally.forms.end())
                tally.forms.emplace_back(std::move(form), 1);
            else
                ++it->second;
        }
    }

    std::unordered_set<std::string> stopKeys;
    // Stopwords are composed but not lowercased, so they must be given in lower case to match a
    // key.
    for (const std::string& word : stopwords) stopKeys.insert(composed(word));

    LearnedLexicon lexicon;
    for (auto& [key, tally] : tallies) {
        if (stopKeys.contains(key)) continue;
        // Exactly half is enough: 2 capitals out of 4 compare 2.0 with 2 and stay, while 1 out of
        // 3 compares 1.5 with 1 and goes.
        if (static_cast<float>(tally.total) * 0.5f > static_cast<float>(tally.capitalisedMidSentence)) continue;
        const std::pair<std::string, std::int64_t>* best = nullptr;
        // The strict comparison leaves a tie to the spelling met first.
        for (const auto& form : tally.forms)
            if (!best || form.second > best->second) best = &form;
        lexicon.entries_.emplace(key, Entry{best ? best->first : key, tally.total});
    }
    return lexicon;
}

// With "Marseille" seen 5 times and "Martin" 3, "Mar" gives "seille": the total is 8 and the
// needed share 4. With frequencies 3, 2 and 2 the needed share is 3.5, so nothing is offered.
std::optional<std::string> LearnedLexicon::completion(std::string_view prefix, int minFreq, float minShare,
                                                      int minPrefix) const {
    if (entries_.empty()) return std::nullopt;
    const std::size_t typedLength = text::graphemeCount(prefix);
    if (static_cast<std::int64_t>(typedLength) < minPrefix) return std::nullopt;
    if (!isUppercaseCharacter(text::firstGrapheme(prefix))) return std::nullopt;

    const std::string lowered = keyOf(prefix);
    const std::size_t loweredLength = text::graphemeCount(lowered);
    std::int64_t total = 0;
    const Entry* best = nullptr;
    for (const auto& [key, entry] : entries_) {
        // Both sides are composed, so a byte comparison rules out almost every key cheaply.
        if (key.compare(0, lowered.size(), lowered) != 0) continue;
        // A word already typed in full is no candidate, and its frequency stays out of the total.
        if (text::graphemeCount(key) <= loweredLength || !text::hasCanonicalPrefix(key, lowered)) continue;
        total += entry.freq;
        if (!best || entry.freq > best->freq) best = &entry;
    }
    if (!best || best->freq < minFreq) return std::nullopt;
    if (minShare * static_cast<float>(std::max<std::int64_t>(total, 1)) > static_cast<float>(best->freq))
        return std::nullopt;

    // Cut by what was typed, not by the lowercased form: lowercasing may change the length.
    const std::string_view remainder = text::dropGraphemePrefix(best->canonical, typedLength);
    // A written form with no more characters than were typed gives no completion rather than an
    // empty one.
    if (remainder.empty()) return std::nullopt;
    return std::string(remainder);
}

std::vector<LearnedLexicon::Term> LearnedLexicon::terms() const {
    // The terms are copies, so the list stays usable after the lexicon is gone.
    std::vector<Term> result;
    result.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) result.push_back({entry.canonical, entry.freq});
    std::stable_sort(result.begin(), result.end(), [](const Term& a, const Term& b) { return a.freq > b.freq; });
    return result;
}

}  // namespace murmurelle
