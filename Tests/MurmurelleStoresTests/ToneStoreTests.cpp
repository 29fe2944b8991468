/*
 * Checks how a tone is chosen for an app and how the default tone and the rules survive on disk.
 * The choice is a static function, tested on a plain list; the other tests run a store over a file
 * in a temporary folder. A second store opened on the same path, while the first is still alive,
 * shows what was saved, so a change has to be in the file by the time the call returns.
 */
#include "Murmurelle/Stores/ToneStore.h"

#include "MurmurelleLog/LogCapture.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using testing::StoreTestFolder;

// The id stays as ToneRule sets it. The order test needs two rules made here to have different
// ids.
ToneRule toneRule(std::string bundleID, Tone tone) {
    ToneRule rule;
    rule.bundleID = std::move(bundleID);
    rule.tone = tone;
    return rule;
}

TEST(Tones, TheFirstRuleOfTheExactBundleElseTheDefault) {
    // Two rules name com.chat; the casual one stands first and wins over the formal one.
    const std::vector<ToneRule> rules = {toneRule("com.chat", Tone::casual), toneRule("com.chat", Tone::formal),
                                         toneRule("com.mail", Tone::formal)};
    struct Case {
        std::optional<std::string_view> bundle;
        Tone expected;
    };
    const Case cases[] = {
        {std::nullopt, Tone::neutral}, {"com.chat", Tone::casual},       {"com.mail", Tone::formal},
        {"com.Chat", Tone::neutral},   {"com.chat.beta", Tone::neutral}, {"", Tone::neutral},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToneStore::tone(c.bundle, rules, Tone::neutral), c.expected) << c.bundle.value_or("(none)");
}

TEST(ToneStore, SettingTheSameDefaultToneWritesButTellsNoObserver) {
    StoreTestFolder folder;
    const auto path = folder / "tones.json";
    ToneStore store(path, folder.clock);
    int told = 0;
    auto subscription = store.observeDefaultTone([&](Tone) { ++told; });
    // A new store without a file already has the neutral default, so this call changes nothing and
    // still creates the file.
    store.setDefaultTone(Tone::neutral);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(told, 0);
    store.setDefaultTone(Tone::formal);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(ToneStore(path, folder.clock).defaultTone(), Tone::formal);
}

TEST(ToneStore, UpsertAndDeleteKeepTheUsersOrder) {
    StoreTestFolder folder;
    const auto path = folder / "tones.json";
    ToneStore store(path, folder.clock);
    auto a = toneRule("com.a", Tone::casual);
    const auto b = toneRule("com.b", Tone::formal);
    store.upsert(a);
    store.upsert(b);
    a.tone = Tone::formal;
    // The changed rule keeps its id, so it replaces the stored one in place: the list stays a, b
    // and does not become b, a.
    store.upsert(a);
    EXPECT_EQ(store.rules(), (std::vector<ToneRule>{a, b}));
    // An id that no rule has removes nothing.
    store.remove(Uuid::random());
    EXPECT_EQ(store.rules().size(), 2u);
    store.remove(a.id);
    EXPECT_EQ(store.rules(), std::vector<ToneRule>{b});
    EXPECT_EQ(ToneStore(path, folder.clock).rules(), std::vector<ToneRule>{b});
}

TEST(ToneStore, AFormalDefaultWithNoRulesLoadsAndABadToneResetsBoth) {
    StoreTestFolder folder;
    LogCapture log;
    const auto path = folder / "tones.json";
    testing::writeText(path, R"({"defaultTone":"formal","rules":[],"version":1})");
    ToneStore loaded(path, folder.clock);
    EXPECT_EQ(loaded.defaultTone(), Tone::formal);
    EXPECT_TRUE(loaded.rules().empty());

    testing::writeText(
        path,
        R"({"defaultTone":"formal","rules":[{"bundleID":"a","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","tone":"Formal"}],"version":1})");
    // Tone names are case-sensitive, so "Formal" is not one. A single bad rule rejects the whole
    // file, and its valid formal default falls back to neutral too.
    ToneStore rejected(path, folder.clock);
    EXPECT_EQ(rejected.defaultTone(), Tone::neutral);
    EXPECT_TRUE(rejected.rules().empty());
    // The count covers both loads, so the valid file logged no reset.
    EXPECT_EQ(log.count("tone_load_corrupt_reset"), 1u);
}

}  // namespace
}  // namespace murmurelle
