#pragma once

#include <string_view>

namespace murmurelle {

// A tab or any Unicode space separator; line breaks are not horizontal space.
bool isHorizontalSpace(char32_t codePoint);
// Without spaces and tabs (any Unicode space separator) at both ends; line breaks stay.
std::string_view trimHorizontalSpace(std::string_view text);

}  // namespace murmurelle
