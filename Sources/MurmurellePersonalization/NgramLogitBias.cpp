/*
 * Turns a fixed snapshot of successor rows into additions on the logits: onPrompt seeds the
 * two-token context, onSampled slides it, and process scores whatever context stands at that
 * moment.
 */
#include "MurmurellePersonalization/NgramLogitBias.h"

namespace murmurelle {

void NgramLogitBias::onPrompt(std::span<const std::int32_t> prompt) {
    const auto tail = prompt.size() > contextLength ? prompt.last(contextLength) : prompt;
    context_.assign(tail.begin(), tail.end());
}

void NgramLogitBias::process(std::span<float> logits, std::size_t vocabularySize) {
    if (strength_ == 0 || snapshot_.isEmpty() || vocabularySize == 0) return;
    const auto candidates = snapshot_.candidates(context_);
    if (candidates.empty()) return;

    // A trailing partial row is no position of the vocabulary: leave it alone.
    const std::size_t rows = logits.size() / vocabularySize;
    for (const NgramCandidate& candidate : candidates) {
        // Checked before the token becomes a column: too large a column would land in a later row
        // or past the span.
        if (candidate.token < 0 || static_cast<std::uint64_t>(candidate.token) >= vocabularySize) continue;
        const auto column = static_cast<std::size_t>(candidate.token);
        const float added = strength_ * candidate.bonus;
        for (std::size_t row = 0; row < rows; ++row) logits[row * vocabularySize + column] += added;
    }
}

void NgramLogitBias::onSampled(std::int32_t token) {
    // The context briefly holds three ids: {5, 9} and then 7 leaves {9, 7}.
    context_.push_back(token);
    if (context_.size() > contextLength) context_.erase(context_.begin(), context_.end() - contextLength);
}

}  // namespace murmurelle
