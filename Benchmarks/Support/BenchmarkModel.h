#pragma once

#include "Fixtures/TinyModel.h"
#include "MurmurelleLlama/Private/LlamaBackend.h"

#include <llama.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace murmurelle {

// A random-weight model of the default suggestion model's shape (Gemma 3 1B, Q5_K_M as the
// catalogue's file, the real 262,144-token vocabulary): its words mean nothing, its speed and size are
// real. Written once into the build folder, then reused: generating and quantising it takes minutes.
inline const std::filesystem::path& benchmarkModelFile() {
    static const std::filesystem::path file = [] {
        std::filesystem::path path = std::filesystem::path(MURMURELLE_BENCHMARK_MODELS) / "gemma3-1b-shape-q5_k_m.gguf";
        if (std::filesystem::exists(path)) return path;
        std::filesystem::create_directories(path.parent_path());
        std::fprintf(stderr, "Writing %s once (a few minutes)...\n", path.c_str());
        LlamaBackend::ensureStarted();
        fixtures::TinyModelOptions options = fixtures::shapeOfGemma3_1B();
        options.quantization = LLAMA_FTYPE_MOSTLY_Q5_K_M;
        if (!fixtures::writeTinyLlamaModel(path, options)) std::abort();
        return path;
    }();
    return file;
}

}  // namespace murmurelle
