#pragma once

#include "MurmurelleLlama/LlamaToken.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace murmurelle {

// The KV cache holds two prompts side by side, each in a sequence of its own, with the mirror of the ids
// it holds. A prompt that shares little with the cached one (a rolling refill's, which leaves out the
// window and field lines that a keystroke's prompt starts with) then decodes beside it instead of over
// it, and the next keystroke finds its own prefix still cached.
class LlamaKVSlots {
public:
    static constexpr std::size_t count = 2;

    struct Slot {
        std::int32_t sequence = 0;       // llama.cpp's sequence id
        std::vector<LlamaToken> tokens;  // the ids in that sequence, in position order
        std::uint64_t lastUse = 0;       // 0: never used
    };

    LlamaKVSlots();

    // The slot `prompt` decodes in: the one that already holds most of it, unless that is less than half
    // of the prompt and of what the slot holds; the prompt then takes the slot used least long ago, and
    // the other stays.
    std::size_t choose(const std::vector<LlamaToken>& prompt) const;
    // Marks a slot as the one used last.
    void touch(std::size_t index) { slots_[index].lastUse = ++uses_; }

    Slot& operator[](std::size_t index) { return slots_[index]; }
    const Slot& operator[](std::size_t index) const { return slots_[index]; }
    // The slot of the last generation (the first one before any).
    const Slot& live() const;
    // Every mirror empty: the caller empties the cache itself.
    void clear();

    static std::size_t commonPrefix(const std::vector<LlamaToken>& a, const std::vector<LlamaToken>& b);

private:
    std::array<Slot, count> slots_;
    std::uint64_t uses_ = 0;
};

}  // namespace murmurelle
