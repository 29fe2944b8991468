#pragma once

#include "MurmurellePlatform/Accessibility.h"

#include <string>

namespace murmurelle {

// The name of an accessibility error code, for traces and diagnostics: "unknown(<code>)" for codes
// outside the known list.
std::string axErrorName(AXError code);

}  // namespace murmurelle
