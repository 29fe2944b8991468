#pragma once

#include "MurmurellePersonalization/LogitProcessor.h"
#include "MurmurellePersonalization/NgramSnapshot.h"

#include <cstdint>
#include <vector>

namespace murmurelle {

// Raises the logits of the tokens that the user's history makes likely after the last two tokens.
class NgramLogitBias final : public LogitProcessor {
public:
    static constexpr std::size_t contextLength = 2;

    NgramLogitBias(NgramSnapshot snapshot, float strength) : snapshot_(std::move(snapshot)), strength_(strength) {}

    const NgramSnapshot& snapshot() const { return snapshot_; }
    float strength() const { return strength_; }
    // The last tokens seen, oldest first; at most two.
    const std::vector<std::int64_t>& context() const { return context_; }

    void onPrompt(std::span<const std::int32_t> prompt) override;
    // Adds strength × bonus at every candidate's column of every row. A candidate outside the
    // vocabulary came from another tokenizer's history and is skipped.
    void process(std::span<float> logits, std::size_t vocabularySize) override;
    void onSampled(std::int32_t token) override;

private:
    NgramSnapshot snapshot_;
    float strength_;
    std::vector<std::int64_t> context_;
};

}  // namespace murmurelle
