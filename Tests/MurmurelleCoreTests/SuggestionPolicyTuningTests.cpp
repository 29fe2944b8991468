/*
 * Checks the constants, tables and environment overrides that tune the suggestion policy. Numeric
 * getters take an Environment, parse the whole string strictly and fall back to a built-in default
 * when it does not parse, while flag getters look only at whether the variable exists. The
 * override tables give each row its own FakeEnvironment, so rows cannot affect one another. The
 * last test works on the real process environment instead, and therefore has to clear its variable
 * before and after.
 */
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace murmurelle {
namespace {

using Tuning = SuggestionPolicy::Tuning;

// The rows fit 48 plus two fifths of the character count, rounded down and held between 160 and
// 768. For 1000 characters that is 400 + 48 = 448; 279 would give 159 and is lifted to the floor,
// and 1799 gives 767, one below the cap. Both limits are thus reached without a step, and a
// negative count gets the floor.
TEST(TuningTest, RewriteBudgetMeetsItsFloorAndCapWithoutAJump) {
    const struct {
        std::int64_t chars;
        int tokens;
    } kCases[] = {{0, 160}, {279, 160}, {280, 160}, {1000, 448}, {1799, 767}, {1800, 768}, {100000, 768}, {-5, 160}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.chars);
        EXPECT_EQ(Tuning::translationMaxNewTokens(c.chars), c.tokens);
    }
}

// Exact float comparison works here because the entries are read back without arithmetic. Zero
// words must give exactly 0, since the fit is a factor of the score and so cancels it. For the
// term list only the two ends are pinned, so reordering it can fail this test even when no term is
// lost.
TEST(TuningTest, TablesHoldTheirEdges) {
    EXPECT_EQ(Tuning::lengthFitForWordCount(0), 0.0f);
    EXPECT_EQ(Tuning::lengthFitForWordCount(1), 0.6f);
    EXPECT_EQ(Tuning::lengthFitForWordCount(6), 0.85f);
    EXPECT_EQ(Tuning::lengthFitForWordCount(9), 0.3f);
    EXPECT_EQ(Tuning::lengthFitForWordCount(12), 0.3f);
    EXPECT_EQ(Tuning::sourcePrior(SuggestionSource::none), 0.0f);
    EXPECT_EQ(Tuning::sourcePrior(SuggestionSource::learnedWord), 0.80f);
    EXPECT_EQ(Tuning::termSurvivalBusinessTerms.front(), "wallet");
    EXPECT_EQ(Tuning::termSurvivalBusinessTerms.back(), "smart contract");
}

// One row per override: what the variable holds (nothing when unset) and what the getter gives.
struct NumberCase {
    // An absent value leaves the variable unset, which is a different state from an empty string;
    // the table covers both.
    const char* variable;
    std::optional<std::string> value;
    // Getters that return float need the expected value written as double(0.7f): widening 0.7f
    // does not give the double 0.7, and the comparison is exact.
    double expected;
    double (*read)(const Environment&);
};

// Getters with different return types cannot share one function pointer type. Taking the getter as
// a template argument makes a separate plain function for each, all with the signature that
// NumberCase stores.
template <auto Getter>
double asDouble(const Environment& environment) {
    return static_cast<double>(Getter(environment));
}

// Spaces, trailing text and doubled signs make the whole value invalid, and so does an integer too
// large to hold: it yields the default rather than a limit. A value that parses but is too low is
// clamped instead, so ‘-2’ branches become 0 and a minimum of ‘0’ words becomes 1. Real numbers
// accept ‘.5’ and ‘1e-1’, but not infinities, NaN, hexadecimal, a decimal comma or an overflowing
// exponent. MW_AGREE has no lower clamp: ‘-0.5’ comes through as it is.
TEST(TuningTest, NumericOverridesParseStrictlyAndFallBack) {
    const NumberCase kCases[] = {
        {"MW_ESC_K", std::nullopt, 3, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", "-2", 0, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", "abc", 3, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", "+5", 5, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", " 5", 3, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", "5 ", 3, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", "+-5", 3, asDouble<Tuning::escBranchKRuntime>},
        {"MW_ESC_K", "99999999999999999999", 3, asDouble<Tuning::escBranchKRuntime>},
        {"MW_STREAM_MIN", std::nullopt, 5, asDouble<Tuning::ghostStreamMinTokens>},
        {"MW_STREAM_MIN", "0", 1, asDouble<Tuning::ghostStreamMinTokens>},
        {"MW_STREAM_MIN", "9", 9, asDouble<Tuning::ghostStreamMinTokens>},
        {"MW_LG_MAXTOKENS", std::nullopt, 14, asDouble<Tuning::midWordLongGhostMaxTokens>},
        {"MW_LG_MAXTOKENS", "20", 20, asDouble<Tuning::midWordLongGhostMaxTokens>},
        {"MW_LG_MAXTOKENS", "1.5", 14, asDouble<Tuning::midWordLongGhostMaxTokens>},
        {"MW_LG_MAXWORDS", std::nullopt, 4, asDouble<Tuning::midWordLongGhostMaxWords>},
        {"MW_LG_MAXWORDS", "-3", 1, asDouble<Tuning::midWordLongGhostMaxWords>},
        {"MW_ROLL_DEPTH", std::nullopt, 4, asDouble<Tuning::ghostRollingTargetWords>},
        {"MW_ROLL_DEPTH", "8", 8, asDouble<Tuning::ghostRollingTargetWords>},
        {"MW_ROLL_MIN", std::nullopt, 2, asDouble<Tuning::ghostRollingMinWords>},
        {"MW_ROLL_MIN", "1", 1, asDouble<Tuning::ghostRollingMinWords>},
        {"MW_ROLL_MIN", "0", 1, asDouble<Tuning::ghostRollingMinWords>},
        {"MW_STRONG_MINCHARS", std::nullopt, 12, asDouble<Tuning::strongCorpusMatchMinCharsRuntime>},
        {"MW_STRONG_MINCHARS", "", 12, asDouble<Tuning::strongCorpusMatchMinCharsRuntime>},
        {"MW_STRONG_MINCHARS", "20", 20, asDouble<Tuning::strongCorpusMatchMinCharsRuntime>},
        {"MW_ESC_TEMP", std::nullopt, double(0.7f), asDouble<Tuning::escBranchTempRuntime>},
        {"MW_ESC_TEMP", "0", 0, asDouble<Tuning::escBranchTempRuntime>},
        {"MW_ESC_TEMP", "1.2", double(1.2f), asDouble<Tuning::escBranchTempRuntime>},
        {"MW_ESC_TEMP", "warm", double(0.7f), asDouble<Tuning::escBranchTempRuntime>},
        {"MW_AGREE", std::nullopt, 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "0.75", 0.75, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "0.75x", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "1e-1", 0.1, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", " 0.75", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", ".5", 0.5, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "+0.9", 0.9, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "-0.5", -0.5, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "inf", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "nan", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "0x1p-1", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_AGREE", "1e", 0.6, asDouble<Tuning::escAgreeThreshRuntime>},
        {"MW_UNDO_FLOOR", std::nullopt, double(0.3f), asDouble<Tuning::undoCacheFloor>},
        {"MW_UNDO_FLOOR", "0.45", double(0.45f), asDouble<Tuning::undoCacheFloor>},
        {"MW_UNDO_FLOOR", "1e999", double(0.3f), asDouble<Tuning::undoCacheFloor>},
        {"MURMURELLE_REPLAY_L1_BAR", std::nullopt, double(0.6f), asDouble<Tuning::afterSpaceL1BarRuntime>},
        {"MURMURELLE_REPLAY_L1_BAR", "0.9", double(0.9f), asDouble<Tuning::afterSpaceL1BarRuntime>},
        {"MURMURELLE_REPLAY_L1_BAR", "0,9", double(0.6f), asDouble<Tuning::afterSpaceL1BarRuntime>},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value.value_or("<unset>"));
        FakeEnvironment environment;
        // Skipping the call for an absent value is what tests the unset default; setting an empty
        // string would test the parser instead.
        if (c.value) environment.set(c.variable, *c.value);
        EXPECT_EQ(c.read(environment), c.expected);
    }
}

// Even ‘0’, ‘no’, ‘false’ and the empty string count as set, so the _OFF variables switch their
// feature off whatever they hold. The dependency runs one way: MURMURELLE_LONGGHOST_OFF also stops
// rolling, while MURMURELLE_ROLLING_OFF leaves long ghosts enabled.
TEST(TuningTest, PresenceFlagsIgnoreTheValue) {
    const struct {
        const char* variable;
        const char* value;
        bool (*read)(const Environment&);
        bool whenUnset;
        bool whenSet;
    } kCases[] = {
        {"MURMURELLE_WORDCOMPLETER", "", Tuning::wordCompleterEnabledRuntime, false, true},
        {"MURMURELLE_MIDWORD_ESCALATION_OFF", "0", Tuning::midWordEscalationEnabled, true, false},
        {"MW_L0_OFF", "no", Tuning::midWordL0Fallback, true, false},
        {"MURMURELLE_LONGGHOST_OFF", "1", Tuning::midWordLongGhostEnabled, true, false},
        {"MURMURELLE_LONGGHOST_OFF", "1", Tuning::midWordGhostRollingEnabled, true, false},
        {"MURMURELLE_ROLLING_OFF", "", Tuning::midWordGhostRollingEnabled, true, false},
        {"MURMURELLE_ROLLING_OFF", "", Tuning::midWordLongGhostEnabled, true, true},
        {"MURMURELLE_GHOST_STREAM", "false", Tuning::ghostStreamEnabled, false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.variable);
        FakeEnvironment environment;
        // Both reads use the same environment object, so a getter that kept its first answer would
        // fail the second check.
        EXPECT_EQ(c.read(environment), c.whenUnset);
        environment.set(c.variable, c.value);
        EXPECT_EQ(c.read(environment), c.whenSet);
    }
}

// The variable is cleared first because the shell that starts the tests may have set it. The final
// unset keeps ‘five’ from reaching tests that run later in the same process.
TEST(TuningTest, TheProcessEnvironmentIsReadAtEveryCall) {
    ::unsetenv("MW_ROLL_MIN");
    EXPECT_EQ(Tuning::ghostRollingMinWords(Environment::process()), 2);
    ::setenv("MW_ROLL_MIN", "5", 1);
    EXPECT_EQ(Tuning::ghostRollingMinWords(Environment::process()), 5);
    ::setenv("MW_ROLL_MIN", "five", 1);
    // The value 5 read just before must not linger: an unreadable override falls back to the
    // default 2, not to the last good value.
    EXPECT_EQ(Tuning::ghostRollingMinWords(Environment::process()), 2);
    ::unsetenv("MW_ROLL_MIN");
    EXPECT_EQ(Tuning::ghostRollingMinWords(Environment::process()), 2);
}

}  // namespace
}  // namespace murmurelle
