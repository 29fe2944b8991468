#include "MurmurelleContext/ClipboardReader.h"

#include "MurmurelleBase/HorizontalSpace.h"
#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/SecretHeuristic.h"

#include <algorithm>
#include <array>
#include <set>

namespace murmurelle {
namespace {

// CR LF, then a lone LF, then a tab, each to one space; a lone CR stays.
std::string flattened(std::string_view text) {
    std::string flat;
    flat.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            flat += ' ';
            ++i;
        } else {
            flat += text[i] == '\n' || text[i] == '\t' ? ' ' : text[i];
        }
    }
    return flat;
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const std::vector<std::string>& ClipboardReader::defaultBlocklist() {
    static const std::vector<std::string> entries{
        "com.1password.",
        "com.agilebits.onepassword",
        "com.apple.keychainaccess",
        "com.lastpass.",
        "com.dashlane.",
        "com.bitwarden.",
        "com.boursorama.",
        "com.bnpparibas.",
        "com.lcl.",
        "com.sg.",
        "com.creditmutuel.",
        "com.revolut.",
        // The same kinds of programs on a Linux desktop, by desktop-entry id and, where X names them
        // otherwise, by the class of their windows.
        "1password",
        "1Password",
        "bitwarden",
        "Bitwarden",
        "org.keepassxc.KeePassXC",
        "keepassxc",
        "KeePassXC",
        "keepass2",
        "KeePass2",
        "org.gnome.seahorse.Application",
        "seahorse",
        "Seahorse",
        "org.gnome.World.Secrets",
        "org.kde.kwalletmanager5",
        "kwalletmanager5",
        "enpass",
        "Enpass",
        "proton-pass",
        "Proton Pass",
    };
    return entries;
}

ClipboardReader::ClipboardReader(Pasteboard& pasteboard, std::vector<std::string> blocklist)
    : pasteboard_(pasteboard), blocklist_(std::move(blocklist)) {}

std::vector<std::string> ClipboardReader::loadUserBlocklist(const Folders& folders) {
    const auto support = folders.applicationSupport();
    if (support.empty() || !support.is_absolute()) return {};
    const FileRead file = readRegularFile(support / "clipboard-blocklist.txt");
    if (file.status == JsonFileStatus::missing) return {};
    // The user counted on these entries to keep a clipboard private: worth a word when they are lost.
    if (file.status != JsonFileStatus::loaded) {
        Log::warn(LogModule::context, "clipboard_blocklist_unreadable");
        return {};
    }
    const std::string& content = file.bytes;
    if (!text::isValidUtf8(content)) return {};
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= content.size()) {
        const std::size_t end = std::min(content.find('\n', start), content.size());
        const auto entry = trimHorizontalSpace(std::string_view(content).substr(start, end - start));
        if (!entry.empty() && entry.front() != '#') entries.emplace_back(entry);
        start = end + 1;
    }
    return entries;
}

std::vector<std::string> ClipboardReader::mergedBlocklist(const Folders& folders) {
    std::set<std::string> merged(defaultBlocklist().begin(), defaultBlocklist().end());
    for (auto& entry : loadUserBlocklist(folders)) merged.insert(std::move(entry));
    return {merged.begin(), merged.end()};
}

bool ClipboardReader::isBlocked(std::string_view bundleID) const {
    return std::any_of(blocklist_.begin(), blocklist_.end(), [bundleID](const std::string& entry) {
        if (!entry.empty() && entry.back() == '.')
            return hasPrefix(bundleID, entry) || bundleID == std::string_view(entry).substr(0, entry.size() - 1);
        return bundleID == entry ||
               (hasPrefix(bundleID, entry) && bundleID.size() > entry.size() && bundleID[entry.size()] == '.');
    });
}

bool ClipboardReader::isLowSignalNoise(std::string_view text) {
    static const std::array<Regex, 6> noise{
        Regex(R"(^[+\-]?\d{1,3}([.,\s]\d{3})*([.,]\d+)?\s*[%‰$€£¥]?$)"),
        Regex(R"(^[+\-]?\d+([.,]\d+)?$)"),
        Regex(R"(^(0x)?[0-9a-fA-F]{16,}$)"),
        Regex(R"(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)"),
        Regex(R"(^(bc1|[13])[a-zA-HJ-NP-Z0-9]{25,62}$)"),
        Regex(R"(^0x[0-9a-fA-F]{40}$)"),
    };
    const auto trimmed = trimHorizontalSpace(text);
    if (trimmed.empty()) return true;
    return std::any_of(noise.begin(), noise.end(), [trimmed](const Regex& r) { return r.contains(trimmed); });
}

std::string ClipboardReader::sanitize(std::string_view text) {
    const std::string flat = flattened(text);
    std::string kept(trimHorizontalSpace(flat));
    if (text::graphemeCount(kept) > maxChars) kept = std::string(text::graphemePrefix(kept, maxChars)) + "…";
    return kept;
}

void ClipboardReader::noteFrontmost(std::string_view bundleID) {
    std::lock_guard lock(mutex_);
    if (isBlocked(bundleID)) countSeenWhileBlocked_ = pasteboard_.changeCount();
}

std::optional<std::string> ClipboardReader::read(std::optional<std::string_view> frontmostBundleID) {
    std::lock_guard lock(mutex_);
    const std::int64_t count = pasteboard_.changeCount();
    if (frontmostBundleID && isBlocked(*frontmostBundleID)) {
        countSeenWhileBlocked_ = count;
        return std::nullopt;
    }
    const bool afterBlocked = countSeenWhileBlocked_.has_value();
    countSeenWhileBlocked_.reset();
    if (count == lastChangeCount_) return lastValue_;
    lastChangeCount_ = count;
    lastValue_.reset();
    // Moved since the last read here, with a blocked application in front meanwhile: it may be its copy.
    if (afterBlocked) return std::nullopt;
    auto plain = pasteboard_.plainText();
    if (!plain || plain->empty()) return std::nullopt;
    // What the history would refuse to keep must not reach the prompt either: whole, before the cut,
    // so a long token is judged as copied.
    if (SecretHeuristic::looksLikeSecret(text::trimmed(*plain)) || SecretHeuristic::holdsOneTimeCode(*plain))
        return std::nullopt;
    auto cleaned = sanitize(*plain);
    if (isLowSignalNoise(cleaned)) return std::nullopt;
    lastValue_ = std::move(cleaned);
    return lastValue_;
}

}  // namespace murmurelle
