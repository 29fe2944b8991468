// The whole program started on a home where a killed run left its writers' temporaries, beside files
// the user made next to the stores: the temporaries go, the user's files stay as they were.
#include "Murmurelle/CompositionRoot.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/KeychainKey.h"

#include "OrdinaryUserProcess.h"
#include "ScenarioSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <sstream>

#include <sys/stat.h>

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

// Every file and folder under `folder`: its name, mode, inode, modification time and bytes.
std::string tree(const fs::path& folder) {
    std::ostringstream out;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        out << path.string() << " " << std::oct << (info.st_mode & 07777) << std::dec << " " << info.st_ino << " "
            << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
        if (S_ISREG(info.st_mode)) out << " " << std::hash<std::string>{}(bytesOf(path));
        out << "\n";
    }
    return out.str();
}

void setWritable(const fs::path& folder, bool writable) {
    const auto change = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_write, change);
    fs::permissions(folder, fs::perms::owner_write, change);
}

// A home the user cannot write (mounted read-only, or its modes): the program runs on what it reads,
// says once on the terminal and in a notice that nothing of the session is kept, and changes nothing.
TEST(ReadOnlyHomeScenario, TheProgramSaysSoOnceAndLosesNothing) {
    if (!runningAsTheChild()) {
        // As an ordinary user: root writes into folders whatever their modes.
        const auto user = ordinaryUser();
        if (!user) GTEST_SKIP() << "running as root and unable to become \"nobody\": no folder is closed to root";
        ASSERT_TRUE(runCurrentTestInAChild(*user)) << "the run as uid " << user->uid << " failed, see above";
        return;
    }
    ScenarioHome home("read-only");
    const Folders folders = home.folders();
    const fs::path root = folders.home() / "scenario-read-only";
    write(folders.defaultsFile(), R"({"onboardingDone": true, "emojiEnabled": true})");
    {
        // A first run leaves what a user's home holds: the settings, the stores, the history and its key.
        LogCapture log;
        auto first = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
        EXPECT_EQ(first->readOnlyMessage(), "");
        first->start();
        ASSERT_TRUE(runLoopUntil([&] { return first->app().launched() && log.contains("corpus_prune_v3_done"); }));
        EXPECT_EQ(first->readOnlyNotice(), nullptr);
    }
    setWritable(root, false);
    const std::string before = tree(root);

    LogCapture log;
    {
        auto run = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
        const std::string said = run->readOnlyMessage();
        EXPECT_NE(said.find("Murmurelle ne peut rien écrire dans"), std::string::npos) << said;
        EXPECT_NE(said.find(folders.defaultsFile().parent_path().string()), std::string::npos) << said;
        run->start();
        ASSERT_TRUE(runLoopUntil([&] { return run->app().launched(); }));
        ASSERT_NE(run->readOnlyNotice(), nullptr);
        EXPECT_TRUE(run->readOnlyNotice()->isVisible());
        EXPECT_EQ(QApplication::topLevelWidgets().count(const_cast<QWidget*>(run->readOnlyNotice())), 1);
        // What the user changes holds for the session and is written nowhere.
        run->preferences().emojiEnabled.set(false);
        EXPECT_FALSE(run->preferences().emojiEnabled.get());
        run->ledger().recordTranslation();
        EXPECT_EQ(log.count("home_read_only"), 1u);
    }
    EXPECT_EQ(tree(root), before) << "a file or folder of the home changed";
    setWritable(root, true);
}

}  // namespace
}  // namespace murmurelle::testing
