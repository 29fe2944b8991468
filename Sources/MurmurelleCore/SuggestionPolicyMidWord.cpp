/*
 * Judges continuations proposed while the user is still inside a word. A lead word is cut from
 * generated text, joined from pieces if need be, and must begin with the typed part and pass the
 * spell checker. The fast decision settles the clear cases from one greedy word and its
 * first-token probability; the branch decision takes a vote among several leads. Nothing is stored
 * between calls.
 */
#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/MidWordFastDecision.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/PolicyText.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include "MurmurelleBase/Text.h"

#include <map>

namespace murmurelle {

using namespace policyText;

// Here the chunk holds just the continuation, so the partial word is put in front before the
// check. A chunk that opens with a space or a sign is refused, as it would not continue the word.
bool SuggestionPolicy::healingMidWordAdmits(std::string_view partial, std::string_view chunk) const {
    if (chunk.empty() || !text::isLetterOrNumber(FilterText::firstScalar(chunk))) return false;
    std::string word(partial);
    word.append(OutputFilter::leadingPlainRun(chunk));
    return isValidWord(word);
}

bool SuggestionPolicy::isMicroCorpusCompletion(std::string_view ghost, std::string_view userTail) {
    if (userTail.empty() || !text::isLetterOrNumber(lastScalar(userTail))) return false;
    int letters = 0;
    // Named: the graphemes are views into it, and a temporary would die before the loop runs.
    const std::string run = OutputFilter::leadingWordRun(ghost);
    // Graphemes are counted, not bytes, so an accented letter counts once, and signs inside the
    // run do not count. With the limit at 3, one or two letters pass and three do not.
    for (auto character : text::graphemes(run))
        if (text::isLetterOrNumber(FilterText::firstScalar(character))) ++letters;
    return letters > 0 && letters < Tuning::corpusMicroCompletionMaxChars;
}

// The modal is the whole word, typed part included, not the missing end.
bool SuggestionPolicy::midWordValidExtends(std::string_view partial, std::string_view modal) const {
    return !modal.empty() && lowercasedHasPrefix(modal, partial) && defaultPartialWordIsComplete(modal);
}

std::string SuggestionPolicy::midWordLeadWord(std::string_view text) {
    return std::string(OutputFilter::leadingWordRun(droppingLeadingSpaces(text)));
}

std::string SuggestionPolicy::midWordLeadWordDefrag(std::string_view text, std::string_view partial) const {
    std::string_view rest = droppingLeadingSpaces(text);
    const std::string lead = OutputFilter::leadingWordRun(rest);
    // A lead that already stands as a word wins over any join: with "bo" typed, "bon jour" gives
    // "bon".
    if (midWordValidExtends(partial, lead)) return std::string(lead);

    // The model sometimes spells one word as several tokens with spaces between: gather up to four
    // such pieces and see whether a first few of them make the word.
    constexpr std::size_t maxFragments = 4;
    std::vector<std::string> fragments;
    while (true) {
        const std::string run = OutputFilter::leadingWordRun(rest);
        if (run.empty()) break;
        fragments.push_back(run);
        rest.remove_prefix(run.size());
        if (rest.empty() || rest.front() != ' ') break;
        rest.remove_prefix(1);
        // One space was consumed, so a second space, a digit or a sign ends the gathering.
        if (!text::isLetter(FilterText::firstScalar(rest)) || fragments.size() >= maxFragments) break;
    }
    if (fragments.size() >= 2) {
        std::string joined(fragments.front());
        // The first piece alone has failed above, so joins start at two. With "bonj" typed, "bon
        // jour" fails on "bon" and succeeds on "bonjour"; the shortest join that passes is
        // returned.
        for (std::size_t k = 1; k < fragments.size(); ++k) {
            joined.append(fragments[k]);
            if (lowercasedHasPrefix(joined, partial) && defaultPartialWordIsComplete(joined)) return joined;
        }
    }
    // This fallback may not extend the partial word, so a caller still has to check it.
    return std::string(lead);
}

SuggestionPolicy::MidWordFastDecision SuggestionPolicy::midWordFastDecision(
    std::string_view partial, std::string_view greedyModal, std::optional<double> firstTokenProb) const {
    // Rejection comes before the probability test, so a bad word is refused even when no
    // probability is known.
    if (!midWordValidExtends(partial, greedyModal)) return MidWordFastDecision::fastReject();
    if (!firstTokenProb) return MidWordFastDecision::uncertain();
    // Both bounds are inclusive. A three-letter partial stays uncertain even at 0.99.
    if (*firstTokenProb >= Tuning::escFastP1 &&
        text::graphemeCount(partial) >= static_cast<std::size_t>(Tuning::escMinFastLen))
        return MidWordFastDecision::fastAccept(std::string(greedyModal));
    return MidWordFastDecision::uncertain();
}

SuggestionPolicy::MidWordBranchVerdict SuggestionPolicy::midWordBranchDecision(
    std::string_view partial, std::string_view greedyModal, const std::vector<std::string>& branchLeads,
    const Environment& environment) const {
    std::vector<std::string_view> leads(branchLeads.begin(), branchLeads.end());
    // The greedy word votes too, which also keeps the divisor below above zero when there are no
    // branches.
    leads.push_back(greedyModal);
    // Counted by lower-cased form; on equal counts the form met first wins, so the verdict does not
    // depend on how a map orders its keys.
    std::map<std::string, int> counts;
    std::vector<std::string> forms;
    forms.reserve(leads.size());
    for (const auto lead : leads) {
        forms.push_back(text::nfc(text::lowercased(lead)));
        ++counts[forms.back()];
    }
    std::size_t winner = 0;
    for (std::size_t i = 1; i < forms.size(); ++i)
        if (counts[forms[i]] > counts[forms[winner]]) winner = i;
    MidWordBranchVerdict verdict;
    verdict.word = std::string(leads[winner]);
    // With three branches there are four votes: three alike give 0.75 and pass the default 0.6,
    // two alike give 0.5 and do not.
    verdict.agreement = static_cast<double>(counts[forms[winner]]) / static_cast<double>(leads.size());
    verdict.show =
        verdict.agreement >= Tuning::escAgreeThreshRuntime(environment) && midWordValidExtends(partial, verdict.word);
    return verdict;
}

}  // namespace murmurelle
