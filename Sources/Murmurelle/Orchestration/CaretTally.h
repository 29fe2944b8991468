#pragma once

#include "MurmurelleBase/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murmurelle {

// The text before the host's caret (given in UTF-16 units), as `text::prefixBeforeUtf16Caret` cuts it,
// for a field whose text changes little from one pass to the next: while the text up to where the last
// pass's caret stood is unchanged and the caret did not move back, the walk goes on from there, so a
// long document is not walked at every pass.
class CaretTally {
public:
    struct Prefix {
        std::size_t bytes = 0;  // of the UTF-8 text
        std::size_t units = 0;  // UTF-16 units, as the host counts
    };
    Prefix locate(std::string_view text, std::int64_t utf16Caret);

private:
    std::string walked_;      // the text up to `at_`
    text::Utf16Position at_;  // where the last caret fell, before it was moved back to a character's start
};

}  // namespace murmurelle
