#pragma once

#include <sys/types.h>

#include <chrono>

namespace murmurelle::testing {

// Whether the program `pid` is on the session's accessibility bus with a focused element that offers
// text: what a test of the backend needs before it reads or types into a host's field; otherwise, how
// far it got. Asks the bus directly, not through the backend under test, each call waiting at most
// `limit` for an answer.
enum class FocusedTextOnTheBus { shown, noBus, applicationMissing, noFocusedText };
FocusedTextOnTheBus focusedTextOnTheBus(pid_t pid, std::chrono::milliseconds limit);

}  // namespace murmurelle::testing
