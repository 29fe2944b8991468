/*
 * Decides from a GGUF file's metadata whether llama.cpp can be given the file, without reading
 * tensor data. checkGGUFMetadata opens it with ggml's reader and returns at the first check that
 * fails: file size, architecture, hyperparameters, token list, then the sizes that must agree with
 * that list. Later checks lean on earlier ones: the architecture name prefixes the hyperparameter
 * and vocabulary size keys, and the token count is what the final comparisons measure against.
 */
#include "MurmurelleLlama/GGUFMetadataCheck.h"

#include "MurmurelleLlama/Private/GGUFHyperparameters.h"

#include <gguf.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

namespace murmurelle {

namespace {

struct GgufDeleter {
    void operator()(gguf_context* context) const { gguf_free(context); }
};

// The arrays llama.cpp reads one entry per token.
constexpr const char* kPerTokenArrays[] = {"tokenizer.ggml.scores", "tokenizer.ggml.token_type"};

bool isUnsignedOrSigned(gguf_type type) {
    return type == GGUF_TYPE_UINT32 || type == GGUF_TYPE_INT32 || type == GGUF_TYPE_UINT64 || type == GGUF_TYPE_INT64;
}

// The -1 for other types can match no token count. An unsigned 64-bit value beyond the signed
// range turns negative here, so it fails the caller's comparison too.
std::int64_t integerValue(const gguf_context* context, std::int64_t key) {
    switch (gguf_get_kv_type(context, key)) {
        case GGUF_TYPE_UINT32: return gguf_get_val_u32(context, key);
        case GGUF_TYPE_INT32: return gguf_get_val_i32(context, key);
        case GGUF_TYPE_UINT64: return std::int64_t(gguf_get_val_u64(context, key));
        case GGUF_TYPE_INT64: return gguf_get_val_i64(context, key);
        default: return -1;
    }
}

// Where the data section ends by the file's own tensor table. ggml reads the table without the data, so
// a file cut short (a server that announced half its length) passes every other check and fails at
// every load.
std::uintmax_t dataEnd(const gguf_context* context) {
    // Tensor offsets count from the start of the data section, so that section's own offset is
    // added last. The maximum makes the table's order irrelevant: with data at 4096, 100 bytes at
    // offset 0 and 64 bytes at offset 128, the result is 4096 + 192 = 4288. Without tensors it is
    // the data offset itself.
    std::uintmax_t end = 0;
    for (std::int64_t i = 0; i < gguf_get_n_tensors(context); ++i)
        end = std::max<std::uintmax_t>(end, gguf_get_tensor_offset(context, i) + gguf_get_tensor_size(context, i));
    return gguf_get_data_offset(context) + end;
}

}  // namespace

std::string_view toString(GGUFMetadataVerdict verdict) {
    switch (verdict) {
        case GGUFMetadataVerdict::usable: return "usable";
        case GGUFMetadataVerdict::unreadable: return "unreadable";
        case GGUFMetadataVerdict::noArchitecture: return "noArchitecture";
        case GGUFMetadataVerdict::noTokens: return "noTokens";
        case GGUFMetadataVerdict::duplicateToken: return "duplicateToken";
        case GGUFMetadataVerdict::vocabularySizeMismatch: return "vocabularySizeMismatch";
        case GGUFMetadataVerdict::invalidHyperparameters: return "invalidHyperparameters";
        case GGUFMetadataVerdict::truncated: return "truncated";
    }
    return "unreadable";
}

GGUFMetadataVerdict checkGGUFMetadata(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return GGUFMetadataVerdict::unreadable;
    const std::unique_ptr<gguf_context, GgufDeleter> context(
        gguf_init_from_file(path.c_str(), {/*no_alloc=*/true, /*ctx=*/nullptr}));
    if (!context) return GGUFMetadataVerdict::unreadable;
    const gguf_context* gguf = context.get();
    const auto size = std::filesystem::file_size(path, error);
    // On failure file_size returns the largest uintmax_t, which would pass the size comparison, so
    // the error is tested as well.
    if (error || size < dataEnd(gguf)) return GGUFMetadataVerdict::truncated;

    const std::int64_t architectureKey = gguf_find_key(gguf, "general.architecture");
    // The type is tested before the value is fetched, because ggml's typed getters assert on a
    // mismatch.
    if (architectureKey < 0 || gguf_get_kv_type(gguf, architectureKey) != GGUF_TYPE_STRING)
        return GGUFMetadataVerdict::noArchitecture;
    const std::string architecture = gguf_get_val_str(gguf, architectureKey);
    if (architecture.empty()) return GGUFMetadataVerdict::noArchitecture;
    if (!hyperparametersLlamaCanTake(gguf, architecture)) return GGUFMetadataVerdict::invalidHyperparameters;

    const std::int64_t tokensKey = gguf_find_key(gguf, "tokenizer.ggml.tokens");
    if (tokensKey < 0 || gguf_get_kv_type(gguf, tokensKey) != GGUF_TYPE_ARRAY ||
        gguf_get_arr_type(gguf, tokensKey) != GGUF_TYPE_STRING)
        return GGUFMetadataVerdict::noTokens;
    const std::size_t tokenCount = gguf_get_arr_n(gguf, tokensKey);
    if (tokenCount == 0) return GGUFMetadataVerdict::noTokens;

    // The views point at strings owned by the context, which outlives this set, so no token text
    // is copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(tokenCount);
    for (std::size_t i = 0; i < tokenCount; ++i)
        if (!seen.insert(gguf_get_arr_str(gguf, tokensKey, i)).second) return GGUFMetadataVerdict::duplicateToken;

    for (const char* name : kPerTokenArrays) {
        const std::int64_t key = gguf_find_key(gguf, name);
        // A missing array is accepted; one that is present needs exactly one entry per token, so
        // 31999 scores for 32000 tokens are refused.
        if (key >= 0 && (gguf_get_kv_type(gguf, key) != GGUF_TYPE_ARRAY || gguf_get_arr_n(gguf, key) != tokenCount))
            return GGUFMetadataVerdict::vocabularySizeMismatch;
    }
    const std::int64_t announcedKey = gguf_find_key(gguf, (architecture + ".vocab_size").c_str());
    // The announced size is optional too, but once present it must be one of the four integer
    // types integerValue can read.
    if (announcedKey >= 0 && (!isUnsignedOrSigned(gguf_get_kv_type(gguf, announcedKey)) ||
                              integerValue(gguf, announcedKey) != std::int64_t(tokenCount)))
        return GGUFMetadataVerdict::vocabularySizeMismatch;
    // The embedding matrix has one row per token (its second dimension).
    const std::int64_t embedding = gguf_find_tensor(gguf, "token_embd.weight");
    if (embedding >= 0 && gguf_get_tensor_ne(gguf, embedding)[1] != std::int64_t(tokenCount))
        return GGUFMetadataVerdict::vocabularySizeMismatch;
    return GGUFMetadataVerdict::usable;
}

}  // namespace murmurelle
