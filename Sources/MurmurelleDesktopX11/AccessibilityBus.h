#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace murmurelle {

// The session's accessibility bus, reached through the session bus. Not for use outside this folder.
namespace accessibility_bus {

// Whether org.a11y.Bus answers with an address within `limit` (starting the bus if it must).
bool answers(std::chrono::milliseconds limit);
// The bus's address, as org.a11y.Bus gives it; nothing when it does not answer within `limit`.
std::optional<std::string> address(std::chrono::milliseconds limit);
// Sets org.a11y.Status.IsEnabled (and ScreenReaderEnabled stays as it is): toolkits that watch it
// switch their bridge on. False when the bus did not take it.
bool enable(std::chrono::milliseconds limit);

}  // namespace accessibility_bus
}  // namespace murmurelle
