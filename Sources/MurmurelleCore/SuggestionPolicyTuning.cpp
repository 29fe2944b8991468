/*
 * Turns environment text into tuning values, and maps sources, word counts and text lengths to
 * their numbers. A numeric getter reads its variable, hands the text to a strict parser, takes the
 * default if that yields nothing, and for whole numbers raises the result to a minimum. Flags test
 * presence alone. No state is kept here.
 */
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include <algorithm>
#include <charconv>

namespace murmurelle {

namespace {

using Tuning = SuggestionPolicy::Tuning;

// Compared by hand so that the locale plays no part and a negative char does no harm, as it could
// with isdigit.
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isPresent(const Environment& environment, std::string_view name) {
    return environment.get(name).has_value();
}

// The decimal syntax of the C locale, with an optional exponent. Spelled out because from_chars also
// takes "inf", "nan" and hexadecimal, and strtod skips leading blanks: none of them is a tuning value.
bool isDecimalNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point share one count, so "3." and ".5" are accepted and "." is
    // not.
    std::size_t digits = 0;
    while (i < text.size() && isAsciiDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isAsciiDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && isAsciiDigit(text[i])) ++i, ++exponentDigits;
        // An exponent mark needs digits after it: "1e" is refused, "1e-3" accepted.
        if (exponentDigits == 0) return false;
    }
    // Leftover characters make the whole text invalid, so "0.5 " with a trailing blank is refused.
    return i == text.size();
}

template <class Real>
std::optional<Real> parseReal(std::string_view text) {
    // Must come first: it also guarantees that the text is not empty when front() is read.
    if (!isDecimalNumber(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes a minus sign only
    Real value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Well-formed text can still be out of range for the type, as "1e999" is; that too yields
    // nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::int64_t wholeNumber(const Environment& environment, std::string_view name, std::int64_t fallback) {
    const auto raw = environment.get(name);
    if (!raw) return fallback;
    // The default is for text that does not parse. A number that is merely too small comes back as
    // it is, and the getter raises it.
    return Tuning::parseWholeNumber(*raw).value_or(fallback);
}

template <class Real>
Real realNumber(const Environment& environment, std::string_view name, Real fallback) {
    const auto raw = environment.get(name);
    if (!raw) return fallback;
    return parseReal<Real>(*raw).value_or(fallback);
}

}  // namespace

std::optional<std::int64_t> Tuning::parseWholeNumber(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Tested after one sign has been taken off, so "+-5" is refused here; without this, from_chars
    // would see "-5" and accept it.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit)) return std::nullopt;
    // The minus sign stays in the text, as from_chars needs it to build a negative value.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;  // overflow
    return value;
}

std::optional<double> Tuning::parseDouble(std::string_view text) {
    return parseReal<double>(text);
}

std::optional<float> Tuning::parseFloat(std::string_view text) {
    return parseReal<float>(text);
}

float Tuning::sourcePrior(SuggestionSource source) {
    // There is no default label, so a compiler can warn when a new source has no prior; the return
    // below covers a value outside the enumeration.
    switch (source) {
        case SuggestionSource::none: return 0.0f;
        case SuggestionSource::wordComplete: return 0.55f;
        case SuggestionSource::learnedWord: return 0.80f;
        case SuggestionSource::history: return 0.75f;
        case SuggestionSource::cache: return 0.70f;
        case SuggestionSource::undoCache: return 0.65f;
        case SuggestionSource::llm: return 0.60f;
    }
    return 0.0f;
}

float Tuning::lengthFitForWordCount(std::size_t words) {
    // The index is capped at the last entry, so twelve words read the entry for nine, 0.3.
    return lengthFitByWordCount[std::min(words, lengthFitByWordCount.size() - 1)];
}

// Integer arithmetic, arranged so that the steps meet: 280 characters give 112 + 48 = 160, the
// floor, and 1799 give 719 + 48 = 767, one under the cap reached at 1800.
int Tuning::translationMaxNewTokens(std::int64_t sourceChars) {
    if (sourceChars < 280) return translationMaxNewTokensFloor;
    const std::int64_t budget = (2 * sourceChars) / 5;
    if (budget < 720) return static_cast<int>(budget) + 48;
    return translationMaxNewTokensCap;
}

bool Tuning::wordCompleterEnabledRuntime(const Environment& environment) {
    return isPresent(environment, "MURMURELLE_WORDCOMPLETER");
}

bool Tuning::midWordEscalationEnabled(const Environment& environment) {
    // Setting the variable to "0" also turns escalation off, since its presence is what counts.
    return !isPresent(environment, "MURMURELLE_MIDWORD_ESCALATION_OFF");
}

bool Tuning::midWordL0Fallback(const Environment& environment) {
    return !isPresent(environment, "MW_L0_OFF");
}

bool Tuning::midWordLongGhostEnabled(const Environment& environment) {
    return !isPresent(environment, "MURMURELLE_LONGGHOST_OFF");
}

bool Tuning::ghostStreamEnabled(const Environment& environment) {
    return isPresent(environment, "MURMURELLE_GHOST_STREAM");
}

bool Tuning::midWordGhostRollingEnabled(const Environment& environment) {
    // Rolling depends on long ghosts, so the switch that turns those off stops it as well.
    return !isPresent(environment, "MURMURELLE_LONGGHOST_OFF") && !isPresent(environment, "MURMURELLE_ROLLING_OFF");
}

std::int64_t Tuning::escBranchKRuntime(const Environment& environment) {
    // Zero is allowed here, unlike in the other whole-number getters, where the minimum is 1. A
    // negative value becomes 0.
    return std::max<std::int64_t>(0, wholeNumber(environment, "MW_ESC_K", escBranchK));
}

std::int64_t Tuning::ghostStreamMinTokens(const Environment& environment) {
    return std::max<std::int64_t>(1, wholeNumber(environment, "MW_STREAM_MIN", 5));
}

std::int64_t Tuning::midWordLongGhostMaxTokens(const Environment& environment) {
    // The default is given here, not in the table, as for the other calls that pass a bare number.
    return std::max<std::int64_t>(1, wholeNumber(environment, "MW_LG_MAXTOKENS", 14));
}

std::int64_t Tuning::midWordLongGhostMaxWords(const Environment& environment) {
    return std::max<std::int64_t>(1, wholeNumber(environment, "MW_LG_MAXWORDS", 4));
}

std::int64_t Tuning::ghostRollingTargetWords(const Environment& environment) {
    return std::max<std::int64_t>(1, wholeNumber(environment, "MW_ROLL_DEPTH", 4));
}

std::int64_t Tuning::ghostRollingMinWords(const Environment& environment) {
    return std::max<std::int64_t>(1, wholeNumber(environment, "MW_ROLL_MIN", 2));
}

std::int64_t Tuning::strongCorpusMatchMinCharsRuntime(const Environment& environment) {
    return std::max<std::int64_t>(1, wholeNumber(environment, "MW_STRONG_MINCHARS", strongCorpusMatchMinChars));
}

float Tuning::escBranchTempRuntime(const Environment& environment) {
    return realNumber(environment, "MW_ESC_TEMP", escBranchTemp);
}

double Tuning::escAgreeThreshRuntime(const Environment& environment) {
    // Agreement in the branch vote is at most 1, so a value above 1 lets no word through, and 0 or
    // less leaves the word check alone to decide.
    return realNumber(environment, "MW_AGREE", escAgreeThresh);
}

float Tuning::undoCacheFloor(const Environment& environment) {
    return realNumber(environment, "MW_UNDO_FLOOR", 0.3f);
}

float Tuning::afterSpaceL1BarRuntime(const Environment& environment) {
    return realNumber(environment, "MURMURELLE_REPLAY_L1_BAR", afterSpaceL1Bar);
}

}  // namespace murmurelle
