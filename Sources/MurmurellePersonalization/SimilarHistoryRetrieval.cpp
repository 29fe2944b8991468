/*
 * Turns the tail and each history entry into word sets, scores each pair by overlap, and joins the
 * texts of chosen entries into one block. Both sides go through the same tokenizer, so letter case
 * does not keep equal words apart. Nothing is cached: each ranking tokenizes all the entries
 * again, so its cost grows with the history. The only lasting state is the stop word set, built on
 * first use and only read afterwards.
 */
#include "MurmurellePersonalization/SimilarHistoryRetrieval.h"

#include "MurmurellePersonalization/EntryText.h"
#include "MurmurellePersonalization/UnicodeProperties.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {

const std::unordered_set<std::string>& SimilarHistoryRetrieval::stopWords() {
    static const std::unordered_set<std::string> words = {
        "de",  "la", "le",  "les", "un",   "une",  "des",  "et",  "à",   "a",    "en",  "du",  "au",
        "aux", "ce", "ces", "ça",  "se",   "sa",   "son",  "ses", "ne",  "pas",  "que", "qui", "où",
        "ou",  "si", "y",   "d",   "the",  "is",   "and",  "of",  "to",  "in",   "for", "on",  "at",
        "by",  "be", "as",  "it",  "this", "that", "with", "are", "was", "were",
    };
    return words;
}

// Hyphens at the ends are set aside for the test alone; the token keeps them. "le-" is measured as
// "le" and dropped as a stop word, while "a-b" counts three characters and stays.
static bool keepsToken(std::string_view token) {
    const std::size_t first = token.find_first_not_of('-');
    if (first == std::string_view::npos) return false;
    const std::string_view core = token.substr(first, token.find_last_not_of('-') - first + 1);
    return text::graphemeCount(core) >= 2 && !SimilarHistoryRetrieval::stopWords().contains(std::string(core));
}

static std::string lowercasedText(std::string_view text) {
    if (!unicodeProperties::isAscii(text)) return text::lowercased(text);
    std::string lower(text);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
}

std::vector<std::string> SimilarHistoryRetrieval::tokenize(std::string_view input) {
    std::vector<std::string> tokens;
    const std::string lower = lowercasedText(input);
    std::string current;
    auto emit = [&] {
        if (current.empty()) return;
        std::string token = unicodeProperties::isAscii(current) ? std::move(current) : text::nfc(current);
        // A moved-from string has no specified content, so the clear is what makes the next run
        // start empty.
        current.clear();
        if (keepsToken(token)) tokens.push_back(std::move(token));
    };
    // Code point by code point on purpose: a combining accent typed apart splits the word before it.
    const auto length = static_cast<std::int32_t>(lower.size());
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t start = offset;
        UChar32 c;
        U8_NEXT(lower.data(), offset, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8 but still advances, so the loop ends;
        // the replacement character is neither letter nor number and splits the run.
        const auto point = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
        if (unicodeProperties::isAlphabetic(point) || unicodeProperties::hasNumericType(point)) {
            current.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
        } else if (point == U'-') {
            // A hyphen with no run before it is skipped, so no token starts with one: "-peut-être"
            // gives "peut-être".
            if (!current.empty()) current.push_back('-');
        } else {
            emit();
        }
    }
    // The last run may have no separator after it to close it.
    emit();
    return tokens;
}

double SimilarHistoryRetrieval::jaccard(const std::unordered_set<std::string>& a,
                                        const std::unordered_set<std::string>& b) {
    if (a.empty() || b.empty()) return 0;
    const auto& smaller = a.size() <= b.size() ? a : b;
    const auto& larger = a.size() <= b.size() ? b : a;
    std::size_t shared = 0;
    for (const std::string& token : smaller) shared += larger.contains(token) ? 1 : 0;
    if (shared == 0) return 0;
    // The union is both sizes less the shared words, which would otherwise count twice: sets of 3
    // and 5 sharing 2 give 2 / 6, about 0.33.
    return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

static std::unordered_set<std::string> tokenSet(std::string_view text) {
    auto tokens = SimilarHistoryRetrieval::tokenize(text);
    return {std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end())};
}

std::vector<TypingHistoryEntry> SimilarHistoryRetrieval::rank(const std::vector<TypingHistoryEntry>& entries,
                                                              std::string_view userTail, int limit) {
    const auto tail = tokenSet(userTail);
    // Past this test the limit is at least 1; a negative one would become a huge count when cast
    // to size_t below.
    if (tail.empty() || limit < 1) return {};

    struct Scored {
        double score;
        const TypingHistoryEntry* entry;
    };
    std::vector<Scored> kept;
    for (const TypingHistoryEntry& entry : entries) {
        const double score = jaccard(tail, tokenSet(entryText(entry)));
        // One shared word in a union of 10 scores 0.1 and is kept; in a union of 11 it is not.
        // Pointers into `entries` spare copying texts that will not be returned.
        if (score >= minRelevanceScore) kept.push_back({score, &entry});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    std::vector<TypingHistoryEntry> ranked;
    const std::size_t count = std::min(kept.size(), static_cast<std::size_t>(limit));
    ranked.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ranked.push_back(*kept[i].entry);
    return ranked;
}

std::string SimilarHistoryRetrieval::buildExamplesBlock(const std::vector<TypingHistoryEntry>& from, int maxChars) {
    std::string block;
    std::int64_t total = 0;
    for (const TypingHistoryEntry& entry : from) {
        const std::string text = entryText(entry);
        // The first text also pays for a line feed, though none precedes it: with a limit of 400,
        // two texts of 199 characters cost 200 each and both fit, for a block of 399.
        const auto cost = static_cast<std::int64_t>(text::graphemeCount(text)) + 1;
        if (total + cost > maxChars) break;
        if (total > 0) block.push_back('\n');
        block.append(text);
        total += cost;
    }
    return block;
}

}  // namespace murmurelle
