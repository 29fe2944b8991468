#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace murmurelle {

// What to do at the caret to expand a shortcode: delete `deleteChars` characters before it (the
// shortcode, its two colons and the separator just typed) and type `insert` (the emoji, then that
// same separator).
struct EmojiExpansion {
    std::size_t deleteChars = 0;
    std::string insert;
    std::string shortcode;  // lower case, without colons

    bool operator==(const EmojiExpansion&) const = default;
};

// Expands ":shortcode:" into its emoji once a space, line feed or tab follows it. Pure; callable
// from any thread.
struct EmojiExpander {
    static std::optional<EmojiExpansion> detect(std::string_view textBeforeCaret);

    // Code editors, development environments and terminals, where colons mean code: neither emoji
    // expansion nor typo correction is offered there. Exact, case-sensitive bundle identifiers.
    static const std::unordered_set<std::string>& disabledBundles();
};

}  // namespace murmurelle
