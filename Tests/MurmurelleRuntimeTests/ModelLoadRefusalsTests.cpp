#include "Murmurelle/Runtime/ModelLoadRefusals.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace murmurelle {

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The entry itself, without reading it: type, mode, inode, size and time.
std::string describe(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::ostringstream out;
    out << std::oct << info.st_mode << std::dec << " " << info.st_ino << " " << info.st_size << " "
        << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
    return out.str();
}

class ModelLoadRefusalsTest : public ::testing::Test {
protected:
    ModelLoadRefusalsTest()
        : folder(fs::path(*Environment::process().get("HOME")) /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()),
          model(folder / "model.gguf"),
          file(folder / "refused-models.json") {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(model) << "GGUF a model llama.cpp refuses";
    }
    ~ModelLoadRefusalsTest() override {
        std::error_code ignored;
        fs::permissions(file, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    const fs::path folder;
    const fs::path model;
    const fs::path file;
};

}  // namespace

// What stands where the list should be and cannot be read may be anything of the user's: it is never
// replaced, each model is tried, and the log says why once.
TEST_F(ModelLoadRefusalsTest, AFileThatCannotBeReadIsLeftAsItIs) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        bool needsOrdinaryUser;
    } kCases[] = {
        {"no permission",
         [](const fs::path& path) {
             std::ofstream(path) << "[\"what was there\"]";
             fs::permissions(path, fs::perms::none);
         },
         true},
        {"a folder", [](const fs::path& path) { fs::create_directories(path / "inside"); }, false},
        {"a pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
        {"a loop of links", [](const fs::path& path) { fs::create_symlink(path.filename(), path); }, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsOrdinaryUser && ::geteuid() == 0) continue;  // root reads a file of any mode
        std::error_code ignored;
        fs::permissions(file, fs::perms::owner_all, ignored);
        fs::remove_all(file, ignored);
        c.make(file);
        const std::string before = describe(file);
        LogCapture log;

        ModelLoadRefusals refusals(file);
        refusals.remember(model);
        EXPECT_FALSE(refusals.isRefused(model)) << "nothing could be remembered, so the model is tried";
        refusals.forget(model);
        refusals.remember(model);

        EXPECT_EQ(describe(file), before);
        EXPECT_EQ(log.count("model_refusals_unreadable"), 1u);
        EXPECT_EQ(log.count("model_refusals_write_failed"), 0u);
    }
}

TEST_F(ModelLoadRefusalsTest, AFileThatIsNotTheListIsSetAsideBeforeTheFirstWrite) {
    const std::string damaged = "{\"not\": \"the list\"";
    std::ofstream(file) << damaged;
    LogCapture log;

    ModelLoadRefusals refusals(file);
    EXPECT_FALSE(refusals.isRefused(model));
    refusals.forget(model);
    EXPECT_EQ(bytesOf(file), damaged) << "nothing to forget, nothing written";
    refusals.remember(model);

    EXPECT_TRUE(refusals.isRefused(model));
    EXPECT_EQ(log.count("model_refusals_corrupt_set_aside"), 1u);
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("refused-models.json.corrupt-")) {
            ++setAside;
            EXPECT_EQ(bytesOf(entry.path()), damaged);
        }
    EXPECT_EQ(setAside, 1);
}

}  // namespace murmurelle
