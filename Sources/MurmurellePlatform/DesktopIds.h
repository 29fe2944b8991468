#pragma once

#include <cstdint>

namespace murmurelle {

// A process of the desktop session. 0 names no process.
using ProcessId = std::int32_t;

// A window of the desktop's window list, as the window list and capture name it. 0 names no window.
using WindowId = std::uint64_t;

}  // namespace murmurelle
