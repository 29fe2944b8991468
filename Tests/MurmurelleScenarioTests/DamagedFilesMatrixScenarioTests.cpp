// Every file the program keeps, damaged in one way at a time before the whole program starts on it, as
// an ordinary user (whom a file's modes can lock out, unlike root): the program must start, run, save
// its changes where it may, say what it could not read, and leave each damaged file as it found it.
// The program's headers come before any of Qt's, whose keyword macros (emit) would clash with them.
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/KeychainKey.h"
#include "MurmurellePlatform/FileSecretStore.h"

#include "OrdinaryUserProcess.h"
#include "ScenarioSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace murmurelle::testing {
namespace {

enum class Damage { unreadable, linkToUnreadable, folder, pipe, linkLoop, danglingLink, empty, notItsFormat };

std::string toString(Damage damage) {
    switch (damage) {
        case Damage::unreadable: return "unreadable";
        case Damage::linkToUnreadable: return "linkToUnreadable";
        case Damage::folder: return "folder";
        case Damage::pipe: return "pipe";
        case Damage::linkLoop: return "linkLoop";
        case Damage::danglingLink: return "danglingLink";
        case Damage::empty: return "empty";
        case Damage::notItsFormat: return "notItsFormat";
    }
    return "?";
}

// Only a process that is not root can be refused a file by its modes.
bool needsOrdinaryUser(Damage damage) {
    return damage == Damage::unreadable || damage == Damage::linkToUnreadable;
}

// Something stands there that cannot be read as a file: what it may hold must survive the run.
bool cannotBeRead(Damage damage) {
    return damage == Damage::unreadable || damage == Damage::linkToUnreadable || damage == Damage::folder ||
           damage == Damage::pipe || damage == Damage::linkLoop;
}

// Read, but not what the program wrote: the JSON files say so and set it aside at their first save.
bool doesNotDecode(Damage damage) {
    return damage == Damage::empty || damage == Damage::notItsFormat;
}

struct KeptFile {
    std::string name;
    fs::path path;
    std::string eventPrefix;  // for the files of settings and of the stores, whose events say what was met
};

// The history's key apart from the others: while it cannot be read the history stays closed, and its
// database would never be tried.
enum class Files { allButTheKey, theKey };

std::vector<KeptFile> keptFiles(const Folders& folders, Files which) {
    const fs::path support = folders.applicationSupport();
    const fs::path state = folders.stateHome() / "Murmurelle";
    const fs::path key = FileSecretStore::defaultFolder(folders) /
                         (std::string(KeychainKey::service) + "+" + std::string(KeychainKey::account));
    if (which == Files::theKey) return {{"history key", key, ""}};
    return {
        {"settings", folders.defaultsFile(), "defaults"},
        {"rules", support / "allowlist.json", "allowlist"},
        {"conversation targets", support / "conversation-targets.json", "conversation_target"},
        {"tones", support / "tones.json", "tone"},
        {"card anchors", support / "hud-anchors.json", "hud_anchor"},
        {"usage ledger", support / "usage-ledger.json", "usage_ledger"},
        {"history", support / "history.db", ""},
        {"clipboard block list", support / "clipboard-blocklist.txt", ""},
        {"refused models", state / "refused-models.json", ""},
        {"log", folders.logFile(), ""},
    };
}

std::string bytesFor(const KeptFile& file, Damage damage) {
    if (damage == Damage::empty) return "";
    if (damage == Damage::notItsFormat) return "\xff\xfe{ what the " + file.name + " held, cut short";
    return "{\"kept\": \"what the " + file.name + " held\"}\n";
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void damage(const KeptFile& file, Damage kind, const fs::path& elsewhere) {
    fs::create_directories(file.path.parent_path());
    const fs::path away = elsewhere / file.path.filename();
    const std::string bytes = bytesFor(file, kind);
    switch (kind) {
        case Damage::unreadable:
            writeBytes(file.path, bytes);
            fs::permissions(file.path, fs::perms::none);
            return;
        case Damage::linkToUnreadable:
            writeBytes(away, bytes);
            fs::permissions(away, fs::perms::none);
            fs::create_symlink(away, file.path);
            return;
        case Damage::folder: writeBytes(file.path / "inside", bytes); return;
        case Damage::pipe: ASSERT_EQ(::mkfifo(file.path.c_str(), 0600), 0) << file.name; return;
        case Damage::linkLoop: fs::create_symlink(file.path.filename(), file.path); return;
        case Damage::danglingLink:
            fs::create_symlink(elsewhere / ("not-yet-" + file.path.filename().string()), file.path);
            return;
        case Damage::empty:
        case Damage::notItsFormat: writeBytes(file.path, bytes); return;
    }
}

// What stands at a path, without reading a file that may not be read: the entry itself, where a link
// points, what a folder holds.
std::string describe(const fs::path& path, int depth = 0) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::ostringstream out;
    out << "mode " << std::oct << info.st_mode << std::dec << " inode " << info.st_ino << " size " << info.st_size
        << " mtime " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
    std::error_code error;
    if (S_ISLNK(info.st_mode)) {
        out << " -> " << fs::read_symlink(path, error).string();
        const fs::path target = linkTarget(path);
        if (!target.empty() && depth < 2) out << " [" << describe(target, depth + 1) << "]";
    }
    if (S_ISDIR(info.st_mode) && depth < 2)
        for (const auto& entry : fs::directory_iterator(path, error))
            out << " {" << entry.path().filename().string() << ": " << describe(entry.path(), depth + 1) << "}";
    return out.str();
}

// The bytes survive in the file's folder: in place, set aside under a name of its own, or (for the
// log, which only ever appends) at the start of the file.
bool bytesSurvive(const KeptFile& file, const std::string& bytes) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(file.path.filename().string()) || !entry.is_regular_file()) continue;
        const std::string now = bytesOf(entry.path());
        if (now == bytes || (file.name == "log" && now.starts_with(bytes))) return true;
    }
    return false;
}

class DamagedFilesMatrix : public ::testing::TestWithParam<std::tuple<Damage, Files>> {};

TEST_P(DamagedFilesMatrix, TheProgramRunsAndLeavesEveryDamagedFileAsItWas) {
    const auto [kind, which] = GetParam();
    if (!runningAsTheChild()) {
        // In a process of its own: the log is one of the files, and the log writer takes its path once
        // per process. As an ordinary user: root would read the unreadable files.
        const auto user = ordinaryUser();
        if (!user) {
            if (needsOrdinaryUser(kind))
                GTEST_SKIP() << "running as root, which reads every file, and unable to become \"nobody\": "
                                "the files without read permission cannot be tried here";
            ASSERT_TRUE(runCurrentTestInAChild({::getuid(), ::getgid()}));
            return;
        }
        ASSERT_TRUE(runCurrentTestInAChild(*user)) << "the run as uid " << user->uid << " failed, see above";
        return;
    }
    ASSERT_NE(::geteuid(), 0u) << "the child gave root up";

    ScenarioHome home("damaged");
    const Folders folders = home.folders();
    const fs::path elsewhere = folders.home() / "scenario-damaged" / "elsewhere";
    fs::create_directories(elsewhere);
    const auto files = keptFiles(folders, which);
    for (const auto& file : files) damage(file, kind, elsewhere);
    std::vector<std::string> before;
    for (const auto& file : files) before.push_back(describe(file.path));

    LogCapture log;
    int quits = 0;
    {
        auto root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [&quits] { ++quits; });
        root->start();
        // The history's start-up job reads the key and the database, then writes its flags into the settings.
        ASSERT_TRUE(runLoopUntil([&] { return root->app().launched() && log.contains("corpus_prune_v3_done"); }));
        const int passes = root->app().passesRun();
        ASSERT_TRUE(runLoopUntil([&] { return root->app().passesRun() > passes + 2; }));

        // A change in every store of the user's, each of which saves at once.
        PreferencesStore& preferences = root->preferences();
        preferences.emojiEnabled.set(false);
        AllowlistRule rule;
        rule.bundleID = "org.example.notes";
        rule.mode = AllowlistMode::disabled;
        preferences.allowlist().upsert(rule);
        preferences.conversationTargets().setSelection(TargetSelection::reformulate(), "org.example.notes", "Notes");
        preferences.tones().setDefaultTone(Tone::formal);
        preferences.hudAnchors().upsert({"org.example.notes", HUDEdge::left, 12, 34});
        root->ledger().recordTranslation();
        EXPECT_FALSE(preferences.emojiEnabled.get()) << "the change holds in memory whatever the file";

        const auto* quit = root->app().statusMenu().find("Quitter");
        ASSERT_NE(quit, nullptr);
        quit->action();
        EXPECT_EQ(quits, 1);
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        const KeptFile& file = files[i];
        SCOPED_TRACE(file.name);
        if (cannotBeRead(kind)) {
            // Not one byte, mode, link or inode changed: nothing was written over it or moved.
            EXPECT_EQ(describe(file.path), before[i]);
            if (!file.eventPrefix.empty()) {
                EXPECT_EQ(log.count(file.eventPrefix + "_load_unreadable"), 1u);
                EXPECT_EQ(log.count(file.eventPrefix + "_write_failed"), 0u);
            }
        } else if (kind == Damage::danglingLink) {
            // Still the link the user made; a write may have given it its file.
            EXPECT_TRUE(fs::is_symlink(file.path));
            EXPECT_EQ(fs::read_symlink(file.path), elsewhere / ("not-yet-" + file.path.filename().string()));
        } else {
            // An empty file held nothing to lose: the history may well start its database in it.
            if (kind != Damage::empty) {
                EXPECT_TRUE(bytesSurvive(file, bytesFor(file, kind)));
            }
            if (!file.eventPrefix.empty()) {
                EXPECT_EQ(log.count(file.eventPrefix + "_load_corrupt_reset"), 1u);
            }
        }
    }
    if (which == Files::theKey) {
        // Whatever stands there, it is no key this history can use: the history stays closed.
        EXPECT_EQ(log.count("history_keychain_unavailable"), 1u);
        return;
    }
    if (cannotBeRead(kind)) {
        EXPECT_EQ(log.count("clipboard_blocklist_unreadable"), 1u);
        EXPECT_EQ(log.count("history_db_open_failed"), 1u);
    }
    if (doesNotDecode(kind) || kind == Damage::danglingLink) {
        // The changes of the run reached the settings file, through the link where there is one.
        const auto settings = nlohmann::json::parse(bytesOf(linkTarget(folders.defaultsFile())), nullptr, false);
        EXPECT_EQ(settings.value("emojiEnabled", true), false);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachDamage, DamagedFilesMatrix,
    ::testing::Combine(::testing::Values(Damage::unreadable, Damage::linkToUnreadable, Damage::folder, Damage::pipe,
                                         Damage::linkLoop, Damage::danglingLink, Damage::empty, Damage::notItsFormat),
                       ::testing::Values(Files::allButTheKey, Files::theKey)),
    [](const auto& info) {
        return toString(std::get<0>(info.param)) +
               (std::get<1>(info.param) == Files::theKey ? "_TheHistoryKey" : "_EveryOtherFile");
    });

}  // namespace
}  // namespace murmurelle::testing
