#pragma once

#include "MurmurelleCore/SuggestionPolicy.h"

#include <string>

namespace murmurelle {

// The quick verdict on the greedy continuation of a partial word.
struct SuggestionPolicy::MidWordFastDecision {
    enum class Kind {
        fastAccept,  // show `word` at once
        fastReject,  // the continuation makes no valid word of the partial one
        uncertain,   // it does, without enough confidence
    };

    Kind kind = Kind::uncertain;
    std::string word;  // set for fastAccept only

    static MidWordFastDecision fastAccept(std::string word) { return {Kind::fastAccept, std::move(word)}; }
    static MidWordFastDecision fastReject() { return {Kind::fastReject, {}}; }
    static MidWordFastDecision uncertain() { return {Kind::uncertain, {}}; }

    // Words compare exactly (case included): a decision is about the very text to show.
    bool operator==(const MidWordFastDecision& other) const {
        return kind == other.kind && (kind != Kind::fastAccept || word == other.word);
    }
};

}  // namespace murmurelle
