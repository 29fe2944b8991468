#pragma once

#include <gguf.h>

#include <string>

namespace murmurelle {

// Whether the `<architecture>.*` hyperparameters of a GGUF file are ones llama.cpp can build a model and
// its graph from. It asserts on some of them instead of refusing, and an assert ends the whole process:
// a block count of 0 or beyond its layer limit on load, an epsilon that is NaN or negative at the first
// decode, an odd rotary width, query heads that the key/value heads do not divide. Values it checks
// itself and refuses cleanly (a key of the wrong type, a missing key) are left to it.
bool hyperparametersLlamaCanTake(const gguf_context* gguf, const std::string& architecture);

}  // namespace murmurelle
