/*
 * Registers and unregisters a login item as a desktop entry file, and reads its state back from
 * that file. Each test gets a folder of its own in the temporary directory, so the user's real
 * autostart folder is not touched.
 */
#include "MurmurellePlatform/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <fstream>
#include <sstream>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

class XdgAutostartTest : public ::testing::Test {
protected:
    XdgAutostartTest() {
        // The process id keeps parallel test programs apart, the counter the tests within one
        // program.
        static std::atomic<int> next{0};
        root = fs::temp_directory_path() /
               ("murmurelle-autostart-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
        fs::remove_all(root);
        // Only named here, not created: the first registration has to cope with a missing folder.
        folder = root / "autostart";
    }
    ~XdgAutostartTest() override {
        std::error_code ignored;
        // The error_code form is used because an exception leaving a destructor would end the
        // program.
        fs::remove_all(root, ignored);
    }
    // Gives an empty string when the file cannot be opened.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    fs::path folder;
};

TEST_F(XdgAutostartTest, RegisteringWritesOneEntryThatUnregisteringRemoves) {
    XdgAutostartLoginItem item(folder, "/opt/murmurelle/bin/murmurelle");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.unregisterItem());  // nothing to remove is no failure

    ASSERT_TRUE(item.registerItem());  // the folder is made when missing
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(item.entryPath(), folder / "murmurelle.desktop");
    const std::string text = read(item.entryPath());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/murmurelle/bin/murmurelle\"\n"), std::string::npos);
    EXPECT_TRUE(item.registerItem());  // again: replaced in place
    // One entry after two registrations: neither a second file nor a temporary one stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(fs::exists(item.entryPath()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

TEST_F(XdgAutostartTest, TheExecutablePathIsQuotedAsTheEntryFormatAsks) {
    EXPECT_NE(XdgAutostartLoginItem::entryText("/home/a b/$x\"y`z\\w")
                  .find("Exec=\"/home/a b/\\\\$x\\\\\"y\\\\`z\\\\\\\\w\"\n"),
              std::string::npos);
    // A line break would start keys of its own: nothing is written.
    XdgAutostartLoginItem item(folder, "/tmp/evil\nExec=rm");
    EXPECT_FALSE(item.registerItem());
    EXPECT_FALSE(fs::exists(item.entryPath()));
}

TEST_F(XdgAutostartTest, AnEntrySwitchedOffOrALinkInItsPlaceIsNotOurs) {
    XdgAutostartLoginItem item(folder, "/usr/bin/murmurelle");
    fs::create_directories(folder);
    // Hidden=true counts as not registered although the file exists, and registering replaces it
    // with an enabled entry.
    std::ofstream(item.entryPath()) << "[Desktop Entry]\nType=Application\nHidden=true\n";
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    ASSERT_TRUE(item.unregisterItem());

    // A link planted there is neither followed nor removed.
    const fs::path target = root / "elsewhere.txt";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, item.entryPath());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(item.registerItem());
    EXPECT_FALSE(item.unregisterItem());
    // Unchanged text shows that registering did not write through the link.
    EXPECT_EQ(read(target), "keep me");
    EXPECT_TRUE(fs::is_symlink(item.entryPath()));
}

}  // namespace
}  // namespace murmurelle
