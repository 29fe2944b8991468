#pragma once

#include <filesystem>
#include <string_view>

namespace murmurelle {

// What the metadata of a GGUF file says about loading it. llama.cpp aborts the whole process on some
// damaged vocabularies (a token listed twice, arrays of different lengths) and hyperparameters (a block
// count of 0, a NaN epsilon), so a file is read with ggml's metadata reader first, and only one that
// passes is handed to it.
enum class GGUFMetadataVerdict {
    usable,
    unreadable,              // not a GGUF file ggml can parse
    noArchitecture,          // general.architecture missing or empty
    noTokens,                // tokenizer.ggml.tokens missing, empty or not a list of strings
    duplicateToken,          // one token text listed twice
    vocabularySizeMismatch,  // the token list disagrees with a size announced elsewhere in the file
    invalidHyperparameters,  // a layer count, epsilon, head count or the like llama.cpp cannot build from
    truncated                // the file ends before the data its own tensor table places in it
};

std::string_view toString(GGUFMetadataVerdict verdict);

GGUFMetadataVerdict checkGGUFMetadata(const std::filesystem::path& path);

}  // namespace murmurelle
