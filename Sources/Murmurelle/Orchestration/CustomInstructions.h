#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

class UserDefaults;

// The user's own instructions for every suggestion prompt, stored exactly as typed under one key.
struct CustomInstructions {
    static constexpr std::string_view key = "customAIInstructions";

    // The stored text, read again at every call; the empty text when there is none (or not a text).
    static std::string current(const UserDefaults& defaults);
    static void save(UserDefaults& defaults, const std::string& text);
};

}  // namespace murmurelle
