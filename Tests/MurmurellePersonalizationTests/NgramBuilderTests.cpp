/*
 * Runs history entries through the path that feeds the n-gram counts: text joined by entryText,
 * ids from a toy word tokenizer, counts in an NgramModel, answers read back through callbacks. The
 * tests look words up in the same tokenizer the builder filled, so both sides must share one id
 * table. Work and answers go through an inline executor, which is why results are read straight
 * after the call that asks for them. The last test uses the same fixture for the store's
 * similarity ranking.
 */
#include "MurmurellePersonalization/NgramBuilder.h"

#include "MurmurellePersonalization/EntryText.h"
#include "MurmurellePersonalization/NgramModel.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "HistoryTestSupport.h"

#include "MurmurelleBase/Text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace murmurelle {
namespace {

using ::testing::ElementsAre;
using testing::entry;

// One id per distinct word, in order of first appearance.
class WordTokenizer {
public:
    std::vector<std::int64_t> operator()(std::string_view text) {
        std::vector<std::int64_t> ids;
        std::size_t start = 0;
        while (start < text.size()) {
            // Without a further space, find gives npos and min turns it into the text's end; start
            // then lands one past the end and the loop stops.
            const std::size_t end = std::min(text.find(' ', start), text.size());
            // Two spaces in a row give an empty word, which gets no id.
            if (end > start) ids.push_back(idOf(std::string(text.substr(start, end - start))));
            start = end + 1;
        }
        return ids;
    }
    // A new word takes the map's size before insertion, so ids run 0, 1, 2; for a known word
    // emplace changes nothing and returns the old id.
    std::int64_t idOf(const std::string& word) { return ids_.emplace(word, ids_.size()).first->second; }

private:
    std::map<std::string, std::int64_t> ids_;
};

// store_ is bound from history_, so history_ must stay declared before it.
class HistoryFixture : public ::testing::Test {
protected:
    testing::InlineHistory history_{testing::makeTestFolder() / "history.db", testing::keyFilledWith(7)};
    TypingHistoryStore& store_ = history_.store();
    InlineExecutor inline_;
};

using NgramBuilderTest = HistoryFixture;

TEST(EntryTextTest, JoinsTheContextWithOneSpace) {
    EXPECT_EQ(entryText(entry("suite", "avant")), "avant suite");
    EXPECT_EQ(entryText(entry("suite")), "suite");
    // The space depends on the context alone: an empty accepted text still leaves it at the end.
    EXPECT_EQ(entryText(entry("", "avant")), "avant ");
}

TEST_F(NgramBuilderTest, RebuildCountsEveryEntryOfTheHistory) {
    store_.append(entry("merci pour le rapport"), inline_);
    store_.append(entry("le rapport final", "voici"), inline_);
    auto tokenizer = std::make_shared<WordTokenizer>();
    NgramModel model(inline_);
    // The few words below get ids from 0 up, so 90 and 91 can't collide with them.
    model.ingest({90, 91}, inline_);  // counts of before the rebuild go

    bool done = false;
    NgramBuilder::rebuild(
        model, store_, "words", [tokenizer](std::string_view text) { return (*tokenizer)(text); }, inline_,
        [&] { done = true; });
    ASSERT_TRUE(done);

    std::optional<NgramSnapshot> snapshot;
    model.snapshot(inline_, [&](NgramSnapshot s) { snapshot = std::move(s); });
    std::optional<std::string> tag;
    model.tokenizerTag(inline_, [&](std::optional<std::string> t) { tag = std::move(t); });
    EXPECT_EQ(tag, "words");
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->bigramRowTotal().contains(90));
    const auto le = static_cast<std::uint32_t>(tokenizer->idOf("le"));
    const auto rapport = static_cast<std::uint32_t>(tokenizer->idOf("rapport"));
    EXPECT_THAT(snapshot->bigramRowEntries().at(le), ElementsAre(NgramEntry{rapport, 2}));
    // "voici le rapport": the context is part of the text, and "rapport" ends one text, not the next.
    EXPECT_EQ(snapshot->bigramRowEntries().at(rapport).size(), 1u);
    EXPECT_EQ(snapshot->trigramRowTotal().at(NgramSnapshot::pack2(tokenizer->idOf("voici"), le)), 1u);
}

TEST_F(NgramBuilderTest, IngestCountsOneEntry) {
    WordTokenizer tokenizer;
    NgramModel model(inline_);
    bool done = false;
    // std::ref keeps the ids in this tokenizer. A copy would take them away, and the lookups below
    // would number the words afresh.
    NgramBuilder::ingest(entry("bien reçu", "merci"), model, std::ref(tokenizer), inline_, [&] { done = true; });
    EXPECT_TRUE(done);
    float bonus = 0;
    model.bonus(tokenizer.idOf("reçu"), {tokenizer.idOf("merci"), tokenizer.idOf("bien")}, inline_,
                [&](float b) { bonus = b; });
    // The trigram (merci, bien, reçu), seen once, is worth about 0.693 and half its bigram about
    // 0.347, so 0.6 passes only if the context was joined in front and both words counted.
    EXPECT_GT(bonus, 0.6f);
}

using SimilarEntriesTest = HistoryFixture;

TEST_F(SimilarEntriesTest, StoreRanksItsEntriesAgainstTheText) {
    store_.append(entry("le rapport trimestriel est prêt"), inline_);
    store_.append(entry("rendez-vous chez le dentiste"), inline_);
    store_.append(entry("rapport trimestriel envoyé"), inline_);
    std::vector<TypingHistoryEntry> similar;
    // "le" doesn't count as a word, so the scores are 2/3 for the third entry, 2/4 for the first
    // and 0 for the second. The limit of 3 leaves room for the dentist, who is dropped for sharing
    // no word.
    store_.similarEntries("Le rapport trimestriel", 3, inline_, [&](auto entries) { similar = std::move(entries); });
    ASSERT_EQ(similar.size(), 2u);
    EXPECT_EQ(similar[0].accepted, "rapport trimestriel envoyé");
    EXPECT_EQ(similar[1].accepted, "le rapport trimestriel est prêt");
}

}  // namespace
}  // namespace murmurelle
