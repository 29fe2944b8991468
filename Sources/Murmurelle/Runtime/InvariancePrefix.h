#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// The parts of a prompt other than the text before the caret; while their fingerprint stays the same,
// cached model state for the prompt can be kept.
struct InvariancePrefix {
    std::string system;
    std::string customInstructions;
    std::string contextPrefix;
    std::string fieldContext;
    std::string afterCursor;
    std::string previousUserInputs;

    bool operator==(const InvariancePrefix&) const = default;

    // SHA-256 of the six parts joined by U+001F, as 64 lowercase hexadecimal digits.
    std::string fingerprint() const;

    // The same inputs in another order or with other spacing give the same text: pieces with their
    // whitespace runs made single spaces and trimmed, empty ones left out, sorted, joined again.
    static std::string canonicalizePreviousUserInputs(std::string_view text, std::string_view delimiter);
};

}  // namespace murmurelle
