#pragma once

#include "MurmurelleCore/Score.h"
#include "MurmurelleCore/SuggestionSource.h"

#include <string>

namespace murmurelle {

// A ghost the policy proposes: its text, where it came from and how it scored.
struct GhostUpdate {
    std::string text;
    SuggestionSource source = SuggestionSource::none;
    Score score;

    bool operator==(const GhostUpdate&) const = default;
};

}  // namespace murmurelle
