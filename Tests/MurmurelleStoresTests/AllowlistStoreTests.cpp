/*
 * Covers the rules that decide how the program behaves in a given application and window, and the
 * store that keeps them in a JSON file. The first tests work on plain rule lists: matching takes
 * the first rule whose bundle and title pattern fit, and falls back to active. The later ones go
 * through the store, change or hand-write its file, and open a second store on the same path to
 * see what was really saved.
 */
#include "Murmurelle/Stores/AllowlistStore.h"

#include "MurmurelleLog/LogCapture.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using testing::StoreTestFolder;

AllowlistRule rule(std::string bundleID, std::string pattern, AllowlistMode mode) {
    // The id stays as a new AllowlistRule has it. The store tests rely on two rules made here
    // having different ids.
    AllowlistRule r;
    r.bundleID = std::move(bundleID);
    r.titleRegex = std::move(pattern);
    r.mode = mode;
    return r;
}

TEST(AllowlistMode, CasesLabelsAndNames) {
    // One string pins the order of the cases, their stored names and their labels together, so
    // adding or moving a case shows up here.
    std::string all;
    for (auto mode : AllowlistMode::allCases) {
        all += std::string(toString(mode)) + "=" + std::string(mode.label()) + ";";
        EXPECT_EQ(fromString<AllowlistMode>(toString(mode)), mode);
    }
    EXPECT_EQ(
        all, "active=Actif;disabled=D\u00e9sactiv\u00e9;suggestionOnly=Suggestion seule;clipboardOnly=Clipboard seul;");
    // Stored names are compared with their case, so "Active" is not read as "active".
    EXPECT_FALSE(fromString<AllowlistMode>("Active"));
}

TEST(AllowlistRules, TheFirstMatchingRuleOfTheApplicationDecides) {
    const auto mail = "com.example.mail";
    struct Case {
        const char* what;
        std::vector<AllowlistRule> rules;
        std::string bundle;
        std::optional<std::string> title;
        AllowlistMode expected;
    };
    // A missing title is matched like an empty one: "^$" accepts it and "Inbox" does not. Spaces,
    // tabs and no-break spaces around a pattern are dropped, and a pattern with nothing left fits
    // any window. A line break is not dropped, so "\n" fits just the titles that contain one. An
    // invalid pattern does not fit, and the next rule is tried.
    const Case cases[] = {
        {"no rules", {}, mail, "Inbox", AllowlistMode::active},
        {"blank pattern, any window",
         {rule(mail, "   ", AllowlistMode::disabled)},
         mail,
         "Inbox",
         AllowlistMode::disabled},
        {"blank pattern, no title",
         {rule(mail, "\t \u00a0", AllowlistMode::disabled)},
         mail,
         std::nullopt,
         AllowlistMode::disabled},
        {"case-insensitive, anywhere",
         {rule(mail, "inbox", AllowlistMode::suggestionOnly)},
         mail,
         "INBOX \u2013 Work",
         AllowlistMode::suggestionOnly},
        {"no title matches ^$",
         {rule(mail, "^$", AllowlistMode::clipboardOnly)},
         mail,
         std::nullopt,
         AllowlistMode::clipboardOnly},
        {"no title is not Inbox",
         {rule(mail, "Inbox", AllowlistMode::disabled)},
         mail,
         std::nullopt,
         AllowlistMode::active},
        {"an invalid pattern is passed over",
         {rule(mail, "(", AllowlistMode::disabled), rule(mail, "", AllowlistMode::suggestionOnly)},
         mail,
         "x",
         AllowlistMode::suggestionOnly},
        {"the earlier of two matches",
         {rule(mail, "Work", AllowlistMode::clipboardOnly), rule(mail, "Inbox", AllowlistMode::disabled)},
         mail,
         "Inbox Work",
         AllowlistMode::clipboardOnly},
        {"bundle compared with its case",
         {rule("com.example.Safari", "", AllowlistMode::disabled)},
         "com.example.safari",
         "x",
         AllowlistMode::active},
        {"other applications' rules do not apply",
         {rule("com.other", "", AllowlistMode::disabled)},
         mail,
         "x",
         AllowlistMode::active},
        {"a line break is not blank",
         {rule(mail, "\n", AllowlistMode::disabled)},
         mail,
         "one line",
         AllowlistMode::active},
        {"a line break matches a title holding one",
         {rule(mail, "\n", AllowlistMode::disabled)},
         mail,
         "two\nlines",
         AllowlistMode::disabled},
        {"padded pattern",
         {rule(mail, "  Mail  ", AllowlistMode::disabled)},
         mail,
         "My Mail box",
         AllowlistMode::disabled},
        {"a non-matching rule lets the next decide",
         {rule(mail, "Drafts", AllowlistMode::disabled), rule(mail, "Inbox", AllowlistMode::suggestionOnly)},
         mail,
         "Inbox",
         AllowlistMode::suggestionOnly},
    };
    for (const auto& c : cases) {
        // The view points into the case's own string, which outlives the call. A missing title is
        // passed on as missing rather than as "".
        const std::optional<std::string_view> title =
            c.title ? std::optional<std::string_view>(*c.title) : std::nullopt;
        EXPECT_EQ(AllowlistStore::mode(c.bundle, title, c.rules), c.expected) << c.what;
    }
}

TEST(AllowlistRules, ARunawayPatternTimesOutAsNoMatchWithOneWarning) {
    LogCapture log;
    // The title holds no y, so the search fails only after trying the countless ways to share 64
    // letters among the nested repeats. Being stopped counts as no match, and the blank second
    // rule decides.
    const std::vector<AllowlistRule> rules = {rule("com.chat", "(x+x+)+y", AllowlistMode::disabled),
                                              rule("com.chat", "", AllowlistMode::suggestionOnly)};
    const std::string title(64, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AllowlistStore::mode("com.chat", title, rules), AllowlistMode::suggestionOnly);
    // The second call must give the same answer without a second warning, which the log count
    // below checks.
    EXPECT_EQ(AllowlistStore::mode("com.chat", title, rules), AllowlistMode::suggestionOnly);
    const auto spent = std::chrono::steady_clock::now() - start;
    // Two searches, each stopped near its limit; without one this pattern runs for ages.
    EXPECT_LT(spent, std::chrono::seconds(2));
    EXPECT_EQ(log.count("allowlist_regex_timeout"), 1u);
    EXPECT_TRUE(rules[0].compiledRegex().has_value()) << "the rule itself stays valid";
}

TEST(AllowlistRules, CompiledRegexIsNothingForBlankOrInvalidPatterns) {
    EXPECT_FALSE(rule("a", " \t ", AllowlistMode::active).compiledRegex());
    EXPECT_FALSE(rule("a", "[", AllowlistMode::active).compiledRegex());
    EXPECT_TRUE(rule("a", " ok ", AllowlistMode::active).compiledRegex());
    // The em space and the tab are trimmed as well as the plain spaces.
    EXPECT_EQ(rule("a", "\u2003 ok \t", AllowlistMode::active).trimmedPattern(), "ok");
    // Trimming stops at the line break, so the space before it goes and the break itself stays in
    // the pattern.
    EXPECT_EQ(rule("a", " \nok", AllowlistMode::active).trimmedPattern(), "\nok");
}

TEST(AllowlistStore, UpsertKeepsThePositionOfAKnownRuleAndAppendsANewOne) {
    StoreTestFolder folder;
    const auto path = folder / "allowlist.json";
    AllowlistStore store(path, folder.clock);
    int changes = 0;
    // Subscribing does not itself call the observer, so the three calls counted below come from
    // the three upserts.
    auto subscription = store.observeRules([&](const auto&) { ++changes; });
    auto first = rule("com.a", " Inbox ", AllowlistMode::disabled);
    const auto second = rule("com.b", "", AllowlistMode::suggestionOnly);
    store.upsert(first);
    store.upsert(second);
    // The id is unchanged, so the next upsert replaces the rule in place. Position matters because
    // the first matching rule wins.
    first.mode = AllowlistMode::clipboardOnly;
    store.upsert(first);
    ASSERT_EQ(store.rules().size(), 2u);
    EXPECT_EQ(store.rules()[0], first);
    EXPECT_EQ(store.rules()[1], second);
    EXPECT_EQ(changes, 3);

    // A second store on the same path sees just what reached the file, which shows that upsert
    // saves without a separate call.
    AllowlistStore reloaded(path, folder.clock);
    EXPECT_EQ(reloaded.rules(), store.rules()) << "patterns are kept untrimmed, ids exactly";
    EXPECT_NE(testing::readText(path).find(first.id.toString()), std::string::npos) << "ids in upper case";
}

TEST(AllowlistStore, DeleteRemovesEveryRuleWithTheIdAndAlwaysWrites) {
    StoreTestFolder folder;
    const auto path = folder / "allowlist.json";
    const auto a = rule("com.a", "", AllowlistMode::disabled);
    const auto b = rule("com.b", "", AllowlistMode::disabled);
    // The file is written by hand because upsert would replace a rule with a known id instead of
    // adding it twice.
    testing::writeText(path, nlohmann::json{{"rules", {a, b, a}}, {"version", 1}}.dump());
    AllowlistStore store(path, folder.clock);
    ASSERT_EQ(store.rules().size(), 3u);

    // Both copies of a go in one call, leaving b alone out of a, b, a.
    store.remove(a.id);
    EXPECT_EQ(store.rules(), std::vector<AllowlistRule>{b});

    // With the file gone, its return after the next call can only come from a new write. The
    // remaining rule must be in it, not an empty list.
    std::filesystem::remove(path);
    store.remove(Uuid::random());
    EXPECT_TRUE(std::filesystem::exists(path)) << "an unknown id still rewrites the file";
    EXPECT_EQ(AllowlistStore(path, folder.clock).rules(), std::vector<AllowlistRule>{b});
}

TEST(AllowlistStore, IdsAreReadInEitherCaseAndRejectedWhenMalformed) {
    StoreTestFolder folder;
    const auto path = folder / "allowlist.json";
    const auto writeWithId = [&](const std::string& id) {
        testing::writeText(
            path, nlohmann::json{{"rules", {{{"bundleID", "a"}, {"id", id}, {"mode", "active"}, {"titleRegex", ""}}}},
                                 {"version", 1}}
                      .dump());
    };
    // An id in lower case is accepted and given back in upper case.
    writeWithId("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_EQ(AllowlistStore(path, folder.clock).rules().size(), 1u);
    EXPECT_EQ(AllowlistStore(path, folder.clock).rules()[0].id.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // In turn: no hyphens, a last character that is not a hexadecimal digit, one digit too few,
    // and nothing at all. The rule with such an id must not be loaded.
    for (const std::string bad : {"E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                                  "E621E1F8-C36C-495A-93FC-0C247A3E6E5", ""}) {
        writeWithId(bad);
        EXPECT_TRUE(AllowlistStore(path, folder.clock).rules().empty()) << bad;
    }
}

}  // namespace
}  // namespace murmurelle
