#pragma once

#include <optional>
#include <string>

namespace murmurelle {

// The font of the host field at the character before the caret, as the host reports it.
// `familyName` is the name by which the font is looked up again.
struct AXFontInfo {
    std::optional<std::string> familyName;
    std::optional<double> pointSize;

    bool operator==(const AXFontInfo&) const = default;
};

}  // namespace murmurelle
