#pragma once

#include <llama.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

struct gguf_context;

// GGUF models with random weights from a seed, written in place of models that cannot be downloaded here.
// The default options give the tests' tiny model (about 0.5 MB, written in milliseconds); the shapes below
// give benchmarks stand-ins whose speed is that of the real models, even if their words are not.
namespace murmurelle::fixtures {

// The layer layouts of the catalogue's models; each is what llama.cpp builds for that architecture name.
enum class TinyArchitecture { Llama, Qwen2, Gemma3 };

struct TinyModelOptions {
    std::uint64_t seed = 7;
    TinyArchitecture architecture = TinyArchitecture::Llama;
    std::int32_t layerCount = 2;
    std::int32_t embeddingWidth = 64;
    std::int32_t feedForwardWidth = 128;
    std::int32_t headCount = 4;
    std::int32_t kvHeadCount = 2;
    std::int32_t headWidth = 0;         // 0: embeddingWidth / headCount
    std::int32_t contextLength = 2048;  // the trained length written in the file; a context may use less
    std::int32_t slidingWindow = 512;   // Gemma 3's local layers only
    // Matrices and the (tied) embeddings; norms and biases stay F32 as in converted models.
    ggml_type weightType = GGML_TYPE_F32;
    // Empty: the built-in byte-level vocabulary. Otherwise every tokenizer.* key is copied from this GGUF
    // file (e.g. a vocabulary file of MURMURELLE_LLAMA_MODELS_DIR), and the embeddings get its token count.
    std::filesystem::path vocabularyFile;
    // Set: the model is written in weightType, then converted with llama_model_quantize (which falls back
    // to another type for tensors whose width the chosen one cannot take).
    std::optional<llama_ftype> quantization;
    // Set: called on the metadata once every key is in, before anything is written; a test damages a
    // hyperparameter here without touching the tensors.
    std::function<void(gguf_context*)> editMetadata;
};

// Writes a model with tied embeddings (no output.weight) and, with the built-in vocabulary, a byte-level
// "gpt2" tokenizer with the "qwen2" pre-tokenizer: the 256 byte tokens (so any UTF-8 text round-trips),
// a few merges of common English and French pairs, and the control tokens <|endoftext|> (BOS and EOS),
// <|im_start|> and <|im_end|>. The same options and seed give the same bytes. The file appears only
// once complete. Returns false, with the reason on stderr, when it cannot be written.
bool writeTinyLlamaModel(const std::filesystem::path& out, const TinyModelOptions& options = {});

// Copies the GGUF file `good` to `out` with one byte of the value of metadata key `key` (its byte
// `byte`, little-endian) set to `value`: the smallest damage a disk or a download can do to a
// hyperparameter. False when the key is not in the file or `out` cannot be written.
bool writeWithValueByteChanged(const std::filesystem::path& good, const std::filesystem::path& out,
                               std::string_view key, std::size_t byte, char value);

// The shapes of the catalogue's models with their real vocabularies from MURMURELLE_LLAMA_MODELS_DIR,
// F16 weights and the real context lengths; set `quantization` to match a published file.
TinyModelOptions shapeOfGemma3_1B();
TinyModelOptions shapeOfGemma3_4B();
TinyModelOptions shapeOfQwen2_5_1_5B();

}  // namespace murmurelle::fixtures
