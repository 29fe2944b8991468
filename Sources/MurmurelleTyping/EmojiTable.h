#pragma once

#include <string>
#include <unordered_map>

namespace murmurelle {

// The emoji that a shortcode between colons stands for, keyed by the lower-case shortcode.
struct EmojiTable {
    // Built once, on first use, from any thread.
    static const std::unordered_map<std::string, std::string>& map();
};

}  // namespace murmurelle
