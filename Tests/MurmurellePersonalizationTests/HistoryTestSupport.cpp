/*
 * Provides what the history tests share: a folder per test, fixed keys, a fake spell checker,
 * files in the legacy sealed format and keyed database connections. InlineHistory wraps the store
 * and turns its callbacks into return values, which works because its executor runs the work
 * before each call returns.
 */
#include "HistoryTestSupport.h"

#include "MurmurelleBase/Folders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace murmurelle::testing {

namespace fs = std::filesystem;

// Must be called while a test is running, since gtest has no current test info otherwise. The
// folder is emptied first, so files left by an earlier run cannot affect this one.
fs::path makeTestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = Folders(Environment::process()).dataHome() / "tests" /
                            (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Matches words exactly, case included. The set is moved into the closure, which therefore owns
// it, and std::less<> allows a string_view to be looked up without building a string.
WordValidity fakeWords(std::set<std::string, std::less<>> words) {
    return [words = std::move(words)](std::string_view word) { return words.find(word) != words.end(); };
}

SymmetricKey keyFilledWith(unsigned char byte) {
    std::array<unsigned char, SymmetricKey::size> bytes;
    bytes.fill(byte);
    return *SymmetricKey::fromBytes(bytes);
}

// Lays out a 12-byte nonce, the ciphertext and a 16-byte tag. GCM does not pad, so 5 bytes of text
// give 33: the nonce at 0 to 11, the ciphertext at 12 to 16 and the tag from 17.
std::vector<unsigned char> sealLegacy(std::string_view plaintext, const SymmetricKey& key) {
    std::vector<unsigned char> sealed(12 + plaintext.size() + 16);
    RAND_bytes(sealed.data(), 12);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, finalWritten = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.bytes().data(), sealed.data());
    EVP_EncryptUpdate(context, sealed.data() + 12, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      static_cast<int>(plaintext.size()));
    EVP_EncryptFinal_ex(context, sealed.data() + 12 + written, &finalWritten);
    // The tag exists only once encryption has been finalised, so this has to follow
    // EVP_EncryptFinal_ex.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 12 + plaintext.size());
    EVP_CIPHER_CTX_free(context);
    return sealed;
}

// Seals all entries together as one JSON array, not one by one. The file is opened in binary mode
// so that no sealed byte is translated as a line ending.
void writeLegacyFile(const fs::path& path, const std::vector<TypingHistoryEntry>& entries, const SymmetricKey& key) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& e : entries) array.push_back(toJson(e));
    const auto sealed = sealLegacy(array.dump(), key);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
}

std::unique_ptr<SqliteConnection> openKeyed(const fs::path& path, const SymmetricKey& key) {
    int result = 0;
    auto connection = SqliteConnection::open(path, result);
    std::string hex;
    for (unsigned char byte : key.bytes()) {
        // Two hex digits and the terminator that snprintf writes.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    connection->key(hex);
    return connection;
}

// The quarter second shows whether a timestamp survives with its fraction.
TypingHistoryEntry entry(std::string accepted, std::string contextBefore, EntrySource source) {
    return {wallTimeFromSecondsSince1970(1'700'000'000.25),
            std::move(contextBefore),
            std::move(accepted),
            "org.example.Notes",
            std::nullopt,
            source};
}

std::vector<std::string> acceptedTexts(const std::vector<TypingHistoryEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& e : entries) texts.push_back(e.accepted);
    return texts;
}

InlineHistory::InlineHistory(fs::path file, SymmetricKey key, WordValidity words)
    : store_(std::move(file), std::move(key), std::move(words), executor_, Clock::system()) {}

// The callback writes to a local by reference, so it has to run before this returns. A result of
// -1 means it never ran, which 0 could not tell apart from an empty history.
int InlineHistory::count() {
    int result = -1;
    store_.count(executor_, [&](int n) { result = n; });
    return result;
}

// An empty result can mean either an empty history or a callback that did not run.
std::vector<TypingHistoryEntry> InlineHistory::all() {
    std::vector<TypingHistoryEntry> result;
    store_.allEntries(executor_, [&](std::vector<TypingHistoryEntry> entries) { result = std::move(entries); });
    return result;
}

std::vector<TypingHistoryEntry> InlineHistory::recent(int limit) {
    std::vector<TypingHistoryEntry> result;
    store_.recentEntries(limit, executor_,
                         [&](std::vector<TypingHistoryEntry> entries) { result = std::move(entries); });
    return result;
}

int InlineHistory::importPending() {
    int result = -1;
    store_.importPendingIfNeeded(executor_, [&](int n) { result = n; });
    return result;
}

int InlineHistory::prune() {
    int result = -1;
    store_.pruneLowQuality(executor_, [&](int n) { result = n; });
    return result;
}

}  // namespace murmurelle::testing
