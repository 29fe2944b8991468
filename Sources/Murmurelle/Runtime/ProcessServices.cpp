#include "Murmurelle/Runtime/ProcessServices.h"

#include "Murmurelle/Runtime/LlamaSuggestionEngine.h"
#include "Murmurelle/Runtime/LlamaTranslationEngine.h"

namespace murmurelle {

// Gathers the process-wide services into one record of references, along with factories that build
// a new llama.cpp engine at each call.
ProcessServices makeProcessServices() {
    const Environment& environment = Environment::process();
    Clock& clock = Clock::system();
    // Static because the returned record only refers to them: as plain locals they would be gone
    // once this function returns.
    static const Folders folders(environment);
    static GpuGate gate;
    return ProcessServices{
        .environment = environment,
        .clock = clock,
        .folders = folders,
        .gpuGate = gate,
        .makeSuggestionEngine = [clock = &clock, environment = &environment]() -> std::shared_ptr<SuggestionEngine> {
            return std::make_shared<LlamaSuggestionEngine>(*clock, *environment);
        },
        .makeTranslationEngine = [clock = &clock, environment = &environment]() -> std::unique_ptr<TranslationEngine> {
            return std::make_unique<LlamaTranslationEngine>(*clock, *environment);
        },
    };
}

}  // namespace murmurelle
