#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace murmurelle {

// One line of the prediction debug trace: the step's tag and its values in the order of the trace's
// fields, plain (they are labelled and quoted here). A score goes in as `traceScore(score)`. Nothing
// is composed while tracing is off.
void predictTrace(std::string_view event, std::initializer_list<std::string_view> fields = {});

// The shortest decimal form that reads back as the same float ("0.55").
std::string traceScore(float score);

}  // namespace murmurelle
