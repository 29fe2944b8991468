#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// The SHA-256 digest of `bytes` as 64 lowercase hex digits; empty when the digest could not be made.
std::string sha256Hex(std::string_view bytes);

}  // namespace murmurelle
