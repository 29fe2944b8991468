#pragma once

#include "Murmurelle/Runtime/MidWordPolicy.h"
#include "MurmurelleBase/Environment.h"

namespace murmurelle {

// The suggestion policy's own word decisions, as the application hands them to the model runtime.
class PolicyMidWordDecisions final : public MidWordPolicy {
public:
    // The decisions ask `spellChecker`, which outlives them.
    PolicyMidWordDecisions(SpellChecker& spellChecker, const Environment& environment)
        : policy_(spellChecker), environment_(environment) {}

    std::string dedupLeadingRepeat(std::string_view ghost, std::string_view userTail) const override;
    bool defaultPartialWordIsComplete(std::string_view userTail) const override;
    std::string midWordLeadWordDefrag(std::string_view line, std::string_view partial) const override;
    SuggestionPolicy::MidWordFastDecision midWordFastDecision(std::string_view partial, std::string_view greedyModal,
                                                              std::optional<double> firstTokenProb) const override;
    SuggestionPolicy::MidWordBranchVerdict midWordBranchDecision(
        std::string_view partial, std::string_view greedyModal,
        const std::vector<std::string>& branchLeads) const override;

private:
    SuggestionPolicy policy_;
    const Environment& environment_;
};

}  // namespace murmurelle
