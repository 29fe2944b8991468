/*
 * Checks the catalogue of local models and how a row is turned into a file path. The lookup is
 * tested twice: as a pure function with a made-up set of existing paths, then against real files
 * in a temporary folder with a fake environment. In both, an override that is set decides alone,
 * and otherwise the app's own models folder comes before the sibling one. A path counts only if it
 * leads to a file with content.
 */
#include "Murmurelle/Runtime/GGUFModelOption.h"

#include "MurmurelleBase/Folders.h"

#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unordered_set>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

TEST(GGUFModelOptionTest, CatalogueRowsAndDownloadRecords) {
    const auto rows = GGUFModelOption::catalogue();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(GGUFModelOption::defaultID(), "gemma-3-1b-q5");
    EXPECT_EQ(rows[0].displayName, "Gemma 3 1B \u00b7 Q5_K_M");
    EXPECT_EQ(rows[0].quant, "Q5_K_M");
    EXPECT_EQ(rows[1].id, "gemma-3-4b-q4");
    EXPECT_EQ(rows[1].hint, "Qualit\u00e9 \u2014 plus lent, ~2.5 Go RAM");

    const auto first = rows[0].downloadable();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "ghost-gemma-3-1b-q5");
    EXPECT_EQ(first->filename, "gemma-3-1b.i1-Q5_K_M.gguf");
    EXPECT_EQ(first->approxSizeMB, 811);
    // The remote name carries the pre-trained marker; the file is stored under the local name.
    EXPECT_TRUE(first->url.starts_with("https://"));
    EXPECT_TRUE(first->url.ends_with("/gemma-3-1b-pt-i1-GGUF/resolve/main/gemma-3-1b-pt.i1-Q5_K_M.gguf"));
    EXPECT_TRUE(rows[1].downloadable()->url.ends_with("/resolve/main/gemma-3-4b-pt.i1-Q4_K_M.gguf"));

    GGUFModelOption withoutAddress = rows[0];
    // Without an address a row can still be used for a local file but gives no download record.
    // The address also takes part in equality.
    withoutAddress.downloadURL.reset();
    EXPECT_FALSE(withoutAddress.downloadable());
    EXPECT_NE(withoutAddress, rows[0]);
    const std::unordered_set<GGUFModelOption> set(rows.begin(), rows.end());
    EXPECT_EQ(set.size(), 2u);
}

TEST(GGUFModelOptionTest, UnknownIdentifiersGiveTheFirstRow) {
    EXPECT_EQ(GGUFModelOption::option("gemma-3-4b-q4").id, "gemma-3-4b-q4");
    // Matching is exact, so a known identifier in capitals falls back to the first row as well.
    for (const std::string_view id : {"", "nope", "GEMMA-3-4B-Q4"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GGUFModelOption::option(id).id, "gemma-3-1b-q5");
    }
}

TEST(GGUFModelOptionTest, PureLookupOrder) {
    const std::string own = "/own";
    const std::string sibling = "/sib";
    // Builds the existence check from a set of paths, so the order can be tested without a disk.
    // The inner lambda copies the set because it outlives the parameter.
    const auto existing = [](std::set<std::string> paths) {
        return [paths](const std::string& path) { return paths.contains(path); };
    };
    const struct {
        const char* name;
        std::optional<std::string> override;
        std::set<std::string> files;
        std::optional<std::string> expected;
    } kCases[] = {
        {"override wins over the folders", "/else/x.gguf", {"/else/x.gguf", "/own/m.gguf"}, "/else/x.gguf"},
        {"missing override is no model", "/nowhere/x.gguf", {"/own/m.gguf"}, std::nullopt},
        {"override with tilde", "~/models/x.gguf", {"/home/u/models/x.gguf"}, "/home/u/models/x.gguf"},
        {"empty override is ignored", "", {"/sib/m.gguf"}, "/sib/m.gguf"},
        {"own folder before sibling", std::nullopt, {"/own/m.gguf", "/sib/m.gguf"}, "/own/m.gguf"},
        {"sibling only", std::nullopt, {"/sib/m.gguf"}, "/sib/m.gguf"},
        {"nowhere", std::nullopt, {"/own/other.gguf"}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The last argument is the home folder that replaces the tilde: "~/models/x.gguf" becomes
        // "/home/u/models/x.gguf" before the existence check.
        EXPECT_EQ(GGUFModelOption::resolvePath("m.gguf", c.override, own, sibling, existing(c.files), "/home/u"),
                  c.expected);
    }
    // Without an own folder, "/own/m.gguf" is not considered even though it exists, and the
    // sibling folder has no such file.
    EXPECT_EQ(GGUFModelOption::resolvePath("m.gguf", std::nullopt, std::nullopt, sibling, existing({"/own/m.gguf"}),
                                           "/home/u"),
              std::nullopt);
}

class GGUFModelOptionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needs HOME to be set in the test process. The folder is created under it, and the fake
        // environment then takes that folder as its own HOME.
        root_ = fs::path(*Environment::process().get("HOME")) / "gguf-option";
        // Removes what an interrupted run may have left, since a stale model file would make the
        // first lookups succeed.
        fs::remove_all(root_);
        environment_.set("HOME", root_.string());
        environment_.set("XDG_DATA_HOME", (root_ / "data").string());
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes a few bytes on purpose: an empty file would count as missing.
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "gguf";
    }

    fs::path root_;
    FakeEnvironment environment_;
};

TEST_F(GGUFModelOptionFilesTest, ResolvesThroughTheFoldersOfTheEnvironment) {
    const GGUFModelOption& small = GGUFModelOption::option("gemma-3-1b-q5");
    const GGUFModelOption& large = GGUFModelOption::option("gemma-3-4b-q4");
    EXPECT_FALSE(small.isResolvable(environment_));

    // Only the sibling folder has the file at first, so it is the one found until the own folder
    // gets a copy below.
    const fs::path sibling = root_ / "data" / "app.quorvane.Quorvane" / "Models" / small.fileName;
    touch(sibling);
    EXPECT_EQ(small.resolvePath(environment_), sibling.string());
    EXPECT_EQ(GGUFModelOption::siblingModelsFolder(environment_), sibling.parent_path().string());

    const fs::path own = Folders(environment_).modelsFolder() / small.fileName;
    touch(own);
    EXPECT_EQ(small.resolvePath(environment_), own.string());
    EXPECT_FALSE(large.isResolvable(environment_));

    // The override applies to whichever row is asked, so a path that does not exist makes even the
    // small model unresolvable, though both folders hold it.
    environment_.set("MURMURELLE_GGUF", "~/absent.gguf");
    LogCapture log;
    EXPECT_FALSE(large.isResolvable(environment_));
    EXPECT_FALSE(small.isResolvable(environment_)) << "a wrong override hides the folders too";
    EXPECT_GE(log.count("model_override_missing"), 1u);
    fs::create_directories(root_ / "folder.gguf");
    environment_.set("MURMURELLE_GGUF", "~/folder.gguf");
    EXPECT_FALSE(large.isResolvable(environment_)) << "a folder is no model file";
    touch(root_ / "present.gguf");
    // The large model resolves to this file although its own file name is different: an override
    // is not compared with the row.
    environment_.set("MURMURELLE_GGUF", "~/present.gguf");
    EXPECT_EQ(large.resolvePath(environment_), (root_ / "present.gguf").string());
    // An empty value counts as no override, so the lookup goes back to the folders, where the
    // large model was not put.
    environment_.set("MURMURELLE_GGUF", "");
    EXPECT_FALSE(large.isResolvable(environment_));
}

TEST_F(GGUFModelOptionFilesTest, AnEmptyFileInTheModelsFolderCountsAsMissing) {
    const GGUFModelOption& small = GGUFModelOption::option("gemma-3-1b-q5");
    const fs::path own = Folders(environment_).modelsFolder() / small.fileName;
    fs::create_directories(own.parent_path());
    // Opening and closing the stream at once leaves a file of zero bytes.
    std::ofstream{own};
    EXPECT_FALSE(small.isResolvable(environment_));
    EXPECT_TRUE(fs::exists(own));  // looked at, never removed

    touch(own);
    EXPECT_EQ(small.resolvePath(environment_), own.string());
}

}  // namespace
}  // namespace murmurelle
