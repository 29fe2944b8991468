/*
 * Builds small but loadable GGUF models by describing them first and streaming their weights
 * afterwards. The tokenizer, hyperparameters and tensor shapes go into a gguf context, whose
 * metadata is written at the head of the file; the values then follow in the same tensor order,
 * padded to the offsets the context assigned. Weights depend on the seed and the tensor's name, so
 * the same options give the same values. The public writer works on temporary files, optionally
 * quantizes, and renames the result into place. The remaining functions damage a finished file on
 * purpose or supply options for larger shapes.
 */
#include "Fixtures/TinyModel.h"

#include <gguf.h>

#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace murmurelle::fixtures {

namespace fs = std::filesystem;

namespace {

struct GgufDeleter {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
struct GgmlDeleter {
    void operator()(ggml_context* context) const { ggml_free(context); }
};
// Closes the file on early returns only: writeGguf releases the handle before its final fclose,
// whose result it has to check.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufDeleter>;
using GgmlPtr = std::unique_ptr<ggml_context, GgmlDeleter>;
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Ones suit normalization weights and Zeros suit biases, since both leave the values passing
// through them unscaled and unshifted.
enum class Fill { Random, Ones, Zeros };

// One tensor to write. The name is both its key in the file and part of its random seed, so
// renaming a tensor changes its values.
struct TensorSpec {
    std::string name;
    std::int64_t width;  // ne0, the fan-in of a matrix
    std::int64_t rows;   // ne1; 0 for a vector
    Fill fill;
};

// splitmix64: fast enough for a billion weights, and the same numbers on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // The state advances by a fixed odd step and only the returned copy is mixed, so a seed of
    // zero works like the others. nextSigned keeps the top 24 bits, which a float holds exactly,
    // so its result cannot round up to 1.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [-1, 1).
    float nextSigned() { return float(next() >> 40) * (2.0f / 16777216.0f) - 1.0f; }

private:
    std::uint64_t state_;
};

}  // namespace

// Returns false so that callers can report and fail in one expression, as in "succeeded ||
// fail(...)".
static bool fail(const fs::path& out, const char* why) {
    std::fprintf(stderr, "writeTinyLlamaModel: %s (%s)\n", why, out.c_str());
    return false;
}

// Gives each tensor name a number to mix into the seed. Reading the bytes as unsigned keeps those
// above 0x7F from being sign-extended into the high bits of the hash.
static std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

// The result is also the prefix of the hyperparameter keys, so it has to be the exact name
// llama.cpp knows the architecture by.
static const char* architectureName(TinyArchitecture architecture) {
    switch (architecture) {
        case TinyArchitecture::Llama: return "llama";
        case TinyArchitecture::Qwen2: return "qwen2";
        case TinyArchitecture::Gemma3: return "gemma3";
    }
    return "llama";
}

static float ropeFrequencyBase(TinyArchitecture architecture) {
    switch (architecture) {
        case TinyArchitecture::Llama: return 10000.0f;
        case TinyArchitecture::Qwen2: return 1000000.0f;
        case TinyArchitecture::Gemma3: return 1000000.0f;
    }
    return 10000.0f;
}

// --- The built-in byte-level vocabulary ---

// GPT-2 spells each byte as one printable code point, so that a byte-level BPE vocabulary is plain text.
static const std::array<std::string, 256>& gpt2ByteSpelling() {
    // Built once, on first use. The space is the 33rd byte without a printable form, so it becomes
    // 256 + 32 = 288, or U+0120, stored as the bytes C4 A0.
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> spelling;
        char32_t unprintable = 256;  // bytes outside the printable ranges take 256, 257, ... in byte order
        for (int byte = 0; byte < 256; ++byte) {
            const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
            const char32_t c = printable ? char32_t(byte) : unprintable++;
            if (c < 0x80) {
                spelling[byte] = std::string(1, char(c));
            } else {  // every code point here is below U+0800: two bytes of UTF-8
                spelling[byte] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            }
        }
        return spelling;
    }();
    return table;
}

// Works byte by byte, so a two-byte letter such as "\xC3\xA9" becomes two code points, matching
// the single-byte tokens that the merges start from.
static std::string gpt2Spelling(std::string_view raw) {
    std::string spelled;
    for (const unsigned char byte : raw) spelled += gpt2ByteSpelling()[byte];
    return spelled;
}

// In rank order; each side is a byte or the result of an earlier merge.
constexpr std::pair<std::string_view, std::string_view> kMerges[] = {
    {"e", "s"},       {" ", "d"},       {" ", "l"},        {" ", "t"},       {"h", "e"},       {"e", "n"},
    {"o", "n"},       {"o", "u"},       {"r", "e"},        {"i", "n"},       {"e", "r"},       {"a", "n"},
    {" ", "a"},       {" ", "p"},       {" ", "c"},        {" ", "s"},       {" ", "e"},       {"q", "u"},
    {"n", "t"},       {" t", "he"},     {" d", "e"},       {" l", "e"},      {" l", "a"},      {"in", "g"},
    {"e", "nt"},      {" e", "t"},      {" ", "qu"},       {"\xC3", "\xA9"}, {"\xC3", "\xA8"}, {"\xC3", "\xA0"},
    {"\xC3", "\xA7"}, {"\xC3", "\xAA"}, {" ", "\xC3\xA9"}, {"\xC5", "\x93"}, {"'", "\xC5\x93"}};

// The first is BOS and EOS, as in Qwen's vocabulary.
constexpr const char* kControlTokens[] = {"<|endoftext|>", "<|im_start|>", "<|im_end|>"};

// Token ids follow insertion order: the 256 bytes take ids 0 to 255, the 35 merge results 256 to
// 290, and the control tokens start at 291. Adding a merge therefore moves the control ids, which
// is why they are computed.
static void setByteLevelTokenizer(gguf_context* gguf) {
    std::vector<std::string> tokens(gpt2ByteSpelling().begin(), gpt2ByteSpelling().end());
    std::vector<std::string> merges;
    for (const auto& [left, right] : kMerges) {
        // The plain space can separate the two sides because a space inside either one has already
        // been respelled as U+0120.
        merges.push_back(gpt2Spelling(left) + " " + gpt2Spelling(right));
        tokens.push_back(gpt2Spelling(left) + gpt2Spelling(right));
    }
    // Sized before the control tokens are added, so bytes and merges are normal tokens; the loop
    // below then grows both lists together to keep them the same length.
    std::vector<std::int32_t> types(tokens.size(), LLAMA_TOKEN_TYPE_NORMAL);
    const auto endOfText = std::int32_t(tokens.size());
    for (const char* control : kControlTokens) {
        tokens.emplace_back(control);
        types.push_back(LLAMA_TOKEN_TYPE_CONTROL);
    }

    // The pointers are collected only once both lists are complete, because growing a vector may
    // move its strings and leave earlier pointers dangling.
    std::vector<const char*> tokenTexts, mergeTexts;
    for (const auto& token : tokens) tokenTexts.push_back(token.c_str());
    for (const auto& merge : merges) mergeTexts.push_back(merge.c_str());
    gguf_set_val_str(gguf, "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(gguf, "tokenizer.ggml.pre", "qwen2");
    gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokenTexts.data(), tokenTexts.size());
    gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
    gguf_set_arr_str(gguf, "tokenizer.ggml.merges", mergeTexts.data(), mergeTexts.size());
    gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", std::uint32_t(endOfText));
    gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", std::uint32_t(endOfText));
    gguf_set_val_u32(gguf, "tokenizer.ggml.padding_token_id", std::uint32_t(endOfText));
    gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
}

// Has to run before the hyperparameters are set, since it removes every key outside "tokenizer."
// from the target. False means that the file could not be read or holds no token list.
static bool copyTokenizer(gguf_context* gguf, const fs::path& vocabularyFile) {
    const GgufPtr vocabulary(gguf_init_from_file(vocabularyFile.c_str(), {/*no_alloc=*/true, /*ctx=*/nullptr}));
    if (!vocabulary) return false;
    gguf_set_kv(gguf, vocabulary.get());
    // The vocabulary file also describes a model of its own (general.*, <arch>.*): keep only its tokenizer.
    for (std::int64_t id = gguf_get_n_kv(gguf) - 1; id >= 0; --id) {
        const std::string key = gguf_get_key(gguf, id);
        if (!key.starts_with("tokenizer.")) gguf_remove_key(gguf, key.c_str());
    }
    return gguf_find_key(gguf, "tokenizer.ggml.tokens") >= 0;
}

// --- Hyperparameters and tensors ---

static std::int32_t headWidthOf(const TinyModelOptions& options) {
    return options.headWidth > 0 ? options.headWidth : options.embeddingWidth / options.headCount;
}

static void setHyperparameters(gguf_context* gguf, const TinyModelOptions& options) {
    const std::string arch = architectureName(options.architecture);
    // Hyperparameter keys live under the architecture's name, for example "llama.block_count".
    const auto key = [&arch](const char* name) { return arch + "." + name; };
    const auto headWidth = std::uint32_t(headWidthOf(options));

    gguf_set_val_str(gguf, "general.architecture", arch.c_str());
    gguf_set_val_str(gguf, "general.name", "murmurelle-tiny");
    gguf_set_val_u32(gguf, "general.file_type",
                     options.weightType == GGML_TYPE_F16 ? LLAMA_FTYPE_MOSTLY_F16 : LLAMA_FTYPE_ALL_F32);
    gguf_set_val_u32(gguf, key("context_length").c_str(), std::uint32_t(options.contextLength));
    gguf_set_val_u32(gguf, key("embedding_length").c_str(), std::uint32_t(options.embeddingWidth));
    gguf_set_val_u32(gguf, key("block_count").c_str(), std::uint32_t(options.layerCount));
    gguf_set_val_u32(gguf, key("feed_forward_length").c_str(), std::uint32_t(options.feedForwardWidth));
    gguf_set_val_u32(gguf, key("attention.head_count").c_str(), std::uint32_t(options.headCount));
    gguf_set_val_u32(gguf, key("attention.head_count_kv").c_str(), std::uint32_t(options.kvHeadCount));
    // Written out even when derived by division, so that the reader uses the same head width as
    // the tensor shapes in tensorsOf.
    gguf_set_val_u32(gguf, key("attention.key_length").c_str(), headWidth);
    gguf_set_val_u32(gguf, key("attention.value_length").c_str(), headWidth);
    gguf_set_val_u32(gguf, key("rope.dimension_count").c_str(), headWidth);
    gguf_set_val_f32(gguf, key("rope.freq_base").c_str(), ropeFrequencyBase(options.architecture));
    gguf_set_val_f32(gguf, key("attention.layer_norm_rms_epsilon").c_str(), 1e-6f);
    if (options.architecture == TinyArchitecture::Gemma3) {
        gguf_set_val_u32(gguf, key("attention.sliding_window").c_str(), std::uint32_t(options.slidingWindow));
    }
}

// Only what llama.cpp requires of each architecture, and no output.weight: the embeddings are tied.
static std::vector<TensorSpec> tensorsOf(const TinyModelOptions& options, std::int64_t vocabularySize) {
    const std::int64_t embedding = options.embeddingWidth;
    const std::int64_t headWidth = headWidthOf(options);
    // Query and key widths follow the heads, not the embedding. With 4 heads of 256 and 1
    // key-value head, an embedding of 1152 projects to 1024 for queries and 256 for keys and
    // values.
    const std::int64_t queryWidth = headWidth * options.headCount;
    const std::int64_t keyWidth = headWidth * options.kvHeadCount;
    const std::int64_t feedForward = options.feedForwardWidth;

    std::vector<TensorSpec> tensors = {
        {"token_embd.weight", embedding, vocabularySize, Fill::Random},
        {"output_norm.weight", embedding, 0, Fill::Ones},
    };
    for (std::int32_t layer = 0; layer < options.layerCount; ++layer) {
        const std::string blk = "blk." + std::to_string(layer) + ".";
        const auto add = [&](const char* name, std::int64_t width, std::int64_t rows, Fill fill) {
            tensors.push_back({blk + name, width, rows, fill});
        };
        add("attn_norm.weight", embedding, 0, Fill::Ones);
        add("attn_q.weight", embedding, queryWidth, Fill::Random);
        add("attn_k.weight", embedding, keyWidth, Fill::Random);
        add("attn_v.weight", embedding, keyWidth, Fill::Random);
        // Input and output are swapped against attn_q: this matrix brings the joined heads back to
        // the embedding width.
        add("attn_output.weight", queryWidth, embedding, Fill::Random);
        add("ffn_norm.weight", embedding, 0, Fill::Ones);
        add("ffn_gate.weight", embedding, feedForward, Fill::Random);
        add("ffn_up.weight", embedding, feedForward, Fill::Random);
        add("ffn_down.weight", feedForward, embedding, Fill::Random);
        // The additions are neutral, zero biases and unit norms, but their sizes must still match
        // the projections they apply to.
        switch (options.architecture) {
            case TinyArchitecture::Llama: break;
            case TinyArchitecture::Qwen2:
                add("attn_q.bias", queryWidth, 0, Fill::Zeros);
                add("attn_k.bias", keyWidth, 0, Fill::Zeros);
                add("attn_v.bias", keyWidth, 0, Fill::Zeros);
                break;
            case TinyArchitecture::Gemma3:
                add("attn_q_norm.weight", headWidth, 0, Fill::Ones);
                add("attn_k_norm.weight", headWidth, 0, Fill::Ones);
                add("post_attention_norm.weight", embedding, 0, Fill::Ones);
                add("post_ffw_norm.weight", embedding, 0, Fill::Ones);
                break;
        }
    }
    return tensors;
}

// --- Writing ---

static bool writePadding(std::FILE* file, std::size_t count) {
    static constexpr std::array<char, GGUF_DEFAULT_ALIGNMENT> kZeros{};
    while (count > 0) {
        const std::size_t n = std::min(count, kZeros.size());
        if (std::fwrite(kZeros.data(), 1, n, file) != n) return false;
        count -= n;
    }
    return true;
}

// Streams the values in slices, so that a billion-weight benchmark model never sits in memory whole.
static bool writeTensorData(std::FILE* file, const TensorSpec& tensor, ggml_type type, std::uint64_t seed) {
    // A vector has rows == 0, which must still count as one row or nothing would be written for
    // it.
    const std::int64_t count = tensor.width * std::max<std::int64_t>(tensor.rows, 1);
    // Uniform on [-a, a) has standard deviation a / sqrt(3); we want 1 / sqrt(fan-in).
    const float amplitude = std::sqrt(3.0f / float(tensor.width));
    // Each tensor has its own stream, so adding or removing a layer leaves the values of the other
    // tensors unchanged. For a width of 300 the amplitude is sqrt(3 / 300) = 0.1, a standard
    // deviation of about 0.058, or 1 / sqrt(300).
    Random random(seed ^ fnv1a(tensor.name));

    constexpr std::int64_t kSlice = 1 << 20;
    // Small tensors get a buffer of their own size. One of 1152 x 6912 = 7962624 values goes out
    // as seven full slices and a last one of 622592.
    std::vector<float> values(std::size_t(std::min(count, kSlice)));
    std::vector<ggml_fp16_t> halves(type == GGML_TYPE_F16 ? values.size() : 0);
    for (std::int64_t done = 0; done < count;) {
        const auto n = std::size_t(std::min(count - done, kSlice));
        for (std::size_t i = 0; i < n; ++i) {
            switch (tensor.fill) {
                case Fill::Random: values[i] = amplitude * random.nextSigned(); break;
                case Fill::Ones: values[i] = 1.0f; break;
                case Fill::Zeros: values[i] = 0.0f; break;
            }
        }
        // Values are always made as floats and then narrowed, so an F16 model holds the rounded
        // weights of the F32 model with the same seed.
        if (type == GGML_TYPE_F16) {
            ggml_fp32_to_fp16_row(values.data(), halves.data(), std::int64_t(n));
            if (std::fwrite(halves.data(), sizeof(ggml_fp16_t), n, file) != n) return false;
        } else {
            if (std::fwrite(values.data(), sizeof(float), n, file) != n) return false;
        }
        done += std::int64_t(n);
    }
    return true;
}

// The order matters: tokenizer, hyperparameters, the caller's edits, tensors, and only then the
// metadata bytes, which must already include every tensor's description. A failure can leave an
// incomplete file behind, which writeTinyLlamaModel removes.
static bool writeGguf(const fs::path& out, const TinyModelOptions& options) {
    const GgufPtr gguf(gguf_init_empty());
    if (options.vocabularyFile.empty()) {
        setByteLevelTokenizer(gguf.get());
    } else if (!copyTokenizer(gguf.get(), options.vocabularyFile)) {
        return fail(options.vocabularyFile, "no tokenizer in the vocabulary file");
    }
    setHyperparameters(gguf.get(), options);
    // Runs after the standard keys are set, so the caller can override or remove them.
    if (options.editMetadata) options.editMetadata(gguf.get());
    // Read after the edits, so the embedding matrix has one row per token of the final list. The
    // edits must leave a token list in place.
    const auto vocabularySize =
        std::int64_t(gguf_get_arr_n(gguf.get(), gguf_find_key(gguf.get(), "tokenizer.ggml.tokens")));

    // The tensors only describe shapes here (no_alloc); their values are written straight to the file.
    const std::vector<TensorSpec> tensors = tensorsOf(options, vocabularySize);
    // With no_alloc the context holds only tensor headers, so its size depends on the number of
    // tensors and not on their dimensions.
    const GgmlPtr ggml(ggml_init({/*mem_size=*/ggml_tensor_overhead() * tensors.size(), /*mem_buffer=*/nullptr,
                                  /*no_alloc=*/true}));
    if (!ggml) return fail(out, "ggml_init failed");
    for (const TensorSpec& spec : tensors) {
        // Vectors stay F32 whatever the weight type; writeGguf later asks the gguf context for
        // each tensor's type, so the data agrees with this choice.
        ggml_tensor* tensor = spec.rows > 0 ? ggml_new_tensor_2d(ggml.get(), options.weightType, spec.width, spec.rows)
                                            : ggml_new_tensor_1d(ggml.get(), GGML_TYPE_F32, spec.width);
        // The name comes first because gguf_add_tensor records the tensor under the name it has at
        // that moment.
        ggml_set_name(tensor, spec.name.c_str());
        gguf_add_tensor(gguf.get(), tensor);
    }

    FilePtr file(std::fopen(out.c_str(), "wb"));
    if (!file) return fail(out, "cannot create the file");
    // The size includes the padding after the metadata, so the data section starts aligned and
    // tensor offsets can be counted from there.
    std::vector<char> meta(gguf_get_meta_size(gguf.get()));
    gguf_get_meta_data(gguf.get(), meta.data());
    if (std::fwrite(meta.data(), 1, meta.size(), file.get()) != meta.size()) return fail(out, "write failed");

    std::size_t written = 0;  // bytes of the data section so far
    for (std::size_t i = 0; i < tensors.size(); ++i) {
        const std::size_t offset = gguf_get_tensor_offset(gguf.get(), std::int64_t(i));
        assert(offset >= written && "gguf lays tensors out in the order they were added");
        // Fills the gap up to the tensor's offset: with 40 bytes written and an offset of 64, that
        // is 24 zeros.
        if (!writePadding(file.get(), offset - written) ||
            !writeTensorData(file.get(), tensors[i], gguf_get_tensor_type(gguf.get(), std::int64_t(i)), options.seed)) {
            return fail(out, "write failed");
        }
        written = offset + gguf_get_tensor_size(gguf.get(), std::int64_t(i));
    }
    const std::size_t alignment = gguf_get_alignment(gguf.get());
    // The last tensor is padded as well. With an alignment of 32, 100 bytes need 28 more, while 96
    // need none: the outer remainder turns 32 into 0.
    if (!writePadding(file.get(), (alignment - written % alignment) % alignment)) return fail(out, "write failed");
    // Buffered bytes may fail to reach the disk only at closing, so the result counts. Releasing
    // the pointer first prevents a second close by its deleter.
    return std::fclose(file.release()) == 0 || fail(out, "write failed");
}

// Reads the finished file back from disk, so the input must already be closed; llama.cpp reports
// success as 0.
static bool quantize(const fs::path& in, const fs::path& out, llama_ftype type) {
    llama_model_quantize_params params = llama_model_quantize_default_params();
    params.ftype = type;
    return llama_model_quantize(in.c_str(), out.c_str(), &params) == 0 || fail(out, "llama_model_quantize failed");
}

// Returns true only once the complete model stands at `out`. When generation or quantization
// fails, a file already there is left as it was. The key-value head count must divide the head
// count, as 2 divides 12, so that every key-value head serves equally many query heads.
bool writeTinyLlamaModel(const fs::path& out, const TinyModelOptions& options) {
    assert(options.layerCount > 0 && options.headCount > 0 && options.kvHeadCount > 0 &&
           options.headCount % options.kvHeadCount == 0 && "a shape llama.cpp can build");
    if (options.weightType != GGML_TYPE_F32 && options.weightType != GGML_TYPE_F16) {
        return fail(out, "weightType must be F32 or F16; use `quantization` for the others");
    }
    // Written beside the target and renamed, so a reader never finds half a model (benchmarks keep theirs).
    const fs::path partial = fs::path(out) += ".partial";
    const fs::path unquantized = fs::path(out) += ".unquantized";
    // Quantization needs a complete model as its input, so it takes two files in turn and is
    // skipped when the first cannot be written.
    bool written = options.quantization
                       ? writeGguf(unquantized, options) && quantize(unquantized, partial, *options.quantization)
                       : writeGguf(partial, options);
    std::error_code error;
    // Done on success and failure alike. A file that does not exist is no error here, and the
    // rename below sets the error code afresh.
    fs::remove(unquantized, error);
    if (written) {
        fs::rename(partial, out, error);
        written = !error || fail(out, "cannot rename the written file");
    }
    if (!written) fs::remove(partial, error);
    return written;
}

// Copies a model with a single byte of one metadata value replaced; the length stays the same, so
// everything after it keeps its place. `byte` counts from the start of the value, and for a string
// value the first 8 bytes are its length.
bool writeWithValueByteChanged(const fs::path& good, const fs::path& out, std::string_view key, std::size_t byte,
                               char value) {
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A key is written as its length (8 bytes), its name, its type (4 bytes), then its value.
    std::string named(8, '\0');
    // Lowest byte first, as GGUF stores its integers. Including the length keeps the search from
    // matching a longer key that merely contains this one.
    for (std::size_t i = 0; i < 8; ++i) named[i] = char((key.size() >> (8 * i)) & 0xFF);
    named.append(key);
    const std::size_t at = bytes.find(named);
    // For "general.name", 12 characters long, the value starts 8 + 12 + 4 = 24 bytes after the
    // match. An unreadable input gives an empty string and ends here too, before `out` is created.
    if (at == std::string::npos || at + named.size() + 4 + byte >= bytes.size()) return fail(good, "no such key");
    bytes[at + named.size() + 4 + byte] = value;
    std::ofstream written(out, std::ios::binary | std::ios::trunc);
    written << bytes;
    // Closed by hand so that an error while flushing shows in the check below.
    written.close();
    return !written.fail() || fail(out, "write failed");
}

// --- The catalogue's shapes ---

static fs::path vocabularyFile(const char* name) {
    return fs::path(MURMURELLE_LLAMA_MODELS_DIR) / name;
}

// The head width is given because the embedding does not provide it: 1152 / 4 is 288, not 256.
TinyModelOptions shapeOfGemma3_1B() {
    TinyModelOptions options;
    options.architecture = TinyArchitecture::Gemma3;
    options.layerCount = 26;
    options.embeddingWidth = 1152;
    options.feedForwardWidth = 6912;
    options.headCount = 4;
    options.kvHeadCount = 1;
    options.headWidth = 256;
    options.contextLength = 32768;
    options.slidingWindow = 512;
    options.weightType = GGML_TYPE_F16;
    options.vocabularyFile = vocabularyFile("ggml-vocab-gemma-4.gguf");
    return options;
}

// Architecture, head width, weight type and vocabulary carry over from the 1B shape, so a change
// there reaches this one. The queries are 8 x 256 = 2048 wide, against an embedding of 2560.
TinyModelOptions shapeOfGemma3_4B() {
    TinyModelOptions options = shapeOfGemma3_1B();
    options.layerCount = 34;
    options.embeddingWidth = 2560;
    options.feedForwardWidth = 10240;
    options.headCount = 8;
    options.kvHeadCount = 4;
    options.contextLength = 131072;
    options.slidingWindow = 1024;
    return options;
}

// Here the head width equals the division, 1536 / 12 = 128, and the 2 key-value heads make keys
// and values 256 wide. No sliding window is set, since setHyperparameters writes one for Gemma3
// only.
TinyModelOptions shapeOfQwen2_5_1_5B() {
    TinyModelOptions options;
    options.architecture = TinyArchitecture::Qwen2;
    options.layerCount = 28;
    options.embeddingWidth = 1536;
    options.feedForwardWidth = 8960;
    options.headCount = 12;
    options.kvHeadCount = 2;
    options.headWidth = 128;
    options.contextLength = 32768;
    options.weightType = GGML_TYPE_F16;
    options.vocabularyFile = vocabularyFile("ggml-vocab-qwen2.gguf");
    return options;
}

}  // namespace murmurelle::fixtures
