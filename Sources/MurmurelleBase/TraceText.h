#pragma once

#include "MurmurelleBase/Clock.h"

#include <string>
#include <string_view>

namespace murmurelle {

// The pieces every debug trace line shares, so that the traces of the different components read alike.

// The instant in UTC to the second, ISO 8601 with the zone as "Z": 2026-03-05T14:07:09Z.
std::string traceTimestamp(WallTime time);

// The text's debug form: in double quotes, with double quotes, backslashes and control characters
// escaped by a backslash, so that a value never breaks its line.
std::string debugQuoted(std::string_view text);

}  // namespace murmurelle
