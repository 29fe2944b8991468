#pragma once

#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionSource.h"

#include "MurmurelleBase/Environment.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murmurelle {

// The one table of numbers that shape suggestions and commits, and the environment overrides of a
// few of them. Overrides are read at every call, never cached, so a changed variable takes effect at
// the next read; a value that does not parse gives the default.
struct SuggestionPolicy::Tuning {
    Tuning() = delete;

    // Gate, replacement and lifecycle.
    static constexpr float gateFloor = 0.25f;
    static constexpr float replacementBar = 1.15f;
    static constexpr float afterSpaceL1Bar = 0.6f;
    static constexpr float l2UpgradeDelta = 0.15f;
    static constexpr bool midWordL2OverridesWordComplete = true;
    static constexpr double parasiteWindow = 0.8;  // seconds
    static constexpr int uselessMinVisibleMs = 200;
    static constexpr int badMaxDivergeMs = 500;

    // Instant routes and mid-word admission.
    static constexpr int strongCorpusMatchMinChars = 12;
    static constexpr int midWordCorpusMatchMinChars = 8;
    static constexpr int midWordLLMMinCompleteWordChars = 4;
    static constexpr float strongCorpusSourcePrior = 0.92f;
    static constexpr int corpusMicroCompletionMaxChars = 3;
    static constexpr bool corpusRecallQualityGateEnabled = true;
    static constexpr bool midWordHealingEnabled = true;

    // Mid-word escalation.
    static constexpr double escFastP1 = 0.85;
    static constexpr int escMinFastLen = 4;
    static constexpr int escBranchK = 3;
    static constexpr float escBranchTemp = 0.7f;
    static constexpr double escAgreeThresh = 0.6;
    static constexpr int escGreedyMaxTokens = 4;
    static constexpr int escBranchMaxTokens = 3;
    static constexpr double escFirstTokenProbEpsilon = 0.0001;
    static constexpr int escL0MinPartial = 4;
    static constexpr int escL0MinCompletion = 2;

    // Predictor.
    static constexpr int llmContextWindowChars = 1024;
    static constexpr float cacheFloor = 0.55f;
    static constexpr bool examplesInjectionEnabled = true;
    static constexpr int ghostIdleUnloadSeconds = 60;

    // Context echo in the chunk filter.
    static constexpr int contextEchoFrameHeadMinChars = 8;
    static constexpr int contextEchoEmptyTailMaxChars = 2;
    static constexpr int contextEchoDumpMinChars = 16;

    // Translation and reformulation.
    static constexpr int termSurvivalMinNumberDigits = 2;
    static constexpr int termSurvivalProperNounMinLength = 3;
    static constexpr int termSurvivalMaxBadgeItems = 4;
    static constexpr std::uint32_t translationContextTokens = 2048;
    static constexpr int translationGhostWaitMaxMillis = 400;
    static constexpr int translationGhostWaitPollMillis = 30;
    static constexpr int translationMaxNewTokensFloor = 160;
    static constexpr int translationMaxNewTokensCap = 768;
    static constexpr int translationIdleUnloadSeconds = 180;
    static constexpr double translationHUDVisibleSeconds = 6.0;

    // Usage ledger.
    static constexpr double ledgerDefaultMillisPerChar = 180.0;
    static constexpr int ledgerCadenceMinSampleChars = 200;
    static constexpr double ledgerAcceptOverheadSeconds = 0.4;
    static constexpr int ledgerCadenceMaxCharsPerSample = 6;
    static constexpr double ledgerCadenceMaxGapSeconds = 2.0;
    static constexpr int ledgerHistoryDays = 30;
    static constexpr double ledgerSaveThrottleSeconds = 5.0;

    // The prior of each source; every source has one, `none` has 0 so its ghosts never pass the gate.
    static float sourcePrior(SuggestionSource source);

    // Indexed by the number of words; the last entry stands for nine words or more.
    static constexpr std::array<float, 10> lengthFitByWordCount = {0.0f, 0.6f,  1.0f, 1.0f, 1.0f,
                                                                   1.0f, 0.85f, 0.6f, 0.6f, 0.3f};
    static float lengthFitForWordCount(std::size_t words);

    // Words a rewrite must keep, spelled as the badge shows them.
    static constexpr std::array<std::string_view, 27> termSurvivalBusinessTerms = {
        "wallet", "Binance", "Coinbase", "Kraken",  "Ledger",   "MetaMask", "staking",    "NFT",   "gas",
        "CSV",    "PDF",     "Stripe",   "Bitcoin", "Ethereum", "BTC",      "ETH",        "USDC",  "USDT",
        "DeFi",   "airdrop", "KYC",      "IBAN",    "API",      "Brelun",   "blockchain", "token", "smart contract"};

    // The token budget of a rewrite of a text of `sourceChars` characters.
    static int translationMaxNewTokens(std::int64_t sourceChars);

    // Presence flags: set (even to the empty string) or not; the value is never looked at.
    static bool wordCompleterEnabledRuntime(const Environment& environment);
    static bool midWordEscalationEnabled(const Environment& environment);
    static bool midWordL0Fallback(const Environment& environment);
    static bool midWordLongGhostEnabled(const Environment& environment);
    static bool ghostStreamEnabled(const Environment& environment);
    static bool midWordGhostRollingEnabled(const Environment& environment);

    // Whole numbers.
    static std::int64_t escBranchKRuntime(const Environment& environment);
    static std::int64_t ghostStreamMinTokens(const Environment& environment);
    static std::int64_t midWordLongGhostMaxTokens(const Environment& environment);
    static std::int64_t midWordLongGhostMaxWords(const Environment& environment);
    static std::int64_t ghostRollingTargetWords(const Environment& environment);
    static std::int64_t ghostRollingMinWords(const Environment& environment);
    static std::int64_t strongCorpusMatchMinCharsRuntime(const Environment& environment);

    // Real numbers, used as read: no range check.
    static float escBranchTempRuntime(const Environment& environment);
    static double escAgreeThreshRuntime(const Environment& environment);
    static float undoCacheFloor(const Environment& environment);
    static float afterSpaceL1BarRuntime(const Environment& environment);

    // The parses behind the getters, for the components that read a variable of their own the same
    // way but fall back elsewhere. Absent, empty or malformed: nothing.
    static std::optional<std::int64_t> parseWholeNumber(std::string_view text);
    static std::optional<double> parseDouble(std::string_view text);
    static std::optional<float> parseFloat(std::string_view text);
};

}  // namespace murmurelle
