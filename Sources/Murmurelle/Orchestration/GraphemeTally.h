#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmurelle {

// The user-perceived character count of a text that changes little from one pass to the next (a key
// typed, a word deleted): only the span between the first and the last changed byte is counted
// again, so a long document is not walked at every pass.
class GraphemeTally {
public:
    std::size_t count(std::string_view text);

private:
    std::string text_;
    std::size_t count_ = 0;
};

}  // namespace murmurelle
