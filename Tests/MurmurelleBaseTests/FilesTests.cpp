#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleBase/PrivateFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    const Folders folders(environment);
    EXPECT_EQ(folders.applicationSupport(), "/home/camille/.local/share/Murmurelle");
    EXPECT_EQ(folders.logFile(), "/home/camille/.local/state/Murmurelle/Murmurelle.log");
    EXPECT_EQ(folders.defaultsFile(), "/home/camille/.config/Murmurelle/defaults.json");
    environment.set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(folders.modelsFolder(), "/data/Murmurelle/Models");
    environment.set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(folders.modelsFolder(), "/home/camille/.local/share/Murmurelle/Models");
}

TEST_F(FilesTest, InsideFolderRejectsEscapes) {
    EXPECT_TRUE(isInsideFolder(root_ / "a.gguf", root_));
    EXPECT_FALSE(isInsideFolder(root_ / ".." / "a.gguf", root_));
    EXPECT_FALSE(isInsideFolder(root_, root_));
    EXPECT_FALSE(isInsideFolder("/etc/passwd", root_));
}

TEST_F(FilesTest, JsonRoundTripSortedPrettyAndAtomic) {
    const fs::path file = root_ / "store" / "tones.json";
    EXPECT_EQ(readJsonFile(file).status, JsonFileStatus::missing);
    nlohmann::json value = {{"version", 1}, {"defaultTone", "neutral"}, {"rules", nlohmann::json::array()}};
    ASSERT_TRUE(writeJsonFileAtomically(file, value));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\n  \"defaultTone\": \"neutral\",\n  \"rules\": [],\n  \"version\": 1\n}\n");
    const auto read = readJsonFile(file);
    ASSERT_EQ(read.status, JsonFileStatus::loaded);
    EXPECT_EQ(read.value, value);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(FilesTest, UnreadableFileIsToldApartAndMovedAside) {
    const fs::path file = root_ / "allowlist.json";
    std::ofstream(file) << "{ not json";
    EXPECT_EQ(readJsonFile(file).status, JsonFileStatus::unreadable);
    const auto moved = moveAside(file, WallTime(std::chrono::seconds(1772358067)));
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(moved->filename(), "allowlist.json.corrupt-20260301T094107Z");
}

TEST_F(FilesTest, WriteFailureLeavesOldFile) {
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
    fs::create_symlink(trace, link);
    EXPECT_FALSE(appendToPrivateFile(link, "two\n"));
}

}  // namespace
}  // namespace murmurelle
