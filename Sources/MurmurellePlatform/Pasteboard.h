#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// The desktop's clipboard as a reader sees it. Any thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Moves on every change of the clipboard's owner or content (a copy of the same text too), never
    // back: a reader compares it with the last value it saw to know whether to read again.
    virtual std::int64_t changeCount() = 0;
    // The plain text on the clipboard (UTF-8), or nothing when it holds no text.
    virtual std::optional<std::string> plainText() = 0;
};

}  // namespace murmurelle
