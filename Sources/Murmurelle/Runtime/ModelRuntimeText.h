#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The small text rules of the model runtime's paths, kept apart so that they can be tested alone.
struct ModelRuntimeText {
    ModelRuntimeText() = delete;

    // The last character is a space (U+0020) or a tab; a no-break space does not count.
    static bool endsWithSpaceOrTab(std::string_view text);
    static bool endsWithLetterOrNumber(std::string_view text);
    // A request's token limit as the engine takes it.
    static int tokenLimit(std::int64_t maxTokens);
    // The first line with something on it (line feeds separate lines); the text itself when none has.
    static std::string firstNonEmptyLine(std::string_view text);
    // Cut just after the first line feed, ".", "!", "?", ";" or ":", the stop kept.
    static std::string cutAfterFirstSentenceStop(std::string_view text);
    // The first `max` words joined by single spaces (a leading space kept) when there are more.
    static std::string capWords(std::string_view text, std::size_t max);
    // The value of an integer variable, raised to at least 1; nothing when unset, empty or malformed.
    static std::optional<std::int64_t> positiveInteger(const std::optional<std::string>& value);
    // `text` begins with `head` once both are lowercased; the characters of `text` after it.
    static std::optional<std::string> afterLowercasedHead(std::string_view text, std::string_view head);
};

}  // namespace murmurelle
