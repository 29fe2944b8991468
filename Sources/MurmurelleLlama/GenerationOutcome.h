#pragma once

#include "MurmurelleLlama/LlamaMetrics.h"

#include <string_view>

namespace murmurelle {

// How one generation ended, with what it measured. Only `finished` means the model closed its answer
// itself; `failed` has been logged once where it happened.
struct GenerationOutcome {
    enum class End {
        finished,         // the model produced its end of generation
        tokenLimit,       // the token budget or the context ran out first
        stoppedByCaller,  // the token callback returned false, or the first token fell below its floor
        cancelled,        // the cancel token fired
        failed,           // no model, a prompt that gave no tokens, a sampler or a decode that failed
    };
    End end = End::failed;
    LlamaMetrics metrics;

    bool operator==(const GenerationOutcome&) const = default;
};

constexpr std::string_view toString(GenerationOutcome::End end) {
    switch (end) {
        case GenerationOutcome::End::finished: return "finished";
        case GenerationOutcome::End::tokenLimit: return "tokenLimit";
        case GenerationOutcome::End::stoppedByCaller: return "stoppedByCaller";
        case GenerationOutcome::End::cancelled: return "cancelled";
        case GenerationOutcome::End::failed: return "failed";
    }
    return "failed";
}

}  // namespace murmurelle
