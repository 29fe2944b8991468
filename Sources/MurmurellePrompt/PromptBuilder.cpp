/*
 * Turns seven texts into one prompt that is held to a token budget. build first fits each text to
 * the cap of its slot and records its count, then adds up the counts and evicts slots in
 * evictionPriority order while the sum is over the global limit, and last joins what is left in
 * kAssemblyOrder. Eviction and assembly follow different orders: the first ranks value, the second
 * the position in the text. The maps in BuiltPrompt carry the state from one step to the next, so
 * a slot dropped early is simply missing later.
 */
#include "MurmurellePrompt/PromptBuilder.h"

#include "MurmurelleCore/FilterText.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace murmurelle {

namespace {

// The order of the slots in the assembled text.
constexpr std::array<PromptSlot, 7> kAssemblyOrder = {
    PromptSlot::system,      PromptSlot::customInstructions, PromptSlot::contextPrefix, PromptSlot::fieldContext,
    PromptSlot::afterCursor, PromptSlot::previousUserInputs, PromptSlot::beforeCursor};

constexpr std::string_view kSeparator = "\n\n";

// Accessibility roles and subroles, as the focused field reports them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRoleLabelsFR = {{
    {"AXSearchField", "recherche"},
    {"AXTextArea", "zone de texte"},
    {"AXTextField", "champ texte"},
    {"AXComboBox", "menu déroulant"},
}};

// The label views string literals, so it stays valid after the call; an absent key and an unknown
// one both give nothing.
std::optional<std::string_view> labelFor(std::optional<std::string_view> key) {
    if (!key) return std::nullopt;
    for (const auto& [name, label] : kRoleLabelsFR)
        if (name == *key) return label;
    return std::nullopt;
}

}  // namespace

PromptBuilder::PromptBuilder(std::shared_ptr<const TokenCounting> counter, PromptBudget budget)
    : counter(std::move(counter)), budget(std::move(budget)) {}

BuiltPrompt PromptBuilder::build(std::string_view system, std::string_view customInstructions,
                                 std::string_view contextPrefix, std::string_view fieldContext,
                                 std::string_view afterCursor, std::string_view previousUserInputs,
                                 std::string_view beforeCursor) const {
    // Paired by index with kAssemblyOrder: inputs[i] is the text of slot kAssemblyOrder[i], so a
    // change of order must be made in both.
    const std::array<std::string_view, 7> inputs = {system,      customInstructions, contextPrefix, fieldContext,
                                                    afterCursor, previousUserInputs, beforeCursor};
    // Without a counter each text counts 0, so with caps and a global limit of zero or more
    // nothing is cut or evicted.
    auto count = [&](std::string_view text) { return counter ? counter->countTokens(text) : 0; };
    auto truncateHead = [&](std::string_view text, int toBudget) {
        return counter ? counter->truncateHead(text, toBudget) : std::string();
    };

    BuiltPrompt built;
    for (std::size_t i = 0; i < kAssemblyOrder.size(); ++i) {
        const PromptSlot slot = kAssemblyOrder[i];
        const std::string_view text = inputs[i];
        if (text.empty()) continue;
        const auto capEntry = budget.perSlot.find(slot);
        // INT_MAX stands for no cap, so the comparison below lets such a slot through whole.
        const int cap = capEntry == budget.perSlot.end() ? INT_MAX : capEntry->second;
        const int tokens = count(text);
        if (tokens <= cap) {
            built.slotTexts[slot] = std::string(text);
            built.slotTokenCounts[slot] = tokens;
            continue;
        }
        // The text before the caret keeps its end, where the model continues; the others their start.
        std::string cut =
            slot == PromptSlot::beforeCursor ? truncateHead(text, cap) : tailTruncateToWordBoundary(text, cap);
        if (cut.empty()) continue;
        // Counted again because the cut may have been made in words, while the sum below is in
        // tokens.
        built.slotTokenCounts[slot] = count(cut);
        built.slotTexts[slot] = std::move(cut);
        built.truncatedSlots.insert(slot);
    }

    int total = 0;
    for (const auto& [slot, tokens] : built.slotTokenCounts) total += tokens;

    for (const PromptSlot slot : evictionPriority) {
        if (total <= budget.global) break;
        const auto recorded = built.slotTokenCounts.find(slot);
        // A slot that counts nothing would free nothing, so it stays.
        if (recorded == built.slotTokenCounts.end() || recorded->second <= 0) continue;
        const int tokens = recorded->second;
        built.truncatedSlots.insert(slot);
        if (slot == PromptSlot::beforeCursor) {
            // The room is what the other remaining slots leave. With a global limit of 100, a
            // system text of 80 and 200 before the caret, the total is 280 and the room 100 - (280
            // - 200) = 20. It is 0 when the others fill the limit alone.
            const int room = std::max(0, budget.global - (total - tokens));
            std::string cut = truncateHead(built.slotTexts[slot], room);
            const int kept = cut.empty() ? 0 : count(cut);
            if (cut.empty()) {
                built.slotTexts.erase(slot);
                built.slotTokenCounts.erase(slot);
            } else {
                built.slotTexts[slot] = std::move(cut);
                built.slotTokenCounts[slot] = kept;
            }
            total = total - tokens + kept;
        } else {
            // Slots other than the text before the caret go whole, even when a shorter cut would
            // have been enough.
            built.slotTexts.erase(slot);
            built.slotTokenCounts.erase(slot);
            total -= tokens;
        }
    }

    for (const PromptSlot slot : kAssemblyOrder) {
        const auto kept = built.slotTexts.find(slot);
        if (kept == built.slotTexts.end() || kept->second.empty()) continue;
        // The separator is the program's own text, so it goes in as a system piece even between
        // two outside ones; after the system slot it merges into that slot's piece.
        if (!built.prompt.empty()) built.prompt.system(kSeparator);
        if (slot == PromptSlot::system)
            built.prompt.system(kept->second);
        else
            built.prompt.outside(kept->second);
    }
    built.text = built.prompt.flattened();
    built.totalTokens = total;
    return built;
}

// Whitespace between the words is not kept as it was: a text over its cap comes back on single
// spaces, line breaks included.
std::string PromptBuilder::tailTruncateToWordBoundary(std::string_view text, int budget) {
    if (budget <= 0) return {};
    auto words = FilterText::words(text);
    if (words.size() > static_cast<std::size_t>(budget)) words.resize(static_cast<std::size_t>(budget));
    return FilterText::joinedBySpaces(words);
}

std::optional<std::string> PromptBuilder::roleLabelFR(std::optional<std::string_view> role,
                                                      std::optional<std::string_view> subrole) {
    // A subrole without a label falls through to the role: "AXSearchField" over "AXTextField"
    // gives "recherche", an unknown subrole over it "champ texte".
    if (const auto label = labelFor(subrole)) return std::string(*label);
    if (const auto label = labelFor(role)) return std::string(*label);
    return std::nullopt;
}

}  // namespace murmurelle
