#pragma once

#include <chrono>
#include <functional>

namespace murmurelle {

// Runs the Qt event loop (the passes, posted replies, timers) until `done` holds or `limit` has passed;
// whether `done` held. For code that plays the user on the running program: the demo, scenarios,
// benchmarks. Main thread, with a QApplication.
bool runQtEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace murmurelle
