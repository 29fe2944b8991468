#include "MurmurelleBase/Environment.h"
#include "MurmurelleContext/ClipboardReader.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace murmurelle {
namespace {

// The simulated desktop's pasteboard, counting how often its text was read.
class CountingPasteboard final : public Pasteboard {
public:
    explicit CountingPasteboard(Pasteboard& inner) : inner_(inner) {}
    std::int64_t changeCount() override { return inner_.changeCount(); }
    std::optional<std::string> plainText() override {
        ++textReads;
        return inner_.plainText();
    }
    int textReads = 0;

private:
    Pasteboard& inner_;
};

struct ClipboardDesktop {
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    CountingPasteboard clipboard{desktop.pasteboard()};

    void copy(std::optional<std::string> text) {
        if (text)
            desktop.copyToPasteboard(*text);
        else
            desktop.copyNonTextToPasteboard();
    }
    std::optional<std::string> frontmost() {
        const auto app = desktop.workspace().frontmostApplication();
        return app ? app->bundleIdentifier : std::nullopt;
    }
};

TEST(ClipboardReaderTest, BlocklistEntries) {
    ClipboardDesktop d;
    const ClipboardReader reader(d.clipboard, ClipboardReader::defaultBlocklist());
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
        {"org.keepassxc.KeePassXC", true},  // Linux desktop-entry ids, and a window class
        {"KeePassXC", true},
        {"bitwarden", true},
        {"com.bitwarden.desktop", true},
        {"org.gnome.seahorse.Application", true},
        {"org.gnome.TextEditor", false},
        {"1passwordx", false},
        {"", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(reader.isBlocked(c.bundleID), c.blocked) << c.bundleID;
    EXPECT_FALSE(ClipboardReader(d.clipboard, {}).isBlocked("com.1password.mac"));
}

TEST(ClipboardReaderTest, ReadsOnlyWhenTheChangeCountMoves) {
    ClipboardDesktop d;
    ClipboardReader reader(d.clipboard, ClipboardReader::defaultBlocklist());
    d.copy("Réunion à 14h");
    EXPECT_EQ(reader.read(std::nullopt), "Réunion à 14h");  // no frontmost application: read as usual
    EXPECT_EQ(reader.read("org.example.Mail"), "Réunion à 14h");
    EXPECT_EQ(d.clipboard.textReads, 1);

    // A blocked application in front: nothing, and back elsewhere the earlier text, unread again.
    EXPECT_EQ(reader.read("com.1password.mac"), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), "Réunion à 14h");
    EXPECT_EQ(d.clipboard.textReads, 1);

    // Empty and noisy clipboards stay absent until something new is copied.
    d.copy("");
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    d.copy(std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    d.copy("12 345,67 €");
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    EXPECT_EQ(d.clipboard.textReads, 4);
    d.copy("a\r\nb\tc");
    EXPECT_EQ(reader.read("org.example.Mail"), "a b c");
}

// A password copied in a password manager must not be read once the user switches applications,
// whether the reader looked while the manager was in front before or after the copy.
TEST(ClipboardReaderTest, ACopyMadeInABlockedApplicationIsNeverRead) {
    ClipboardDesktop d;
    ClipboardReader reader(d.clipboard, ClipboardReader::defaultBlocklist());
    const auto mail = d.desktop.launch("org.example.Mail", "Courrier");
    const auto vault = d.desktop.launch("com.bitwarden.desktop", "Coffre");
    d.desktop.openWindow(mail, "Boîte de réception");
    d.desktop.openWindow(vault, "Coffre");
    d.desktop.focusApp(mail);
    d.copy("Bonjour Claire");
    EXPECT_EQ(reader.read(d.frontmost()), "Bonjour Claire");

    // Looked at after the copy.
    d.desktop.focusApp(vault);
    d.copy("Tr0ub4dor&3-correct-horse");
    EXPECT_EQ(reader.read(d.frontmost()), std::nullopt);
    d.desktop.focusApp(mail);
    EXPECT_EQ(reader.read(d.frontmost()), std::nullopt);
    EXPECT_EQ(reader.read("org.example.Chat"), std::nullopt);

    // Looked at before the copy: the switch to the manager refreshed the context, the copy came later.
    d.desktop.focusApp(vault);
    EXPECT_EQ(reader.read(d.frontmost()), std::nullopt);
    d.copy("hunter2-second-secret");
    d.desktop.focusApp(mail);
    EXPECT_EQ(reader.read(d.frontmost()), std::nullopt);
    EXPECT_EQ(reader.read(d.frontmost()), std::nullopt);
    EXPECT_EQ(d.clipboard.textReads, 1);

    // The next copy, made elsewhere, is read again.
    d.copy("À demain");
    EXPECT_EQ(reader.read(d.frontmost()), "À demain");
}

struct CopiedText {
    const char* label;
    std::string copied;
    bool read;  // whether the text reaches the context
};

// Each text copied in a mail program in front, then read as the context would read it.
void expectReads(const std::vector<CopiedText>& cases) {
    ClipboardDesktop d;
    ClipboardReader reader(d.clipboard, ClipboardReader::defaultBlocklist());
    const auto mail = d.desktop.launch("org.example.Mail", "Courrier");
    d.desktop.openWindow(mail, "Boîte de réception");
    d.desktop.focusApp(mail);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        d.copy(c.copied);
        EXPECT_EQ(reader.read(d.frontmost()).has_value(), c.read);
    }
}

TEST(ClipboardReaderTest, CopiedSecretsNeverReachTheContext) {
    expectReads({
        {"a password shown in the clear", "Soleil2024!", false},
        {"the same with a line feed", "  Soleil2024!\n", false},
        {"a card number in groups", "4111 1111 1111 1111", false},
        {"a card number with hyphens", "5555-5555-5555-4444", false},
        {"a card number in a sentence", "ma carte : 4111111111111111, merci", false},
        {"an IBAN in groups", "FR76 3000 6000 0112 3456 7890 189", false},
        {"an IBAN in one run", "DE89370400440532013000", false},
        {"an access token", "ghp_16C7e42F292c6912E7710c838347Ae178B4a", false},
        {"a JWT", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
         false},
        {"a long JWT, judged before the cut", "eyJhbGciOiJIUzI1NiJ9." + std::string(700, 'x') + ".sig_nature", false},
        {"a one-time code", "483 920", false},
        {"a one-time code with its prefix", "G-483920", false},
        {"a one-time code in a sentence", "Votre code : 482913", false},
        {"a verification code in a sentence", "Votre code de vérification est 739154.", false},
        {"a code before its name", "739154 est votre code de connexion", false},
        {"a code in groups", "Your verification code is 482 913", false},
        {"an OTP", "OTP: 12345678. Ne le partagez pas.", false},
        {"a PIN", "Le PIN de la carte SIM est 4821", false},
        // What ordinary copies look like stays.
        {"a sentence with a time", "Rendez-vous jeudi à 14h30, salle Verte.", true},
        {"a word with a hyphen", "rendez-vous", true},
        {"a card number one digit off", "4111 1111 1111 1112", true},
        {"an IBAN one digit off", "FR76 3000 6000 0112 3456 7890 188", true},
        {"a phone number", "06 12 34 56 78", true},
        {"a postcode", "Mon code postal est 75011.", true},
        {"digits far from any code", "La réunion du comité aura lieu en salle 2045, au deuxième étage.", true},
    });
}

// Secrets as mail, banks and services print them, and the prose that looks like them a little: the
// digits of post codes, phone numbers, orders and years stay in the context.
TEST(ClipboardReaderTest, CopiedSecretShapes) {
    const std::string nbsp = "\u00A0", narrow = "\u202F";
    expectReads({
        {"a code on the line after its label", "Votre code de vérification :\n482913\nIl expire dans 10 minutes.",
         false},
        {"a code after CR LF", "Your verification code:\r\n  482913", false},
        {"a code grouped by a no-break space", "Votre code : 482" + nbsp + "913", false},
        {"a code grouped by a narrow no-break space", "Votre code : 482" + narrow + "913", false},
        {"a label far before the code, in one sentence",
         "Votre code de vérification pour vous connecter à votre espace client en ligne est 482913.", false},
        {"a temporary password", "Votre mot de passe temporaire : 48291357", false},
        {"a password inside a sentence", "Pour le wifi, le mot de passe est Soleil2024! et il change lundi.", false},
        {"a password after a colon, alone on its line", "Identifiant : camille\nMot de passe : tournesol\n", false},
        {"a password right after its name", "mon mot de passe Soleil2024! est faux", false},
        {"an English password", "Your new password is Kq8#rT2m, change it soon.", false},
        {"a GitHub token in a sentence", "Le jeton ghp_16C7e42F292c6912E7710c838347Ae178B4a marche.", false},
        {"a Slack token in a sentence", "Bot token xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx ok", false},
        {"a bearer header",
         "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9P",
         false},
        {"a JWT in a sentence", "essaie avec eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl stp", false},
        {"an AWS secret", "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", false},
        {"an API key setting", "API_KEY=sk_live_51H8aBcDeFgHiJkLmN", false},
        {"an IBAN in lower case", "virement sur fr76 3000 6000 0112 3456 7890 189 demain", false},
        {"an IBAN grouped by no-break spaces",
         "FR76" + nbsp + "3000" + nbsp + "6000" + nbsp + "0112" + nbsp + "3456" + nbsp + "7890" + nbsp + "189", false},
        {"a card grouped by no-break spaces", "Carte : 4111" + nbsp + "1111" + nbsp + "1111" + nbsp + "1111", false},
        {"a card grouped by narrow no-break spaces", "4111" + narrow + "1111" + narrow + "1111" + narrow + "1111",
         false},
        {"a social-security number", "Mon numéro de sécu : 1 85 05 78 006 084 91", false},
        {"a social-security number in one run", "NIR 185057800608491 à joindre", false},
        {"a Corsican social-security number", "2 90 03 2A 004 012 34", false},
        // Prose with numbers stays.
        {"a civil code and its year", "Le code civil de 1804 reste la référence.", true},
        {"a year before the code", "En 2024, le code de la route a changé.", true},
        {"a post code in an address", "12 rue des Lilas, 75011 Paris", true},
        {"a post code named", "Le code postal est 69003, au fond de la cour.", true},
        {"a phone number", "Appelez-moi au 06 12 34 56 78 après 18 h.", true},
        {"a phone number with no-break spaces",
         "Le standard : 01" + nbsp + "23" + nbsp + "45" + nbsp + "67" + nbsp + "89", true},
        {"an international phone number", "Mon numéro : +33 6 12 34 56 78", true},
        {"a security desk's phone number", "Le service sécurité répond au 01 23 45 67 89.", true},
        {"an order number", "Votre commande n° 4829135 a été expédiée.", true},
        {"an order number with its label", "Numéro de commande : 48291357", true},
        {"years in a sentence", "Entre 1998 et 2004, la société a doublé.", true},
        {"a social-security number with a wrong key", "1 85 05 78 006 084 37", true},
        {"a password named but not given", "Le mot de passe est trop court, il en faut un plus long.", true},
        {"a password link", "Mot de passe oublié ? Cliquez sur le lien ci-dessous.", true},
        {"a token named in prose", "Le token expire demain, redemande-le.", true},
    });
}

// The program stands down over a password manager without reading the clipboard: told that it was in
// front, the reader takes the next change it sees for the manager's copy.
TEST(ClipboardReaderTest, ABlockedApplicationNotedInFrontKeepsItsCopyUnread) {
    ClipboardDesktop d;
    ClipboardReader reader(d.clipboard, ClipboardReader::defaultBlocklist());
    d.copy("Bonjour Claire");
    EXPECT_EQ(reader.read("org.example.Mail"), "Bonjour Claire");

    reader.noteFrontmost("org.keepassxc.KeePassXC");
    d.copy("correct horse battery staple");
    EXPECT_EQ(reader.read("org.example.Mail"), std::nullopt);
    EXPECT_EQ(d.clipboard.textReads, 1);

    // An application that is not blocked changes nothing.
    reader.noteFrontmost("org.example.Chat");
    d.copy("À demain");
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
    ClipboardDesktop d;
    ClipboardReader reader(d.clipboard, {});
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
        d.copy(c.copied);
        EXPECT_EQ(reader.read(std::nullopt), c.read);
    }
    std::string long600;  // words: one unbroken run that long would read as a secret
    for (int i = 0; i < 600; ++i) long600 += i % 4 == 3 ? " " : i % 2 ? "é" : "a";
    d.copy(long600);
    const auto cut = reader.read(std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(text::graphemePrefix(long600, 500)) + "…");
    EXPECT_EQ(text::graphemeCount(*cut), 501u);
}

TEST(ClipboardReaderTest, UserBlocklistFile) {
    const Folders folders(Environment::process());
    EXPECT_TRUE(ClipboardReader::loadUserBlocklist(folders).empty());  // no file: no entries, none created
    EXPECT_FALSE(std::filesystem::exists(folders.applicationSupport() / "clipboard-blocklist.txt"));

    std::filesystem::create_directories(folders.applicationSupport());
    std::ofstream(folders.applicationSupport() / "clipboard-blocklist.txt")
        << "# banks\n\n  com.example.bank.  \n\tcom.1password. # not a comment\ncom.lcl.";
    EXPECT_EQ(ClipboardReader::loadUserBlocklist(folders),
              (std::vector<std::string>{"com.example.bank.", "com.1password. # not a comment", "com.lcl."}));
    const auto merged = ClipboardReader::mergedBlocklist(folders);
    EXPECT_EQ(merged.size(), ClipboardReader::defaultBlocklist().size() + 2);  // com.lcl. only once
    ClipboardDesktop d;
    EXPECT_TRUE(ClipboardReader(d.clipboard, merged).isBlocked("com.example.bank.mobile"));

    std::ofstream(folders.applicationSupport() / "clipboard-blocklist.txt") << "com.good.\n\xff\xfe bad\n";
    EXPECT_TRUE(ClipboardReader::loadUserBlocklist(folders).empty());
}

TEST(ClipboardReaderTest, AUserBlocklistThatIsNoFileGivesTheBuiltInListAndOneWarning) {
    const Folders folders(Environment::process());
    const auto file = folders.applicationSupport() / "clipboard-blocklist.txt";
    const struct {
        const char* name;
        std::function<void()> make;
    } damages[] = {
        {"folder", [&] { std::filesystem::create_directories(file / "inside"); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(file);
        std::filesystem::create_directories(folders.applicationSupport());
        damage.make();
        LogCapture log;
        EXPECT_TRUE(ClipboardReader::loadUserBlocklist(folders).empty());
        EXPECT_EQ(ClipboardReader::mergedBlocklist(folders).size(), ClipboardReader::defaultBlocklist().size());
        EXPECT_EQ(log.count("clipboard_blocklist_unreadable"), 2u);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file))) << "left as it was";
    }
    std::filesystem::remove_all(file);
}

}  // namespace
}  // namespace murmurelle
