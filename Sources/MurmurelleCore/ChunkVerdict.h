#pragma once

#include <string>
#include <utility>

namespace murmurelle {

// What the suggestion stream does with the text generated so far.
class ChunkVerdict {
public:
    enum class Kind { emit, reset, dropKeepGenerating };

    // Show `text` as the ghost now.
    static ChunkVerdict emit(std::string text) { return ChunkVerdict(Kind::emit, std::move(text)); }
    // The text repeats the user: withdraw what this generation showed and go on generating.
    static ChunkVerdict reset() { return ChunkVerdict(Kind::reset, {}); }
    // Show nothing for this text; the generation goes on.
    static ChunkVerdict dropKeepGenerating() { return ChunkVerdict(Kind::dropKeepGenerating, {}); }

    Kind kind() const { return kind_; }
    bool isEmit() const { return kind_ == Kind::emit; }
    // The ghost of an `emit`; empty for the other kinds.
    const std::string& text() const { return text_; }

    bool operator==(const ChunkVerdict&) const = default;

private:
    ChunkVerdict(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

}  // namespace murmurelle
