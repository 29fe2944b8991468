#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace murmurelle {

// A step between the model's logits and the sampler. A generation calls onPrompt once with the
// prompt's token ids, process before each token is drawn, and onSampled with each token drawn, all on
// the generation's thread.
class LogitProcessor {
public:
    virtual ~LogitProcessor() = default;

    virtual void onPrompt(std::span<const std::int32_t> prompt) = 0;
    // `logits` holds whole rows of `vocabularySize` values, one row per position, and is edited in
    // place: what it holds afterwards is what gets sampled.
    virtual void process(std::span<float> logits, std::size_t vocabularySize) = 0;
    virtual void onSampled(std::int32_t token) = 0;
};

}  // namespace murmurelle
