// The file machinery every small store shares, checked on each of the five stores.
#include "Murmurelle/Stores/AllowlistStore.h"
#include "Murmurelle/Stores/ConversationTargetStore.h"
#include "Murmurelle/Stores/HUDAnchorStore.h"
#include "Murmurelle/Stores/ToneStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace murmurelle {
namespace {

using nlohmann::json;
using testing::StoreTestFolder;
namespace fs = std::filesystem;

constexpr const char* someId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

struct StoreKind {
    std::string name;
    std::string fileName;
    std::string prefix;
    json valid;  // one record, "version" 7
    std::function<void(json&)> damageOneRecord;
    // Builds the store on the file and returns how many records it loaded.
    std::function<std::size_t(const fs::path&, Clock&)> loadedCount;
    // Builds the store on the file and makes one change.
    std::function<void(const fs::path&, Clock&)> change;
};

std::vector<StoreKind> storeKinds() {
    return {
        {"allowlist", "allowlist.json", "allowlist",
         json{{"rules", {{{"bundleID", "com.a"}, {"id", someId}, {"mode", "disabled"}, {"titleRegex", " x "}}}},
              {"version", 7}},
         [](json& file) { file["rules"][0]["mode"] = "sometimes"; },
         [](const fs::path& path, Clock& clock) { return AllowlistStore(path, clock).rules().size(); },
         [](const fs::path& path, Clock& clock) {
             AllowlistStore store(path, clock);
             AllowlistRule rule;
             rule.bundleID = "com.b";
             store.upsert(rule);
         }},
        {"conversation targets", "conversation-targets.json", "conversation_target",
         json{{"entries", {{{"key", "com.a\x01x"}, {"selection", {{"fixed", {{"_0", "de"}}}}}}}}, {"version", 7}},
         [](json& file) {
             file["entries"][0]["selection"] = {{"fixed", {{"_0", "fr"}}}};
         },
         [](const fs::path& path, Clock& clock) { return ConversationTargetStore(path, clock).entries().size(); },
         [](const fs::path& path, Clock& clock) {
             ConversationTargetStore(path, clock).setSelection(TargetSelection::reformulate(), "com.b", "y");
         }},
        {"tones", "tones.json", "tone",
         json{{"defaultTone", "formal"},
              {"rules", {{{"bundleID", "com.a"}, {"id", someId}, {"tone", "casual"}}}},
              {"version", 7}},
         [](json& file) { file["rules"][0]["tone"] = "rude"; },
         [](const fs::path& path, Clock& clock) { return ToneStore(path, clock).rules().size(); },
         [](const fs::path& path, Clock& clock) {
             ToneStore store(path, clock);
             ToneRule rule;
             rule.bundleID = "com.b";
             store.upsert(rule);
         }},
        {"translation card anchors", "hud-anchors.json", "hud_anchor",
         json{{"anchors", {{{"bundleID", "com.a"}, {"edge", "left"}, {"offsetX", 3}, {"offsetY", -2.5}}}},
              {"version", 7}},
         [](json& file) { file["anchors"][0]["edge"] = "middle"; },
         [](const fs::path& path, Clock& clock) { return HUDAnchorStore(path, clock).anchors().size(); },
         [](const fs::path& path, Clock& clock) {
             HUDAnchorStore(path, clock).upsert({"com.b", HUDEdge::left, 1, 2});
         }},
        {"usage ledger", "usage-ledger.json", "usage_ledger",
         json{{"cadenceTypedChars", 5},
              {"cadenceTypedMillis", 900.5},
              {"days",
               {{{"date", "2026-01-02"},
                 {"ghostsAccepted", 1},
                 {"keystrokesSaved", 4},
                 {"reformulations", 0},
                 {"translations", 0}}}},
              {"version", 7}},
         [](json& file) { file["days"][0]["translations"] = "two"; },
         [](const fs::path& path, Clock& clock) { return UsageLedger(path, clock).days().size(); },
         [](const fs::path& path, Clock& clock) { UsageLedger(path, clock).recordTranslation(); }},
    };
}

class JsonStoreFiles : public ::testing::Test {
protected:
    StoreTestFolder folder;
    FakeClock clock;
    LogCapture log;

    std::size_t eventsOf(const StoreKind& kind, const char* suffix) const { return log.count(kind.prefix + suffix); }
};

TEST_F(JsonStoreFiles, AMissingFileIsTheEmptyStoreAndNothingIsLoggedOrWritten) {
    for (const auto& kind : storeKinds()) {
        EXPECT_EQ(kind.loadedCount(folder / kind.fileName, clock), 0u) << kind.name;
        EXPECT_FALSE(fs::exists(folder / kind.fileName)) << kind.name;
    }
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(JsonStoreFiles, TheVersionMustBeAnIntegerButItsValueIsNotCompared) {
    for (const auto& kind : storeKinds()) {
        const auto path = folder / kind.fileName;
        struct Case {
            std::function<void(json&)> edit;
            std::size_t expected;
            std::size_t warnings;
        };
        const Case cases[] = {
            {[](json&) {}, 1, 0},                         // "version": 7
            {[](json& f) { f["version"] = 1.0; }, 1, 0},  // integral, written as a float
            {[](json& f) { f.erase("version"); }, 0, 1},  // missing
            {[](json& f) { f["version"] = "1"; }, 0, 1},  // text
            {[](json& f) { f["version"] = 1.5; }, 0, 1},  // not an integer
        };
        for (const auto& c : cases) {
            log.clear();
            json file = kind.valid;
            c.edit(file);
            testing::writeText(path, file.dump());
            EXPECT_EQ(kind.loadedCount(path, clock), c.expected) << kind.name << " " << file.dump();
            EXPECT_EQ(eventsOf(kind, "_load_corrupt_reset"), c.warnings) << kind.name << " " << file.dump();
            EXPECT_EQ(testing::readText(path), file.dump()) << "loading never touches the file";
        }
    }
}

TEST_F(JsonStoreFiles, OneBadRecordOrBadJsonEmptiesTheWholeStoreWithOneWarning) {
    for (const auto& kind : storeKinds()) {
        const auto path = folder / kind.fileName;
        json damaged = kind.valid;
        kind.damageOneRecord(damaged);
        json missingMember = kind.valid;
        missingMember.erase(missingMember.begin());  // the first data member, keys being sorted
        for (const std::string& text : {damaged.dump(), missingMember.dump(), std::string("{\"version\":1,"),
                                        std::string("[]"), std::string("")}) {
            log.clear();
            testing::writeText(path, text);
            EXPECT_EQ(kind.loadedCount(path, clock), 0u) << kind.name << " " << text;
            EXPECT_EQ(eventsOf(kind, "_load_corrupt_reset"), 1u) << kind.name << " " << text;
            EXPECT_EQ(log.entries().front().module, LogModule::ui);
        }
    }
}

TEST_F(JsonStoreFiles, TheFirstSaveAfterADamagedLoadMovesTheFileAsideInsteadOfOverwritingIt) {
    for (const auto& kind : storeKinds()) {
        StoreTestFolder own;
        const auto path = own / kind.fileName;
        json damaged = kind.valid;
        kind.damageOneRecord(damaged);
        testing::writeText(path, damaged.dump());
        log.clear();

        kind.change(path, clock);

        const auto names = own.fileNames();
        ASSERT_EQ(names.size(), 2u) << kind.name;
        EXPECT_EQ(names[0], kind.fileName);
        EXPECT_EQ(names[1].rfind(kind.fileName + ".corrupt-", 0), 0u) << names[1];
        EXPECT_EQ(testing::readText(own / names[1]), damaged.dump()) << "the user's data is kept whole";
        EXPECT_EQ(eventsOf(kind, "_corrupt_set_aside"), 1u) << kind.name;
        EXPECT_EQ(kind.loadedCount(path, clock), 1u) << "the new file holds the change";
    }
}

TEST_F(JsonStoreFiles, SavesArePrettyPrintedWithSortedKeysVersionOneAndNoTemporaryLeft) {
    for (const auto& kind : storeKinds()) {
        StoreTestFolder own;
        const auto path = own / kind.fileName;
        json withExtra = kind.valid;
        withExtra["zExtra"] = {1, 2};
        testing::writeText(path, withExtra.dump());
        ASSERT_EQ(kind.loadedCount(path, clock), 1u) << "an extra member is ignored";

        kind.change(path, clock);
        kind.change(path, clock);

        EXPECT_EQ(own.fileNames(), std::vector<std::string>{kind.fileName}) << kind.name;
        const std::string text = testing::readText(path);
        const json saved = json::parse(text);
        EXPECT_EQ(saved["version"], 1) << kind.name;
        EXPECT_FALSE(saved.contains("zExtra")) << kind.name;
        // nlohmann keeps object keys sorted, so its own pretty print is the expected layout.
        EXPECT_EQ(text, saved.dump(2) + "\n") << kind.name;
        EXPECT_NE(text.find("\n  \"version\": 1"), std::string::npos) << kind.name;
        EXPECT_GE(kind.loadedCount(path, clock), 1u) << kind.name;
    }
    EXPECT_EQ(log.entries().size(), 0u);
}

// An array nested 100,000 deep under a key the program does not know: written back as it was read, it
// overflowed the writer's stack at the first save. Too deep is damaged, like any other bad file.
TEST_F(JsonStoreFiles, AFileNestedTooDeepIsDamagedAndSetAside) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        StoreTestFolder own;
        const auto path = own / kind.fileName;
        std::string text = kind.valid.dump();
        text.insert(1, "\"zUnknown\": " + deep + ", ");
        testing::writeText(path, text);
        log.clear();

        EXPECT_EQ(kind.loadedCount(path, clock), 0u);
        EXPECT_EQ(eventsOf(kind, "_load_corrupt_reset"), 1u);
        kind.change(path, clock);
        EXPECT_EQ(eventsOf(kind, "_corrupt_set_aside"), 1u);
        EXPECT_EQ(own.fileNames().size(), 2u);
    }
    // The settings keep unknown keys and write them back: the case that crashed at the first save.
    StoreTestFolder own;
    const auto path = own / "defaults.json";
    testing::writeText(path, "{\"onboardingDone\": false, \"zUnknown\": " + deep + "}");
    {
        UserDefaults defaults(path, clock);
        EXPECT_EQ(defaults.value("onboardingDone"), nullptr);
        defaults.set("onboardingDone", true);
    }
    EXPECT_EQ(log.count("defaults_corrupt_set_aside"), 1u);
    EXPECT_EQ(json::parse(testing::readText(path)), json({{"onboardingDone", true}}));
    // A depth a person might write by hand still loads.
    const std::string fine = std::string(40, '[') + std::string(40, ']');
    testing::writeText(path, "{\"onboardingDone\": true, \"zNested\": " + fine + "}");
    EXPECT_NE(UserDefaults(path, clock).value("zNested"), nullptr);
}

// A file far larger than any of ours is not read into memory: damaged, set aside at the first save.
TEST_F(JsonStoreFiles, AFileTooLargeToReadIsDamagedAndSetAside) {
    StoreTestFolder own;
    const auto path = own / "defaults.json";
    {
        std::ofstream out(path, std::ios::binary);
        out << "{\"big\": \"";
        const std::string block(1 << 20, 'x');
        for (std::uintmax_t written = 0; written <= maxWholeFileBytes; written += block.size()) out << block;
        out << "\"}";
    }
    UserDefaults defaults(path, clock);
    EXPECT_EQ(defaults.value("big"), nullptr);
    EXPECT_EQ(log.count("defaults_load_corrupt_reset"), 1u);
    defaults.set("onboardingDone", true);
    EXPECT_EQ(own.fileNames().size(), 2u) << "the large file kept aside";
}

// A program killed between the write of a temporary file and its rename leaves the temporary behind:
// the next start takes it away (this version's marked ones, and an older version's unmarked ones when
// nothing else would be named, made and filled so), and leaves any other file alone.
TEST_F(JsonStoreFiles, TemporariesLeftByAKilledWriteGoAtTheNextStart) {
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        StoreTestFolder own;
        const auto path = own / kind.fileName;
        testing::writeText(path, kind.valid.dump());
        const auto written = [&](const std::string& suffix, const std::string& bytes, fs::perms mode) {
            testing::writeText(own / ("." + kind.fileName + "." + suffix), bytes);
            fs::permissions(own / ("." + kind.fileName + "." + suffix), mode);
        };
        const auto privately = fs::perms::owner_read | fs::perms::owner_write;
        const auto shared = privately | fs::perms::group_read | fs::perms::others_read;
        written("murmurelle-tmp-aB3dE9", "{\"half", privately);
        written("murmurelle-tmp-x7Kq2z", "", shared);
        written("aB3dE9", "{\"half", privately);
        written("Qz9k2m", "", privately);
        // The user's own copies: no capital letter, text that is no JSON, a mode of the user's, a name
        // longer or shorter than a temporary's.
        written("backup", "{\"version\": 1}", privately);
        written("old001", "[]", privately);
        written("bak000", "", privately);
        written("Notes1", "mes notes", privately);
        written("Copie2", "{}", shared);
        written("aB3dE9x", "mine too", privately);
        written("murmurelle-tmp-aB3", "short", privately);
        EXPECT_EQ(kind.loadedCount(path, clock), 1u);
        std::vector<std::string> kept;
        for (const char* suffix : {"Copie2", "Notes1", "aB3dE9x", "backup", "bak000", "murmurelle-tmp-aB3", "old001"})
            kept.push_back("." + kind.fileName + "." + suffix);
        kept.push_back(kind.fileName);
        EXPECT_EQ(own.fileNames(), kept);
    }
}

// A folder or a pipe in the file's place, or a link that loops: nothing the store can read, so it
// runs on its defaults, says so once, and writes nothing there for the whole run. (A file without read
// permission is the same case; it needs an ordinary user, so the program's damaged-state scenario has it.)
TEST_F(JsonStoreFiles, WhatCannotBeReadIsLoggedAndNeverWrittenOver) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } damages[] = {
        {"folder", [](const fs::path& path) { fs::create_directories(path / "inside"); }},
        {"pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link loop", [](const fs::path& path) { fs::create_symlink(path, path); }},
    };
    for (const auto& damage : damages) {
        for (const auto& kind : storeKinds()) {
            SCOPED_TRACE(std::string(damage.name) + ", " + kind.name);
            StoreTestFolder own;
            const auto path = own / kind.fileName;
            damage.make(path);
            const auto before = fs::symlink_status(path).type();
            log.clear();

            EXPECT_EQ(kind.loadedCount(path, clock), 0u);
            EXPECT_EQ(eventsOf(kind, "_load_unreadable"), 1u);
            kind.change(path, clock);
            kind.change(path, clock);

            // Each change builds a store of its own: one warning each, and nothing more for the change.
            EXPECT_EQ(eventsOf(kind, "_load_unreadable"), 3u);
            EXPECT_EQ(log.entries().size(), 3u);
            EXPECT_EQ(fs::symlink_status(path).type(), before);
            EXPECT_EQ(own.fileNames(), std::vector<std::string>{kind.fileName})
                << "nothing set aside or left beside it";
        }
    }
}

// A store file kept elsewhere and linked in (a dotfile manager, a synchronised folder) is read through
// the link, and every write reaches the linked file; a damaged linked file goes aside beside its target.
TEST_F(JsonStoreFiles, ALinkedFileIsReadAndWrittenThroughItsLink) {
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        StoreTestFolder own;
        StoreTestFolder elsewhere;
        const auto path = own / kind.fileName;
        const auto linked = elsewhere / kind.fileName;
        testing::writeText(linked, kind.valid.dump());
        fs::create_symlink(linked, path);

        ASSERT_EQ(kind.loadedCount(path, clock), 1u);
        kind.change(path, clock);
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), linked);
        EXPECT_NE(testing::readText(linked), kind.valid.dump()) << "the change reached the linked file";
        EXPECT_GE(kind.loadedCount(linked, clock), 1u);

        json damaged = kind.valid;
        kind.damageOneRecord(damaged);
        testing::writeText(linked, damaged.dump());
        kind.change(path, clock);
        EXPECT_TRUE(fs::is_symlink(path));
        const auto names = elsewhere.fileNames();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(testing::readText(elsewhere / names[1]), damaged.dump());
        EXPECT_EQ(kind.loadedCount(path, clock), 1u) << "the new file behind the link holds the change";
    }
    EXPECT_EQ(log.count("tone_load_corrupt_reset") + log.count("allowlist_load_corrupt_reset"), 2u);
}

// X11 hands over an application's class as raw bytes. One that is not UTF-8 must not cost the file:
// the store keeps a repaired id, finds it again by the raw one, and every later save still succeeds.
TEST_F(JsonStoreFiles, AnApplicationIdThatIsNotUtf8IsRepairedAndTheFileStaysWritable) {
    const std::string rawID = "Vim\xff\xfe";
    const struct {
        std::string fileName;
        // Stores something for `id` on the file; then, on a fresh store of the file, whether `id` finds it.
        std::function<void(const fs::path&, Clock&, const std::string& id)> store;
        std::function<bool(const fs::path&, Clock&, const std::string& id)> finds;
    } stores[] = {
        {"hud-anchors.json",
         [](const fs::path& path, Clock& clock, const std::string& id) {
             HUDAnchorStore(path, clock).upsert({id, HUDEdge::left, 5, 6});
         },
         [](const fs::path& path, Clock& clock, const std::string& id) {
             return HUDAnchorStore(path, clock).anchor(id).has_value();
         }},
        {"tones.json",
         [](const fs::path& path, Clock& clock, const std::string& id) {
             ToneRule rule;
             rule.bundleID = id;
             rule.tone = Tone::casual;
             ToneStore(path, clock).upsert(rule);
         },
         [](const fs::path& path, Clock& clock, const std::string& id) {
             return ToneStore(path, clock).tone(id) == Tone::casual;
         }},
        {"allowlist.json",
         [](const fs::path& path, Clock& clock, const std::string& id) {
             AllowlistRule rule;
             rule.bundleID = id;
             rule.mode = AllowlistMode::disabled;
             AllowlistStore(path, clock).upsert(rule);
         },
         [](const fs::path& path, Clock& clock, const std::string& id) {
             return AllowlistStore(path, clock).mode(id, std::nullopt) == AllowlistMode::disabled;
         }},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.fileName);
        StoreTestFolder own;
        const auto path = own / store.fileName;
        store.store(path, clock, rawID);
        store.store(path, clock, "org.gnome.TextEditor");
        EXPECT_TRUE(store.finds(path, clock, rawID));
        EXPECT_TRUE(store.finds(path, clock, "org.gnome.TextEditor"))
            << "the save after the raw id still reached the file";
        EXPECT_TRUE(text::isValidUtf8(testing::readText(path)));
    }
    EXPECT_EQ(log.entries().size(), 0u) << "no encoding or writing error";
}

}  // namespace
}  // namespace murmurelle
