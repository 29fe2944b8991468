#pragma once

#include "MurmurelleBase/UniqueFunction.h"

#include <string_view>

namespace murmurelle {

// Called with the text of each generated token, on the engine's queue, before the token is decoded;
// false stops the generation. A token that only begins a character passes empty text, and the token
// that completes it passes the whole character.
using LlamaTokenCallback = UniqueFunction<bool(std::string_view text)>;

}  // namespace murmurelle
