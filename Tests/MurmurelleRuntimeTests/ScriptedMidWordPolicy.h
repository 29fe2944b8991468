#pragma once

#include "Murmurelle/Runtime/MidWordPolicy.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"

#include <functional>
#include <set>

namespace murmurelle::testing {

// Word decisions from a script, so that the mid-word paths can be driven without a spell checker.
// By default: no repeat to remove, the lead is the partial word and the letters the line adds to it,
// the verdict is uncertain and the branches show the greedy lead when all leads agree.
class ScriptedMidWordPolicy final : public MidWordPolicy {
public:
    std::string dedupLeadingRepeat(std::string_view ghost, std::string_view) const override {
        return std::string(ghost);
    }
    bool defaultPartialWordIsComplete(std::string_view userTail) const override {
        return completeWords.contains(std::string(wordRuns::trailingPartialWord(userTail)));
    }
    std::string midWordLeadWordDefrag(std::string_view line, std::string_view partial) const override {
        return std::string(partial) + OutputFilter::leadingPlainRun(line);
    }
    SuggestionPolicy::MidWordFastDecision midWordFastDecision(std::string_view, std::string_view greedyModal,
                                                              std::optional<double> p1) const override {
        lastFirstTokenProb = p1;
        return fastDecision ? fastDecision(greedyModal) : SuggestionPolicy::MidWordFastDecision::uncertain();
    }
    SuggestionPolicy::MidWordBranchVerdict midWordBranchDecision(std::string_view, std::string_view greedyModal,
                                                                 const std::vector<std::string>& leads) const override {
        lastLeads = leads;
        std::size_t same = 0;
        for (const auto& lead : leads) same += lead == greedyModal;
        const double agreement = static_cast<double>(same) / static_cast<double>(leads.size());
        return {same == leads.size(), std::string(greedyModal), agreement};
    }

    std::set<std::string> completeWords;
    std::function<SuggestionPolicy::MidWordFastDecision(std::string_view greedy)> fastDecision;
    mutable std::optional<double> lastFirstTokenProb;
    mutable std::vector<std::string> lastLeads;
};

}  // namespace murmurelle::testing
