#include "MurmurelleContext/ClipboardReader.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

// A pasteboard that counts how often its text was read.
class FakeClipboard final : public ClipboardSource {
public:
    std::int64_t changeCount() const override { return count; }
    std::optional<std::string> plainText() const override {
        ++textReads;
        return text;
    }
    void copy(std::optional<std::string> newText) {
        text = std::move(newText);
        ++count;
    }

    std::int64_t count = 7;
    std::optional<std::string> text;
    mutable int textReads = 0;
};

TEST(ClipboardReaderTest, BlocklistEntries) {
    const FakeClipboard clipboard;
    const ClipboardReader reader(clipboard, ClipboardReader::defaultBlocklist());
    const struct {
        const char* bundleID;
        bool blocked;
    } kCases[] = {
        {"com.1password.mac", true},
        {"com.1password", true},
        {"com.1passwordx", false},
        {"com.agilebits.onepassword", true},
        {"com.agilebits.onepassword.mini", true},
        {"com.agilebits.onepassword7", false},
        {"com.sg.app", true},
        {"com.sgx.app", false},
        {"com.apple.keychainaccess", true},
        {"com.apple.mail", false},
        {"", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(reader.isBlocked(c.bundleID), c.blocked) << c.bundleID;
    EXPECT_FALSE(ClipboardReader(clipboard, {}).isBlocked("com.1password.mac"));
}

TEST(ClipboardReaderTest, ReadsOnlyWhenTheChangeCountMoves) {
    FakeClipboard clipboard;
    ClipboardReader reader(clipboard, ClipboardReader::defaultBlocklist());
    clipboard.copy("Réunion à 14h");
    EXPECT_EQ(reader.read(std::nullopt), "Réunion à 14h");  // no frontmost application: read as usual
    EXPECT_EQ(reader.read("org.example.Mail"), "Réunion à 14h");
    EXPECT_EQ(clipboard.textReads, 1);

    // A blocked application in front: nothing, and back elsewhere the earlier text, unread again.
    EXPECT_EQ(reader.read("com.1password.mac"), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), "Réunion à 14h");
    EXPECT_EQ(clipboard.textReads, 1);

    // Empty and noisy clipboards stay absent until something new is copied.
    clipboard.copy("");
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    clipboard.copy(std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    clipboard.copy("12 345,67 €");
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    EXPECT_EQ(clipboard.textReads, 4);
    clipboard.copy("a\r\nb\tc");
    EXPECT_EQ(reader.read("org.example.Mail"), "a b c");
}

// A password copied in a password manager must not be read once the user switches applications.
TEST(ClipboardReaderTest, ACopyMadeInABlockedApplicationIsNeverRead) {
    FakeClipboard clipboard;
    ClipboardReader reader(clipboard, ClipboardReader::defaultBlocklist());
    clipboard.copy("Bonjour Claire");
    EXPECT_EQ(reader.read("org.example.Mail"), "Bonjour Claire");

    EXPECT_EQ(reader.read("com.bitwarden.desktop"), std::nullopt);
    clipboard.copy("Tr0ub4dor&3-correct-horse");
    EXPECT_EQ(reader.read("com.bitwarden.desktop"), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Chat"), std::nullopt);
    EXPECT_EQ(clipboard.textReads, 1);

    // The next copy, made elsewhere, is read again.
    clipboard.copy("À demain");
    EXPECT_EQ(reader.read("org.example.Mail"), "À demain");
}

TEST(ClipboardReaderTest, NoiseShapes) {
    const struct {
        const char* text;
        bool noise;
    } kCases[] = {
        {"12 345,67 €", true},
        {"12\u00A0345,67\u00A0€", true},
        {"1,234.5", true},
        {"-3.5", true},
        {"42", true},
        {"15 %", true},
        {"  42  ", true},
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", true},
        {"0x52908400098527886E0F7030069857D2E4169EE7", true},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", true},
        {" \t ", true},
        {"", true},
        {"Réunion à 14h", false},
        {"deadbeef", false},
        {"42 rue de la Paix", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(ClipboardReader::isLowSignalNoise(c.text), c.noise) << c.text;
}

TEST(ClipboardReaderTest, FlattensTrimsAndCaps) {
    FakeClipboard clipboard;
    ClipboardReader reader(clipboard, {});
    const struct {
        std::string copied;
        std::string read;
    } kCases[] = {
        {"a\r\nb\tc", "a b c"},
        {"  un  deux\n", "un  deux"},
        {"a\rb", "a\rb"},
        {"\u00A0texte\u202F", "texte"},
    };
    for (const auto& c : kCases) {
        clipboard.copy(c.copied);
        EXPECT_EQ(reader.read(std::nullopt), c.read);
    }
    std::string long600;
    for (int i = 0; i < 600; ++i) long600 += i % 2 ? "é" : "a";
    clipboard.copy(long600);
    const auto cut = reader.read(std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(text::graphemePrefix(long600, 500)) + "…");
    EXPECT_EQ(text::graphemeCount(*cut), 501u);
}

TEST(ClipboardReaderTest, UserBlocklistFile) {
    const Folders folders;
    EXPECT_TRUE(ClipboardReader::loadUserBlocklist(folders).empty());  // no file: no entries, none created
    EXPECT_FALSE(std::filesystem::exists(folders.applicationSupport() / "clipboard-blocklist.txt"));

    std::filesystem::create_directories(folders.applicationSupport());
    std::ofstream(folders.applicationSupport() / "clipboard-blocklist.txt")
        << "# banks\n\n  com.example.bank.  \n\tcom.1password. # not a comment\ncom.lcl.";
    EXPECT_EQ(ClipboardReader::loadUserBlocklist(folders),
              (std::vector<std::string>{"com.example.bank.", "com.1password. # not a comment", "com.lcl."}));
    const auto merged = ClipboardReader::mergedBlocklist(folders);
    EXPECT_EQ(merged.size(), ClipboardReader::defaultBlocklist().size() + 2);  // com.lcl. only once
    FakeClipboard clipboard;
    EXPECT_TRUE(ClipboardReader(clipboard, merged).isBlocked("com.example.bank.mobile"));

    std::ofstream(folders.applicationSupport() / "clipboard-blocklist.txt") << "com.good.\n\xff\xfe bad\n";
    EXPECT_TRUE(ClipboardReader::loadUserBlocklist(folders).empty());
}

}  // namespace
}  // namespace murmurelle
