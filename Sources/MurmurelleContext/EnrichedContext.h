#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// What surrounds the field the user types in, as the model reads it before the prompt.
struct EnrichedContext {
    static constexpr std::size_t clipboardCap = 200;
    static constexpr std::size_t visibleCap = 240;

    std::optional<std::string> app;  // absent when nothing names the application
    std::optional<std::string> windowTitle;
    std::optional<std::string> clipboard;  // one line, at most 501 characters
    std::optional<std::string> visible;    // the cleaned text seen in the window above the field

    // "App …, window "…". Clipboard: …. On screen: …." and two line feeds; empty when there is
    // nothing to say. The name and the title are not cut; nothing is escaped.
    std::string prefix() const;

    bool operator==(const EnrichedContext&) const = default;

private:
    static std::string truncate(std::string_view text, std::size_t limit);
};

}  // namespace murmurelle
