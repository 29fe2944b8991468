#pragma once

#include "MurmurelleBase/Folders.h"
#include "MurmurellePlatform/Pasteboard.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// The clipboard as context for the model: never read while a password manager, the keychain tool, a
// bank or an application the user listed is in front; text that the history would take for a secret
// (a password, a card number, an IBAN, a token) and text without signal (numbers, amounts, digests,
// identifiers, wallet addresses) dropped; flattened to one line and capped. The pasteboard
// is read only when its change count moved since the last read.
//
// A copy made while a blocked application is in front is never read, not even after the user has
// switched away: a blocked read still takes the change count (it reveals nothing), and whatever the
// count shows at the next read elsewhere, if it moved since the last read, is taken as the blocked
// application's copy and never read (the copy may come after the blocked read, before the switch).
// So a copied password cannot reach the prompt and come back as ghost text.
//
// Calls are short and run one at a time under the reader's lock; any thread may call.
class ClipboardReader {
public:
    static constexpr std::size_t maxChars = 500;
    static const std::vector<std::string>& defaultBlocklist();

    // Entry syntax: "com.bank." blocks every identifier beginning with it, and "com.bank" itself;
    // "com.app" blocks "com.app" and every identifier beginning with "com.app.".
    ClipboardReader(Pasteboard& pasteboard, std::vector<std::string> blocklist);

    // The built-in entries with the user's, without duplicates, in no meaningful order. Read once at
    // start; edits to the user's file apply at the next start.
    static std::vector<std::string> mergedBlocklist(const Folders& folders);
    // `clipboard-blocklist.txt` in the application-support folder, in file order: one entry a line,
    // trimmed of spaces and tabs, empty lines and lines starting with "#" skipped. Never created.
    // Anything at its place that cannot be read as a file (a folder, a pipe, no permission) gives no
    // entries and one warning.
    static std::vector<std::string> loadUserBlocklist(const Folders& folders);

    std::optional<std::string> read(std::optional<std::string_view> frontmostBundleID);
    // A blocked application in front with no read meanwhile (the program stands down over it): what
    // the clipboard shows at the next read, if it moved, is taken as its copy, as after a blocked read.
    void noteFrontmost(std::string_view bundleID);
    bool isBlocked(std::string_view bundleID) const;
    static bool isLowSignalNoise(std::string_view text);

private:
    static std::string sanitize(std::string_view text);

    Pasteboard& pasteboard_;
    const std::vector<std::string> blocklist_;
    std::mutex mutex_;
    std::int64_t lastChangeCount_ = -1;
    std::optional<std::string> lastValue_;
    // A blocked application was in front since the last read elsewhere, and at this count.
    std::optional<std::int64_t> countSeenWhileBlocked_;
};

}  // namespace murmurelle
