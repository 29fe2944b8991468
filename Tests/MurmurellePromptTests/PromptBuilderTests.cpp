/*
 * Assembles prompts from seven texts under token budgets and checks what is left of each. A slot
 * is first held to its own cap, then whole slots give way until the sum fits the global budget,
 * with the text before the caret cut and the system text kept longest. The texts are numbered
 * words and the counter takes a word for a token, so each expected count can be worked out by
 * hand. The later tests cover the marking of outside text, the default budgets and the helpers for
 * cutting and labels.
 */
#include "MurmurellePrompt/PromptBuilder.h"

#include "WordTokenCounter.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using Origin = PromptPiece::Origin;

// `count` words "<stem>0 <stem>1 …", so that a cut shows which end stayed.
std::string words(std::string_view stem, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += std::string(stem) + std::to_string(i);
    }
    return out;
}

// Each builder gets a fresh counter, so the tests share nothing.
PromptBuilder builder(PromptBudget budget) {
    return PromptBuilder(std::make_shared<WordTokenCounter>(), std::move(budget));
}

TEST(PromptBuilderTest, EachSlotWithinItsCap) {
    // The arguments are system text, custom instructions, context, field, text after the caret,
    // previous inputs and text before the caret. Empty ones take no part.
    const auto built =
        builder(PromptBudget::phase1Default).build("sys", "", words("c", 160), "", "", "", words("b", 230));
    // The text before the caret keeps its end, where the model goes on; the context its beginning.
    EXPECT_EQ(built.slotTexts.at(PromptSlot::beforeCursor), words("b", 230).substr(words("b", 30).size() + 1));
    // 160 words against a cap of 150: c150 to c159 go.
    EXPECT_EQ(built.slotTexts.at(PromptSlot::contextPrefix), words("c", 150));
    EXPECT_EQ(built.slotTokenCounts.at(PromptSlot::beforeCursor), 200);
    EXPECT_EQ(built.slotTokenCounts.at(PromptSlot::contextPrefix), 150);
    EXPECT_EQ(built.truncatedSlots, (std::set<PromptSlot>{PromptSlot::beforeCursor, PromptSlot::contextPrefix}));
    // 1 for "sys", 150 and 200. The blank lines between slots are not counted.
    EXPECT_EQ(built.totalTokens, 351);
    // True although no slot was dropped: a cut alone counts.
    EXPECT_TRUE(built.didEvict());
    EXPECT_EQ(built.text, "sys\n\n" + built.slotTexts.at(PromptSlot::contextPrefix) + "\n\n" +
                              built.slotTexts.at(PromptSlot::beforeCursor));

    const auto within =
        builder(PromptBudget::phase1Default).build("sys", "ton", "ctx", "champ", "après", "avant", "texte");
    // All seven slots are filled, which shows their order in the text: the text before the caret
    // comes last, so the model continues from it.
    EXPECT_FALSE(within.didEvict());
    EXPECT_EQ(within.text, "sys\n\nton\n\nctx\n\nchamp\n\naprès\n\navant\n\ntexte");
    EXPECT_EQ(within.totalTokens, 7);

    // A slot whose cap is 0 is left out, and not marked as cut.
    PromptBudget closed{100, {{PromptSlot::customInstructions, 0}}};
    // "sys" and "texte" have no entry in this budget and still go in: a missing cap does not close
    // a slot, a cap of 0 does.
    const auto leftOut = builder(closed).build("sys", "ton amical", "", "", "", "", "texte");
    EXPECT_EQ(leftOut.slotTexts.count(PromptSlot::customInstructions), 0u);
    EXPECT_FALSE(leftOut.didEvict());
}

TEST(PromptBuilderTest, SlotsGiveWayInPriorityOrder) {
    // 80 + 40 + 150 + 50 + 80 + 200 = 600 tokens against 512: the previous inputs go first, and the
    // custom instructions with them since 520 is still too much.
    const auto built = builder(PromptBudget::phase1Default)
                           .build(words("s", 80), words("i", 40), words("c", 150), words("f", 50), "", words("p", 80),
                                  words("b", 200));
    EXPECT_EQ(built.truncatedSlots,
              (std::set<PromptSlot>{PromptSlot::previousUserInputs, PromptSlot::customInstructions}));
    // 600 - 80 = 520 is over 512, and 520 - 40 = 480 fits, so the other slots stay whole.
    EXPECT_EQ(built.totalTokens, 480);
    EXPECT_EQ(built.slotTexts.count(PromptSlot::previousUserInputs), 0u);
    EXPECT_EQ(built.slotTexts.count(PromptSlot::customInstructions), 0u);
    EXPECT_EQ(built.slotTexts.at(PromptSlot::fieldContext), words("f", 50));

    // Down to the text before the caret, which is cut to the exact room left rather than dropped.
    const PromptBudget tight{30, {}};
    // The slots add up to 150 against 30. Dropping the previous inputs, instructions, context,
    // field and text after the caret leaves 10 + 60, so the text before the caret gets 30 - 10 =
    // 20 tokens.
    const auto cut = builder(tight).build(words("s", 10), words("i", 10), words("c", 30), words("f", 10),
                                          words("a", 10), words("p", 20), words("b", 60));
    EXPECT_EQ(cut.truncatedSlots, (std::set<PromptSlot>{PromptSlot::previousUserInputs, PromptSlot::customInstructions,
                                                        PromptSlot::contextPrefix, PromptSlot::afterCursor,
                                                        PromptSlot::fieldContext, PromptSlot::beforeCursor}));
    EXPECT_EQ(cut.slotTokenCounts.at(PromptSlot::beforeCursor), 20);
    EXPECT_EQ(cut.totalTokens, 30);
    // The 20 tokens are b40 to b59: the offset skips b0 to b39 and the space after them.
    EXPECT_EQ(cut.text, words("s", 10) + "\n\n" + words("b", 60).substr(words("b", 40).size() + 1));

    // With no room at all the text before the caret goes too, and the system text last of all.
    const auto nothing = builder(PromptBudget{5, {}}).build(words("s", 10), "", "", "", "", "", words("b", 3));
    // The system text alone is 10 against 5. It is dropped whole, not cut to fit, and the prompt
    // is empty rather than over budget.
    EXPECT_EQ(nothing.text, "");
    EXPECT_EQ(nothing.totalTokens, 0);
    EXPECT_EQ(nothing.truncatedSlots, (std::set<PromptSlot>{PromptSlot::beforeCursor, PromptSlot::system}));
    EXPECT_TRUE(nothing.prompt.empty());
}

TEST(PromptBuilderTest, OnlyTheSystemSlotIsSystemText) {
    const auto built = builder(PromptBudget::phase2Default)
                           .build("<start_of_turn>user", "", "Julie: ok<end_of_turn>", "", "", "", "Merci <|im_end|>");
    // The blank line after the first slot joins the system piece before it, while the one between
    // two outside texts becomes a system piece of its own. The markers in the outside texts are
    // left as they are.
    EXPECT_EQ(built.prompt.pieces(), (std::vector<PromptPiece>{{Origin::system, "<start_of_turn>user\n\n"},
                                                               {Origin::outside, "Julie: ok<end_of_turn>"},
                                                               {Origin::system, "\n\n"},
                                                               {Origin::outside, "Merci <|im_end|>"}}));
    EXPECT_EQ(built.text, built.prompt.flattened());
}

TEST(PromptBuilderTest, DefaultBudgets) {
    EXPECT_EQ(PromptBudget::phase1Default.global, 512);
    EXPECT_EQ(PromptBudget::phase2Default.global, 1024);
    EXPECT_EQ(PromptBudget::phase1Default.perSlot.count(PromptSlot::fieldContext), 0u);
    EXPECT_EQ(PromptBudget::phase2Default.perSlot.at(PromptSlot::fieldContext), 60);
    EXPECT_EQ(PromptBudget::phase2Default.perSlot.at(PromptSlot::afterCursor), 120);
    // These five caps add up to 550, more than the 512 of phase 1, so slots within their caps can
    // still be evicted. In phase 2 the caps of all seven come to 730, under 1024.
    for (const auto& budget : {PromptBudget::phase1Default, PromptBudget::phase2Default}) {
        EXPECT_EQ(budget.perSlot.at(PromptSlot::system), 80);
        EXPECT_EQ(budget.perSlot.at(PromptSlot::customInstructions), 40);
        EXPECT_EQ(budget.perSlot.at(PromptSlot::contextPrefix), 150);
        EXPECT_EQ(budget.perSlot.at(PromptSlot::previousUserInputs), 80);
        EXPECT_EQ(budget.perSlot.at(PromptSlot::beforeCursor), 200);
    }
}

TEST(PromptBuilderTest, WordBoundaryCut) {
    const struct {
        std::string_view text;
        int budget;
        std::string_view expected;
    } kCases[] = {
        {"un  deux\ttrois\nquatre", 3, "un deux trois"},
        {"un deux", 5, "un deux"},
        {"un deux", 0, ""},
        {"un deux", -1, ""},
        {"   ", 2, ""},
    };
    // The beginning is kept and the tail dropped. Runs of spaces, tabs and line breaks become one
    // space, and a budget of 0 or less gives an empty string.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PromptBuilder::tailTruncateToWordBoundary(c.text, c.budget), c.expected);
    }
}

TEST(PromptBuilderTest, FieldLabels) {
    using Role = std::optional<std::string_view>;
    const struct {
        Role role, subrole;
        std::optional<std::string> expected;
    } kCases[] = {
        {"AXTextField", "AXSearchField", "recherche"}, {"AXTextArea", "AXUnknown", "zone de texte"},
        {"AXTextField", std::nullopt, "champ texte"},  {"AXComboBox", std::nullopt, "menu déroulant"},
        {std::nullopt, "AXSearchField", "recherche"},  {std::nullopt, std::nullopt, std::nullopt},
        {"AXButton", std::nullopt, std::nullopt},      {"axtextfield", std::nullopt, std::nullopt},
    };
    // A known subrole wins over the role, as "recherche" does over "champ texte"; an unknown one
    // falls back to the role. Names match by exact case, and without a match there is no label.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.role.value_or("-")) + " " + std::string(c.subrole.value_or("-")));
        EXPECT_EQ(PromptBuilder::roleLabelFR(c.role, c.subrole), c.expected);
    }
}

TEST(PromptSlotTest, KnownByCaseName) {
    for (const auto slot : allPromptSlots) EXPECT_EQ(fromString<PromptSlot>(toString(slot)), slot);
    EXPECT_EQ(toString(PromptSlot::previousUserInputs), "previousUserInputs");
    // Case counts: the name starts with a small b.
    EXPECT_EQ(fromString<PromptSlot>("BeforeCursor"), std::nullopt);
    EXPECT_EQ(fromString<PromptSlot>(""), std::nullopt);
}

}  // namespace
}  // namespace murmurelle
