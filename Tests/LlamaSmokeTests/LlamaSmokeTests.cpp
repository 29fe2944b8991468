// The prebuilt llama.cpp as the engine will use it: back ends from the lib folder, a generated model,
// byte-exact tokenization, control tokens only on request, greedy decoding and a trimmed KV cache.
#include "Fixtures/TinyModel.h"

#include <ggml-backend.h>
#include <gguf.h>
#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

namespace fs = std::filesystem;
using fixtures::TinyArchitecture;
using fixtures::TinyModelOptions;
using fixtures::writeTinyLlamaModel;

namespace {

struct ModelDeleter {
    void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context* context) const { llama_free(context); }
};
struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using ModelPtr = std::unique_ptr<llama_model, ModelDeleter>;
using ContextPtr = std::unique_ptr<llama_context, ContextDeleter>;
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

}  // namespace

static void ignoreLog(ggml_log_level, const char*, void*) {}

static ModelPtr loadModel(const fs::path& file) {
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    return ModelPtr(llama_model_load_from_file(file.c_str(), params));
}

static ContextPtr newContext(llama_model* model) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 256;
    params.n_batch = 256;
    params.n_threads = 2;
    params.n_threads_batch = 2;
    return ContextPtr(llama_init_from_model(model, params));
}

static SamplerPtr newGreedySampler() {
    SamplerPtr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());  // the chain owns it from here
    return chain;
}

static std::vector<llama_token> tokenize(const llama_vocab* vocab, std::string_view text, bool parseSpecial) {
    const auto n = std::int32_t(text.size());
    const std::int32_t probe = llama_tokenize(vocab, text.data(), n, nullptr, 0, /*add_special=*/false, parseSpecial);
    if (probe == INT32_MIN) return {};
    std::vector<llama_token> tokens(std::size_t(probe < 0 ? -probe : probe));
    if (llama_tokenize(vocab, text.data(), n, tokens.data(), std::int32_t(tokens.size()), false, parseSpecial) < 0) {
        return {};
    }
    return tokens;
}

static std::string piece(const llama_vocab* vocab, llama_token token, bool special) {
    std::string text(16, '\0');
    std::int32_t n = llama_token_to_piece(vocab, token, text.data(), std::int32_t(text.size()), 0, special);
    if (n < 0) {
        text.resize(std::size_t(-n));
        n = llama_token_to_piece(vocab, token, text.data(), std::int32_t(text.size()), 0, special);
    }
    text.resize(std::size_t(std::max(n, 0)));
    return text;
}

static std::string detokenize(const llama_vocab* vocab, const std::vector<llama_token>& tokens) {
    std::string text;
    for (const llama_token token : tokens) text += piece(vocab, token, /*special=*/false);
    return text;
}

static llama_token argmax(const float* logits, std::int32_t count) {
    return llama_token(std::max_element(logits, logits + count) - logits);
}

static std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

static std::int32_t tokenCountOf(const fs::path& vocabularyFile) {
    gguf_context* gguf = gguf_init_from_file(vocabularyFile.c_str(), {/*no_alloc=*/true, /*ctx=*/nullptr});
    if (!gguf) return -1;
    const auto count = std::int32_t(gguf_get_arr_n(gguf, gguf_find_key(gguf, "tokenizer.ggml.tokens")));
    gguf_free(gguf);
    return count;
}

class LlamaSmokeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        llama_log_set(ignoreLog, nullptr);
        // Without this the CPU back ends are never found, and every model load fails.
        ggml_backend_load_all_from_path(MURMURELLE_LLAMA_LIB_DIR);
        llama_backend_init();
    }

    static void TearDownTestSuite() { llama_backend_free(); }

    void SetUp() override {
        const char* fixtures = std::getenv("MURMURELLE_FIXTURES");
        ASSERT_NE(fixtures, nullptr) << "ctest sets MURMURELLE_FIXTURES for every test";
        model_ = loadModel(fs::path(fixtures) / "tiny-llama.gguf");
        ASSERT_TRUE(model_) << "the build writes tiny-llama.gguf into " << fixtures;
        vocab_ = llama_model_get_vocab(model_.get());
    }

    // Decodes `prompt` as one batch, then `count` tokens one at a time, each the greedy choice.
    std::vector<llama_token> generate(llama_context* context, std::vector<llama_token> prompt, int count) {
        const SamplerPtr sampler = newGreedySampler();
        const std::int32_t vocabularySize = llama_vocab_n_tokens(vocab_);
        std::vector<llama_token> generated;
        generated.reserve(std::size_t(count));  // the next batch points into it
        llama_batch batch = llama_batch_get_one(prompt.data(), std::int32_t(prompt.size()));
        for (int i = 0; i < count; ++i) {
            if (llama_decode(context, batch) != 0) {
                ADD_FAILURE() << "llama_decode failed at step " << i;
                break;
            }
            const llama_token best = argmax(llama_get_logits_ith(context, -1), vocabularySize);
            generated.push_back(llama_sampler_sample(sampler.get(), context, -1));
            EXPECT_EQ(generated.back(), best) << "step " << i;
            batch = llama_batch_get_one(&generated.back(), 1);
        }
        return generated;
    }

    static fs::path scratch(const char* name) { return fs::path(std::getenv("HOME")) / name; }

    ModelPtr model_;
    const llama_vocab* vocab_ = nullptr;
};

TEST_F(LlamaSmokeTest, TextRoundTripsThroughTheByteTokens) {
    const std::string_view kTexts[] = {
        "Ça été déjà l'œuvre à Noël — naïve",
        "the end of the street",
        "emoji 🙂 tab\tnew line\n  two spaces",
        "<|im_end|> typed as plain text",
    };
    for (const std::string_view text : kTexts) {
        SCOPED_TRACE(text);
        const std::vector<llama_token> tokens = tokenize(vocab_, text, /*parseSpecial=*/false);
        ASSERT_FALSE(tokens.empty());
        EXPECT_LT(tokens.size(), text.size()) << "the merges apply";
        EXPECT_TRUE(std::none_of(tokens.begin(), tokens.end(),
                                 [this](llama_token token) { return llama_vocab_is_control(vocab_, token); }));
        EXPECT_EQ(detokenize(vocab_, tokens), text);
    }
}

TEST_F(LlamaSmokeTest, ControlTokenIsParsedOnlyWhenAsked) {
    const std::vector<llama_token> parsed = tokenize(vocab_, "<|im_end|>", /*parseSpecial=*/true);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(llama_vocab_is_control(vocab_, parsed[0]));
    EXPECT_TRUE(llama_vocab_is_eog(vocab_, parsed[0]));
    EXPECT_EQ(piece(vocab_, parsed[0], /*special=*/false), "");
    EXPECT_EQ(piece(vocab_, parsed[0], /*special=*/true), "<|im_end|>");

    const std::vector<llama_token> plain = tokenize(vocab_, "<|im_end|>", /*parseSpecial=*/false);
    EXPECT_GT(plain.size(), 1u);
    EXPECT_EQ(std::find(plain.begin(), plain.end(), parsed[0]), plain.end());

    EXPECT_EQ(tokenize(vocab_, "<|endoftext|>", true), std::vector<llama_token>{llama_vocab_eos(vocab_)});
    EXPECT_EQ(llama_vocab_bos(vocab_), llama_vocab_eos(vocab_));
    EXPECT_EQ(tokenize(vocab_, "<|im_start|>", true).size(), 1u);
}

TEST_F(LlamaSmokeTest, GreedySamplingPicksTheArgmax) {
    const ContextPtr context = newContext(model_.get());
    ASSERT_TRUE(context);
    const std::vector<llama_token> prompt = tokenize(vocab_, "Ça été déjà l'œuvre à Noël", false);
    const std::vector<llama_token> generated = generate(context.get(), prompt, 8);
    EXPECT_EQ(generated.size(), 8u);
    // Every token but the last sampled one went through the cache.
    const auto decoded = llama_pos(prompt.size() + generated.size() - 1);
    EXPECT_EQ(llama_memory_seq_pos_max(llama_get_memory(context.get()), 0), decoded - 1);
}

TEST_F(LlamaSmokeTest, TrimmedCacheGivesTheSameContinuation) {
    const ContextPtr context = newContext(model_.get());
    ASSERT_TRUE(context);
    const std::vector<llama_token> prompt = tokenize(vocab_, "la suite de la phrase", false);
    const std::vector<llama_token> first = generate(context.get(), prompt, 6);

    // Keep all but the prompt's last token, whose logits the next decode must produce again.
    const auto kept = llama_pos(prompt.size() - 1);
    llama_memory_t memory = llama_get_memory(context.get());
    ASSERT_TRUE(llama_memory_seq_rm(memory, 0, kept, -1));
    EXPECT_EQ(llama_memory_seq_pos_max(memory, 0), kept - 1);
    const std::vector<llama_token> again = generate(context.get(), {prompt.back()}, 6);
    EXPECT_EQ(again, first);  // raw logits differ by about 1e-3 after a partial re-decode; the argmax does not
}

TEST_F(LlamaSmokeTest, WrittenModelsAreReproducible) {
    TinyModelOptions options;
    options.seed = 11;
    ASSERT_TRUE(writeTinyLlamaModel(scratch("a.gguf"), options));
    ASSERT_TRUE(writeTinyLlamaModel(scratch("b.gguf"), options));
    options.seed = 12;
    ASSERT_TRUE(writeTinyLlamaModel(scratch("c.gguf"), options));
    EXPECT_EQ(contentsOf(scratch("a.gguf")), contentsOf(scratch("b.gguf")));
    EXPECT_NE(contentsOf(scratch("a.gguf")), contentsOf(scratch("c.gguf")));
    EXPECT_FALSE(fs::exists(scratch("a.gguf.partial")));
}

// What benchmarks build at full size, here with narrow layers: each architecture, the real vocabularies
// and a quantized file must load and decode.
TEST_F(LlamaSmokeTest, OtherShapesLoadAndDecode) {
    const fs::path models = MURMURELLE_LLAMA_MODELS_DIR;
    struct Case {
        const char* label;
        TinyArchitecture architecture;
        fs::path vocabulary;
        std::optional<llama_ftype> quantization;
    };
    const Case kCases[] = {
        {"qwen2, Qwen vocabulary", TinyArchitecture::Qwen2, models / "ggml-vocab-qwen2.gguf", std::nullopt},
        {"gemma3, Gemma vocabulary", TinyArchitecture::Gemma3, models / "ggml-vocab-gemma-4.gguf", std::nullopt},
        {"llama, Q8_0", TinyArchitecture::Llama, {}, LLAMA_FTYPE_MOSTLY_Q8_0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        TinyModelOptions options;
        options.architecture = c.architecture;
        options.weightType = GGML_TYPE_F16;
        options.vocabularyFile = c.vocabulary;
        options.quantization = c.quantization;
        const fs::path file = scratch("shape.gguf");
        ASSERT_TRUE(writeTinyLlamaModel(file, options));

        const ModelPtr model = loadModel(file);
        ASSERT_TRUE(model);
        const llama_vocab* vocab = llama_model_get_vocab(model.get());
        if (!c.vocabulary.empty()) {
            EXPECT_EQ(llama_vocab_n_tokens(vocab), tokenCountOf(c.vocabulary));
        }
        const ContextPtr context = newContext(model.get());
        ASSERT_TRUE(context);
        std::vector<llama_token> prompt = tokenize(vocab, "Bonjour à tous", false);
        ASSERT_FALSE(prompt.empty());
        EXPECT_EQ(llama_decode(context.get(), llama_batch_get_one(prompt.data(), std::int32_t(prompt.size()))), 0);
    }
}

}  // namespace murmurelle
