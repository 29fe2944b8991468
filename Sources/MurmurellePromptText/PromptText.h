#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// A prompt as the pieces it was built from, each marked with where its text came from. The program's
// own template text (chat markers, instructions) is `system`; what the user typed, the screen, the
// clipboard or a reply to translate is `outside`. The engine parses control tokens in system pieces
// only, so outside text that spells an end-of-turn marker stays plain text.
struct PromptPiece {
    enum class Origin { system, outside };
    Origin origin = Origin::system;
    std::string text;

    bool operator==(const PromptPiece&) const = default;
};

class PromptText {
public:
    PromptText() = default;

    PromptText& system(std::string_view text);
    PromptText& outside(std::string_view text);
    PromptText& append(const PromptText& other);

    const std::vector<PromptPiece>& pieces() const { return pieces_; }
    bool empty() const { return pieces_.empty(); }
    // All the text, for measuring, caching keys and traces; never for tokenizing.
    std::string flattened() const;

    bool operator==(const PromptText&) const = default;

private:
    void add(PromptPiece::Origin origin, std::string_view text);
    std::vector<PromptPiece> pieces_;  // no empty piece, no two neighbours of one origin
};

}  // namespace murmurelle
