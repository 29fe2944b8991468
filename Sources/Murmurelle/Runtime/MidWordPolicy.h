#pragma once

#include "MurmurelleCore/MidWordFastDecision.h"
#include "MurmurelleCore/SuggestionPolicy.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// The suggestion policy's word decisions that the mid-word paths and the extension lean on. They ask
// the spell checker, so the runtime takes them through this seam: the application passes the policy's
// own, tests a scripted one. Every call may come from the engine's executor.
class MidWordPolicy {
public:
    virtual ~MidWordPolicy() = default;

    // The ghost without a leading repeat of the end of the user's tail.
    virtual std::string dedupLeadingRepeat(std::string_view ghost, std::string_view userTail) const = 0;
    // The word being typed at the end of `userTail` is already a whole word.
    virtual bool defaultPartialWordIsComplete(std::string_view userTail) const = 0;
    // The word the line's head makes of the partial word.
    virtual std::string midWordLeadWordDefrag(std::string_view line, std::string_view partial) const = 0;
    virtual SuggestionPolicy::MidWordFastDecision midWordFastDecision(std::string_view partial,
                                                                      std::string_view greedyModal,
                                                                      std::optional<double> firstTokenProb) const = 0;
    virtual SuggestionPolicy::MidWordBranchVerdict midWordBranchDecision(
        std::string_view partial, std::string_view greedyModal, const std::vector<std::string>& branchLeads) const = 0;
};

}  // namespace murmurelle
