#pragma once

#include <cstdint>
#include <unordered_map>

namespace murmurelle {

// A token id of the loaded model's vocabulary (llama.cpp's llama_token), kept out of the public headers
// so that callers need no llama.cpp header.
using LlamaToken = std::int32_t;

// How often each token followed a context in the personal corpus.
using LlamaTokenCounts = std::unordered_map<LlamaToken, std::int64_t>;

}  // namespace murmurelle
