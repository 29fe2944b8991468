/*
 * Turns a path's settings into the engine's sampling record: what varies by path is copied from
 * the fields, and the rest is fixed here, so changing a fixed value changes it for every path that
 * converts through this method.
 */
#include "Murmurelle/Runtime/RuntimeSampling.h"

namespace murmurelle {

LlamaSampling RuntimeSampling::llamaSampling() const {
    LlamaSampling sampling;
    sampling.temperature = temperature;
    sampling.repeatPenalty = 1.3f;
    sampling.repeatLastN = 64;
    sampling.seed = seed;
    sampling.personalizationStrength = personalizationStrength;
    sampling.topK = 0;
    sampling.topP = topP;
    sampling.minP = 0;
    sampling.banMarkup = true;
    sampling.banDigits = false;
    sampling.banDigitsLeading = true;
    sampling.banEmoji = true;
    // 0 in these: the engine's defaults.
    sampling.nucleusMargin = 0;
    sampling.promoteStrongMatches = true;
    sampling.promoteMatchLen = 0;
    sampling.promoteMinCount = 0;
    sampling.promoteShare = 0;
    sampling.promoteOvershoot = 0;
    sampling.promoteMaxGap = 0;
    sampling.minFirstTokenProb = minFirstTokenProb;
    // Copied, not moved, so the same settings can be converted again.
    sampling.healPrefix = healPrefix;
    return sampling;
}

}  // namespace murmurelle
