// The whole program started on a home where a killed run left its writers' temporaries, beside files
// the user made next to the stores: the temporaries go, the user's files stay as they were.
#include "Murmurelle/CompositionRoot.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/KeychainKey.h"

#include "ScenarioSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <map>

namespace murmurelle::testing {
namespace {

TEST(UserFilesBesideTheStoresScenario, AStartTakesItsOwnTemporariesAwayAndLeavesTheUsersFiles) {
    ScenarioHome home("user-files");
    const Folders folders = home.folders();
    const fs::path support = folders.applicationSupport();
    const fs::path state = folders.stateHome() / "Murmurelle";
    write(folders.defaultsFile(), R"({"onboardingDone": true})");

    const auto privately = [](const fs::path& file, const std::string& bytes) {
        write(file, bytes);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    };
    // Kept by the user beside the stores, named as an older version's temporaries were, or nearly.
    const std::map<fs::path, std::string> users{
        {folders.configHome() / "Murmurelle" / ".defaults.json.backup", "Mes réglages d'avant, à garder."},
        {folders.configHome() / "Murmurelle" / ".defaults.json.old001", "{\"emojiEnabled\": false}"},
        {folders.configHome() / "Murmurelle" / ".defaults.json.bak000", ""},
        {support / ".allowlist.json.old001", "{\"version\": 1, \"rules\": []}"},
        {support / ".tones.json.backup", "Les tons que j'avais choisis."},
    };
    for (const auto& [file, bytes] : users) privately(file, bytes);

    // What each writer leaves when killed between its write and its rename: this version's, marked,
    // and an older version's, named by mkstemp alone.
    const std::string key = std::string(KeychainKey::service) + "+" + std::string(KeychainKey::account);
    std::vector<fs::path> temporaries;
    for (const fs::path& target :
         {folders.defaultsFile(), support / "allowlist.json", support / "tones.json", support / "hud-anchors.json",
          support / "conversation-targets.json", support / "usage-ledger.json", state / "refused-models.json",
          support / "corpus-import.json.progress", state / "secrets" / key})
        for (const char* suffix : {".murmurelle-tmp-Xq3Lz8", ".Xq3Lz8"}) {
            temporaries.push_back(target.parent_path() / ("." + target.filename().string() + suffix));
            privately(temporaries.back(), target.filename() == key ? std::string(32, '\x07') : "{\"half");
        }
    fs::permissions(state / "secrets", fs::perms::owner_all);

    LogCapture log;
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
    root->start();
    ASSERT_TRUE(runLoopUntil([&] { return root->app().launched() && log.contains("corpus_prune_v3_done"); }));
    root.reset();

    for (const auto& [file, bytes] : users) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(bytesOf(file), bytes) << file;
    }
    for (const auto& temporary : temporaries) EXPECT_FALSE(fs::exists(temporary)) << temporary;
}

}  // namespace
}  // namespace murmurelle::testing
