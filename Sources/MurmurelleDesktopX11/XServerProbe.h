#pragma once

#include <chrono>
#include <string>

namespace murmurelle {

// Whether an X server answers on `display` within `limit`. A server that took the connection and never
// answers would keep the connection's opening waiting for ever: the probe is left behind then.
bool xServerAnswers(const std::string& display, std::chrono::milliseconds limit);

}  // namespace murmurelle
