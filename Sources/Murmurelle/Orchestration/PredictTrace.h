#pragma once

#include <initializer_list>
#include <string_view>

namespace murmurelle {

// One line of the prediction debug trace. The trace files are not written yet: this is the one place
// the predictor and the pass call, so the trace writer slots in here.
inline void predictTrace(std::string_view /*event*/, std::initializer_list<std::string_view> /*fields*/ = {}) {}

}  // namespace murmurelle
