#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// What the clipboard reader needs of the pasteboard: a count that moves at every copy, and the
// plain text on it.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    virtual std::int64_t changeCount() const = 0;
    virtual std::optional<std::string> plainText() const = 0;
};

}  // namespace murmurelle
