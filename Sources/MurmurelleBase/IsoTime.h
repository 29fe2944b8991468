#pragma once

#include "MurmurelleBase/Clock.h"

#include <string>

namespace murmurelle {

// The wall time in UTC to the second, as the traces write it: "2026-03-01T09:30:00Z".
std::string isoSecondsUtc(WallTime time);

}  // namespace murmurelle
