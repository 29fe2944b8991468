#pragma once

#include "Murmurelle/Runtime/SuggestionEngine.h"
#include "Murmurelle/Runtime/TranslationEngine.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleLlama/GpuGate.h"

#include <functional>
#include <memory>

namespace murmurelle {

// The services of the process that the runtimes and the stores stand on, handed to each constructor so
// that none reaches for a process-wide instance. Only the composition root builds the real record
// (makeProcessServices); tests build one of fakes. Every reference outlives whatever it is handed to.
struct ProcessServices {
    const Environment& environment;
    Clock& clock;
    const Folders& folders;
    GpuGate& gpuGate;  // one for the process: the suggestion and instruction models share the GPU
    // The engines the runtimes run on, a new one for each runtime that asks.
    std::function<std::shared_ptr<SuggestionEngine>()> makeSuggestionEngine;
    std::function<std::unique_ptr<TranslationEngine>()> makeTranslationEngine;
};

// The process's own services: its environment, the system clock, the XDG folders, the one GPU gate, and
// engines on llama.cpp. For the composition root; call it once, the record lives as long as the process.
ProcessServices makeProcessServices();

}  // namespace murmurelle
