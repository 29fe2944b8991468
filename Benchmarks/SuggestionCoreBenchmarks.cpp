// The commit path runs both of these on the main thread: the language of the correspondent's text
// and the check of the rewrite. Each pair is measured side by side, so read the ratio, not the times.
#include "MurmurelleCore/LanguageCheck.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleCore/TermSurvivalGuard.h"
#include "MurmurellePlatform/Cld2LanguageRecognizer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace murmurelle {
namespace {

std::string longConversation() {
    std::string text;
    while (text.size() < 40000)
        text += "Bonjour Marc, le virement de 1 250,50 \u20ac vers Binance est parti hier, merci de confirmer. ";
    return text;
}

// The language check looks at the last 512 characters only, whatever the length of the field.
void languageOfTheTail(benchmark::State& state) {
    const Cld2LanguageRecognizer recognizer;
    const std::string text = longConversation();
    for (auto _ : state) benchmark::DoNotOptimize(LanguageCheck::dominantLanguage(text, recognizer));
}
BENCHMARK(languageOfTheTail);

// What the check would cost if it gave the recogniser the whole field.
void languageOfTheWholeText(benchmark::State& state) {
    const Cld2LanguageRecognizer recognizer;
    const std::string text = longConversation();
    for (auto _ : state) benchmark::DoNotOptimize(recognizer.dominantLanguage(text));
}
BENCHMARK(languageOfTheWholeText);

// A long reply and its translation, as the card checks them after a commit.
void termSurvivalOfALongReply(benchmark::State& state) {
    std::string source, translation;
    while (source.size() < static_cast<std::size_t>(state.range(0))) {
        source += "Bonjour Marc, le virement de 1 250,50 \u20ac vers Binance est parti le 12/03, merci. ";
        translation += "Hello Marc, the transfer of \u20ac1,250.50 to Binance left on 12 March, thanks. ";
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TermSurvivalGuard::missingTokens(source, translation, SuggestionPolicy::Tuning::termSurvivalBusinessTerms,
                                             SuggestionPolicy::Tuning::termSurvivalMinNumberDigits,
                                             SuggestionPolicy::Tuning::termSurvivalProperNounMinLength));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(termSurvivalOfALongReply)->Arg(280)->Arg(1800);

}  // namespace
}  // namespace murmurelle

BENCHMARK_MAIN();
