/*
 * Answers the runtime's mid-word questions by forwarding each one to the suggestion policy held
 * here and returning its verdict unchanged.
 */
#include "Murmurelle/Runtime/PolicyMidWordDecisions.h"

namespace murmurelle {

// Called on the class rather than on policy_, so the result comes from the two texts alone.
std::string PolicyMidWordDecisions::dedupLeadingRepeat(std::string_view ghost, std::string_view userTail) const {
    return SuggestionPolicy::dedupLeadingRepeat(ghost, userTail);
}

bool PolicyMidWordDecisions::defaultPartialWordIsComplete(std::string_view userTail) const {
    return policy_.defaultPartialWordIsComplete(userTail);
}

std::string PolicyMidWordDecisions::midWordLeadWordDefrag(std::string_view line, std::string_view partial) const {
    return policy_.midWordLeadWordDefrag(line, partial);
}

SuggestionPolicy::MidWordFastDecision PolicyMidWordDecisions::midWordFastDecision(
    std::string_view partial, std::string_view greedyModal, std::optional<double> firstTokenProb) const {
    return policy_.midWordFastDecision(partial, greedyModal, firstTokenProb);
}

// The one decision that also reads environment_, which is kept by reference and so has to outlive
// this object.
SuggestionPolicy::MidWordBranchVerdict PolicyMidWordDecisions::midWordBranchDecision(
    std::string_view partial, std::string_view greedyModal, const std::vector<std::string>& branchLeads) const {
    return policy_.midWordBranchDecision(partial, greedyModal, branchLeads, environment_);
}

}  // namespace murmurelle
