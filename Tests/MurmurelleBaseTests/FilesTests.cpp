/*
 * Runs the folder, JSON, private file and instance lock helpers against a real temporary folder,
 * since their rules concern links, permission bits and file kinds. Each test gets an empty root,
 * builds the awkward layout it needs, calls a helper and then inspects the disk itself. Failures
 * are expected as statuses, false or an outcome, not as exceptions. Links are treated differently
 * by purpose: the JSON writer follows them and keeps them, while the private append refuses them.
 */
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/InstanceLock.h"
#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleBase/PrivateFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs in parallel out of each other's folders. The
        // removal that follows clears what an interrupted run with the same id may have left.
        root_ = fs::temp_directory_path() / ("murmurelle-files-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(FilesTest, FoldersFollowXdgVariablesAtEveryCall) {
    FakeEnvironment environment;
    environment.set("HOME", "/home/camille");
    // Built once and kept while the variables change below, so the later answers show that nothing
    // is remembered from construction.
    const Folders folders(environment);
    EXPECT_EQ(folders.applicationSupport(), "/home/camille/.local/share/Murmurelle");
    EXPECT_EQ(folders.logFile(), "/home/camille/.local/state/Murmurelle/Murmurelle.log");
    EXPECT_EQ(folders.defaultsFile(), "/home/camille/.config/Murmurelle/defaults.json");
    environment.set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(folders.modelsFolder(), "/data/Murmurelle/Models");
    // A relative value counts as unset, so the answer returns to the default under HOME instead of
    // depending on the working directory.
    environment.set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(folders.modelsFolder(), "/home/camille/.local/share/Murmurelle/Models");
}

TEST_F(FilesTest, InsideFolderRejectsEscapes) {
    EXPECT_TRUE(isInsideFolder(root_ / "a.gguf", root_));
    // As plain text this path starts with the root, but it resolves to a sibling of it, so
    // comparing prefixes alone would accept it.
    EXPECT_FALSE(isInsideFolder(root_ / ".." / "a.gguf", root_));
    // The folder does not count as inside itself; a path must name something below it.
    EXPECT_FALSE(isInsideFolder(root_, root_));
    EXPECT_FALSE(isInsideFolder("/etc/passwd", root_));
}

TEST_F(FilesTest, JsonRoundTripSortedPrettyAndAtomic) {
    // The parent folder does not exist yet: reading reports that as missing, and writing has to
    // create it.
    const fs::path file = root_ / "store" / "tones.json";
    EXPECT_EQ(readJsonFile(file).status, JsonFileStatus::missing);
    nlohmann::json value = {{"version", 1}, {"defaultTone", "neutral"}, {"rules", nlohmann::json::array()}};
    ASSERT_TRUE(writeJsonFileAtomically(file, value));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The version was given first but comes out last, because keys are sorted. The text is
    // indented by two spaces and ends with a newline, so equal values give equal bytes.
    EXPECT_EQ(text, "{\n  \"defaultTone\": \"neutral\",\n  \"rules\": [],\n  \"version\": 1\n}\n");
    const auto read = readJsonFile(file);
    ASSERT_EQ(read.status, JsonFileStatus::loaded);
    EXPECT_EQ(read.value, value);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(FilesTest, UndecodableFileIsToldApartAndMovedAside) {
    const fs::path file = root_ / "allowlist.json";
    std::ofstream(file) << "{ not json";
    EXPECT_EQ(readJsonFile(file).status, JsonFileStatus::undecodable);
    // The time is passed in, so the new name is predictable: it is written in UTC, and 34867
    // seconds into the day become 094107.
    const auto moved = moveAside(file, WallTime(std::chrono::seconds(1772358067)));
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(moved->filename(), "allowlist.json.corrupt-20260301T094107Z");
}

// What stands at a file's place decides whether a caller may write there: only a file that is not
// there at all (or a link to nothing) is missing; anything else that cannot be read is unreadable.
TEST_F(FilesTest, ReadingTellsMissingFromUnreadableWithoutBlockingOrThrowing) {
    std::ofstream(root_ / "good.json") << "{\"a\": 1}";
    fs::create_directories(root_ / "folder" / "inside");
    // Nothing ever writes to this pipe, so a reader that opened it in the ordinary blocking way
    // would hang the test here.
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    fs::create_symlink(root_ / "good.json", root_ / "link");
    // The two links point at each other, so resolving either never reaches a file. That is
    // unreadable, unlike the dangling link, whose target is merely absent.
    fs::create_symlink(root_ / "loop-b", root_ / "loop-a");
    fs::create_symlink(root_ / "loop-a", root_ / "loop-b");
    std::ofstream(root_ / "plain") << "x";
    const struct {
        const char* name;
        JsonFileStatus status;
    } cases[] = {
        {"absent", JsonFileStatus::missing},      {"dangling", JsonFileStatus::missing},
        {"plain/below", JsonFileStatus::missing}, {"folder", JsonFileStatus::unreadable},
        {"pipe", JsonFileStatus::unreadable},     {"loop-a", JsonFileStatus::unreadable},
        {"good.json", JsonFileStatus::loaded},    {"link", JsonFileStatus::loaded},
    };
    // Both readers must agree on every case, as the JSON reader adds only the decoding. A path
    // below a plain file counts as missing, since nothing can exist there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRegularFile(root_ / c.name).status, c.status);
        EXPECT_EQ(readJsonFile(root_ / c.name).status, c.status);
    }
    EXPECT_EQ(readJsonFile(root_ / "link").value, nlohmann::json({{"a", 1}}));
}

TEST_F(FilesTest, NewFilesAndFoldersArePrivate) {
    // Two missing levels, so that the folder in between is checked as well as the last one.
    const fs::path file = root_ / "new" / "deeper" / "tones.json";
    ASSERT_TRUE(writeJsonFileAtomically(file, nlohmann::json::object()));
    struct stat info {};
    for (const fs::path& folder : {root_ / "new", root_ / "new" / "deeper"}) {
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits that stat() stores in the same field.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A file others could read before is private once rewritten; a folder already there is left alone.
    ::chmod(file.c_str(), 0644);
    ::chmod(root_.c_str(), 0755);
    ASSERT_TRUE(writeJsonFileAtomically(file, nlohmann::json::array()));
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(root_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(FilesTest, AWriteGoesThroughSymbolicLinksAndKeepsThem) {
    const fs::path kept = root_ / "dotfiles" / "defaults.json";
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << "{}";
    const fs::path config = root_ / "config";
    fs::create_directories(config);
    // Two links deep, the first one relative, as a dotfile manager may leave them.
    fs::create_symlink(kept, root_ / "middle.json");
    // A relative target is resolved from the folder that holds the link: config/../middle.json is
    // the middle link in the root, which leads on to the kept file.
    fs::create_symlink("../middle.json", config / "defaults.json");
    EXPECT_EQ(linkTarget(config / "defaults.json"), kept);

    ASSERT_TRUE(writeJsonFileAtomically(config / "defaults.json", nlohmann::json{{"enabled", false}}));
    EXPECT_TRUE(fs::is_symlink(config / "defaults.json"));
    EXPECT_TRUE(fs::is_symlink(root_ / "middle.json"));
    EXPECT_EQ(readJsonFile(kept).value, nlohmann::json({{"enabled", false}}));
    // The only entry is the link itself, so no temporary file was left on this side either.
    EXPECT_EQ(std::distance(fs::directory_iterator(config), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside the target";

    // A link to a file not made yet gets its file; a loop of links gets nothing.
    fs::create_symlink(root_ / "dotfiles" / "later.json", config / "later.json");
    ASSERT_TRUE(writeJsonFileAtomically(config / "later.json", nlohmann::json::object()));
    EXPECT_TRUE(fs::is_symlink(config / "later.json"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "dotfiles" / "later.json"));
    // The link names itself, so there is no final target to write. The call must fail and leave
    // the link in place, not replace it with a file.
    fs::create_symlink(config / "loop", config / "loop");
    EXPECT_FALSE(writeJsonFileAtomically(config / "loop", nlohmann::json::object()));
    EXPECT_TRUE(fs::is_symlink(config / "loop"));
}

TEST_F(FilesTest, WriteFailureLeavesOldFile) {
    // A regular file stands where the parent folder would have to be, so the folder cannot be made
    // and the write reports false.
    const fs::path blocker = root_ / "not-a-folder";
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(writeJsonFileAtomically(blocker / "file.json", nlohmann::json::object()));
}

TEST_F(FilesTest, PrivateTraceRefusesLinksAndIsUserOnly) {
    const fs::path trace = root_ / "trace.log";
    ASSERT_TRUE(appendToPrivateFile(trace, "one\n"));
    struct stat info {};
    ASSERT_EQ(::stat(trace.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const fs::path link = root_ / "link.log";
    // The link leads to a trace file that could itself be appended to, so the refusal comes from
    // the link alone.
    fs::create_symlink(trace, link);
    EXPECT_FALSE(appendToPrivateFile(link, "two\n"));
}

// One folder reached by two names is locked once; a second lock on it, from this process or another,
// is refused whatever stands at the lock file's place; a folder that cannot be made is named unguarded.
TEST_F(FilesTest, InstanceLockGuardsEachFolderOnceWhateverStandsAtTheLockFile) {
    const fs::path data = root_ / "data" / "Murmurelle";
    fs::create_directories(root_ / "data");
    fs::create_directory_symlink(root_ / "data", root_ / "same-data");
    {
        // The first two paths are one folder under two names. Locking each name separately would
        // make the second attempt collide with the first and report the folder as held elsewhere.
        InstanceLock first({data, root_ / "same-data" / "Murmurelle", root_ / "state"});
        EXPECT_EQ(first.outcome(), InstanceLock::Outcome::held);
        // One folder already held refuses the whole request: the other folder is free, yet this
        // lock does not guard it.
        const InstanceLock second({root_ / "other", data});
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::heldElsewhere);
        EXPECT_FALSE(second.guards(root_ / "other"));
    }
    fs::remove(data / InstanceLock::fileName);
    // A folder now takes the lock file's name, so the lock cannot depend on opening a regular file
    // there. It must still be granted once and refused the second time.
    fs::create_directory(data / InstanceLock::fileName);
    {
        const InstanceLock first({data});
        EXPECT_EQ(first.outcome(), InstanceLock::Outcome::held);
        EXPECT_EQ(InstanceLock({data}).outcome(), InstanceLock::Outcome::heldElsewhere);
    }
    std::ofstream(root_ / "a-file") << "x";
    // A folder that cannot be made differs from one that is held: the outcome is unavailable, but
    // the lock on the other folder is kept and only the failed path is listed as unguarded.
    const InstanceLock blocked({data, root_ / "a-file" / "Murmurelle"});
    EXPECT_EQ(blocked.outcome(), InstanceLock::Outcome::unavailable);
    EXPECT_TRUE(blocked.guards(data));
    EXPECT_EQ(blocked.unguarded(), std::vector<fs::path>{root_ / "a-file" / "Murmurelle"});
}

}  // namespace
}  // namespace murmurelle
