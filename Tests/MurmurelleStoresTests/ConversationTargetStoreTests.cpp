/*
 * Covers the memory of which translation target was chosen for each conversation. A conversation
 * is known by a key made from the application and a cleaned window title, so unread counters,
 * bullets and spacing do not split it in two. The first tests check that cleaning and the key. The
 * rest set, cycle and reload selections through the store, and feed it hand-written files with
 * duplicate or ambiguous entries.
 */
#include "Murmurelle/Stores/ConversationTargetStore.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using testing::StoreTestFolder;

TEST(ConversationTargets, NormalizedTitleDropsBulletsAndCountersOnly) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // Counters go from either end but not from the middle, need at least one digit, and may have
    // brackets that do not match. Spaces inside the title are kept here; they are collapsed when
    // the key is made. A title that is nothing but a counter becomes empty.
    const Case cases[] = {
        {"  \u2022 (3) Alice   and  Bob [12]  ", "Alice   and  Bob"},
        {"[3] (2) Support", "Support"},  // two passes
        {"(5] Mixed", "Mixed"},
        {"Team (4) weekly", "Team (4) weekly"},
        {"() empty", "() empty"},
        {"(ab) letters", "(ab) letters"},
        {"*Draft", "Draft"},
        {"\u25cf\u25cf Two bullets", "Two bullets"},
        {"(7)", ""},
        {"Ticket (\u0663\u0664)", "Ticket"},  // Arabic-Indic digits are digits too
        {"line one\n(2)", "line one"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConversationTargetStore::normalizedTitle(c.title), c.expected) << c.title;
}

TEST(ConversationTargets, KeysJoinTheApplicationAndTheCollapsedTitle) {
    // A missing application becomes "?" and a missing title is empty, so even this case has a
    // usable key.
    EXPECT_EQ(ConversationTargetStore::key(std::nullopt, std::nullopt), std::string("?\x01"));
    // The expected text is split in two because a hexadecimal escape takes in all the hexadecimal
    // digits after it, and the A of Alice would become part of \x01.
    EXPECT_EQ(ConversationTargetStore::key("com.chat", "\u2022 (3) Alice   and \u00a0Bob [12] "),
              std::string("com.chat\x01"
                          "Alice and Bob"));
    EXPECT_EQ(ConversationTargetStore::key("com.chat", "(2) Alice"),
              ConversationTargetStore::key("com.chat", "Alice (9)"));
    EXPECT_NE(ConversationTargetStore::key("com.chat", "Alice"), ConversationTargetStore::key("com.mail", "Alice"));

    // 79 letters, then an emoji of several code points counted as one character, then more.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Titles are cut at 80 characters as a reader counts them. The 79 letters and the joined emoji
    // make 80, so the emoji stays whole and "bcd" is dropped. Counting code points would cut the
    // emoji apart.
    const std::string title = std::string(79, 'a') + family + "bcd";
    const auto key = ConversationTargetStore::key("b", title);
    EXPECT_EQ(key, "b\x01" + std::string(79, 'a') + family);
    // A cut can end on a space between words.
    EXPECT_EQ(ConversationTargetStore::key("b", std::string(79, 'a') + " word"), "b\x01" + std::string(79, 'a') + " ");
}

TEST(ConversationTargets, ATitleWithALoneSurrogateIsRepairedAndTheStoreStillSaves) {
    StoreTestFolder folder;
    LogCapture log;
    const auto path = folder / "conversation-targets.json";
    ConversationTargetStore store(path, folder.clock);
    // These three bytes are not valid UTF-8, which the JSON library refuses to write by default,
    // so the title has to be repaired before it goes into a key.
    const std::string loneSurrogate = "Alice \xED\xA0\x80 chat";  // U+D800 as a host may hand it over
    store.setSelection(TargetSelection::fixed(TranslationTarget::de), "com.chat", loneSurrogate);
    EXPECT_FALSE(log.contains("conversation_target_encode_failed"));
    EXPECT_TRUE(text::isValidUtf8(store.entries().at(0).key));

    ConversationTargetStore reloaded(path, folder.clock);
    // The lookup is given the damaged title again, so it has to repair it the same way to reach
    // the saved key.
    EXPECT_EQ(reloaded.selection("com.chat", loneSurrogate), TargetSelection::fixed(TranslationTarget::de));
}

TEST(ConversationTargets, CyclingWalksTheOrderAndKeepsOneEntryPerConversation) {
    StoreTestFolder folder;
    const auto path = folder / "conversation-targets.json";
    ConversationTargetStore store(path, folder.clock);
    // A conversation without an entry is automatic, and the first step from there lands on the
    // start of the order.
    EXPECT_EQ(store.selection("com.chat", "Alice"), TargetSelection::automatic());
    EXPECT_EQ(store.cycle("com.chat", "Alice"), TargetSelection::fixed(TargetSelection::cycleOrder[0]));
    // The counters differ but the key is the same, so the three calls step through positions 0, 1
    // and 2 of one entry.
    store.cycle("com.chat", "(1) Alice");
    EXPECT_EQ(store.cycle("com.chat", "Alice [4]"), TargetSelection::fixed(TargetSelection::cycleOrder[2]));
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(ConversationTargetStore(path, folder.clock).entries(), store.entries());

    const auto text = testing::readText(path);
    // The file must hold the six characters of the escape, not the raw control character.
    EXPECT_NE(text.find("\\u0001"), std::string::npos) << "the separator is escaped in the file";
    EXPECT_LT(text.find("\"entries\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"key\""), text.find("\"selection\""));
}

TEST(ConversationTargets, SettingTheSameSelectionStillWrites) {
    StoreTestFolder folder;
    const auto path = folder / "conversation-targets.json";
    ConversationTargetStore store(path, folder.clock);
    store.setSelection(TargetSelection::reformulate(), "com.chat", "Alice");
    // Taking the file away shows whether the next call writes, since the selection in memory does
    // not change.
    std::filesystem::remove(path);
    store.setSelection(TargetSelection::reformulate(), "com.chat", "Alice");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(ConversationTargets, TheFirstOfDuplicateKeysIsReadAndUpdated) {
    StoreTestFolder folder;
    const auto path = folder / "conversation-targets.json";
    const std::string key = ConversationTargetStore::key("com.chat", "Alice");
    // Two entries share a key here: the first is fixed to Italian, the second automatic. A fixed
    // selection keeps its target under "_0".
    testing::writeText(path, nlohmann::json{{"entries",
                                             {{{"key", key}, {"selection", {{"fixed", {{"_0", "it"}}}}}},
                                              {{"key", key}, {"selection", {{"auto", nlohmann::json::object()}}}}}},
                                            {"version", 1}}
                                 .dump());
    ConversationTargetStore store(path, folder.clock);
    EXPECT_EQ(store.selection("com.chat", "Alice"), TargetSelection::fixed(TranslationTarget::it));
    store.setSelection(TargetSelection::reformulate(), "com.chat", "Alice");
    // The update changes the first entry and leaves the second as it was. Lookups read the first
    // too, so they see the new selection.
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(store.entries()[0].selection, TargetSelection::reformulate());
    EXPECT_EQ(store.entries()[1].selection, TargetSelection::automatic());
}

TEST(ConversationTargets, CanonicallyEquivalentTitlesAreOneConversation) {
    StoreTestFolder folder;
    ConversationTargetStore store(folder / "conversation-targets.json", folder.clock);
    // Saved with a single accented letter and looked up with an e followed by a combining accent:
    // different bytes, the same title to a reader.
    store.setSelection(TargetSelection::fixed(TranslationTarget::es), "com.chat", "Ren\u00e9");
    EXPECT_EQ(store.selection("com.chat", "Rene\u0301"), TargetSelection::fixed(TranslationTarget::es));
}

TEST(ConversationTargets, ASelectionObjectWithTwoKeysRejectsTheFile) {
    StoreTestFolder folder;
    LogCapture log;
    const auto path = folder / "conversation-targets.json";
    // A selection is an object with one key that names its kind. With two there is no telling
    // which is meant, so nothing is loaded from the file and the reset is logged once.
    testing::writeText(path, R"({"entries":[{"key":"a","selection":{"auto":{},"reformulate":{}}}],"version":1})");
    EXPECT_TRUE(ConversationTargetStore(path, folder.clock).entries().empty());
    EXPECT_EQ(log.count("conversation_target_load_corrupt_reset"), 1u);
}

}  // namespace
}  // namespace murmurelle
