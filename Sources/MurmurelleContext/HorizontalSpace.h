#pragma once

#include <string_view>

namespace murmurelle {

// Without spaces and tabs (any Unicode space separator) at both ends; line breaks stay.
std::string_view trimHorizontalSpace(std::string_view text);

}  // namespace murmurelle
