#include "MurmurelleAX/AXSnapshot.h"

#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {

bool AXSnapshot::isTextElement() const {
    if (!role) return false;
    return std::find(AXClient::textRoles.begin(), AXClient::textRoles.end(), *role) != AXClient::textRoles.end();
}

std::optional<std::string> AXSnapshot::textBeforeCaret() const {
    if (!text || !caretIndex || *caretIndex < 0) return std::nullopt;
    const auto caret = static_cast<std::size_t>(*caretIndex);
    if (caret > text::utf16Length(*text)) return std::nullopt;
    return text->substr(0, text::utf8Offset(*text, caret));
}

std::optional<std::size_t> AXSnapshot::caretGraphemeIndex() const {
    const auto before = textBeforeCaret();
    if (!before) return std::nullopt;
    const auto boundaries = text::graphemeBoundaries(*text);
    // Boundaries start at 0, which stands before the first character.
    const auto atOrBefore = std::upper_bound(boundaries.begin(), boundaries.end(), before->size());
    return static_cast<std::size_t>(atOrBefore - boundaries.begin()) - 1;
}

std::optional<HostFieldTarget> AXSnapshot::target() const {
    const auto before = textBeforeCaret();
    if (!pid || !element || !before) return std::nullopt;
    return HostFieldTarget{*pid, *element, *before};
}

}  // namespace murmurelle
