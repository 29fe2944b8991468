#include "MurmurelleLlama/Private/LlamaKVSlots.h"

#include <algorithm>

namespace murmurelle {

LlamaKVSlots::LlamaKVSlots() {
    for (std::size_t i = 0; i < count; ++i) slots_[i].sequence = std::int32_t(i);
}

std::size_t LlamaKVSlots::commonPrefix(const std::vector<LlamaToken>& a, const std::vector<LlamaToken>& b) {
    return std::size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

std::size_t LlamaKVSlots::choose(const std::vector<LlamaToken>& prompt) const {
    std::size_t best = 0;
    std::size_t bestReuse = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t reuse = commonPrefix(prompt, slots_[i].tokens);
        // Among equals, the slot used last: a keystroke's prompt stays where the last one went.
        if (reuse > bestReuse || (reuse == bestReuse && slots_[i].lastUse > slots_[best].lastUse)) {
            best = i;
            bestReuse = reuse;
        }
    }
    // Half of the prompt or half of what the slot holds: the same text, grown, cut back or edited.
    if (bestReuse > 0 && (2 * bestReuse >= prompt.size() || 2 * bestReuse >= slots_[best].tokens.size())) return best;
    const auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                         [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
    return std::size_t(oldest - slots_.begin());
}

const LlamaKVSlots::Slot& LlamaKVSlots::live() const {
    return *std::max_element(slots_.begin(), slots_.end(),
                             [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
}

void LlamaKVSlots::clear() {
    for (Slot& slot : slots_) slot.tokens.clear();
}

}  // namespace murmurelle
