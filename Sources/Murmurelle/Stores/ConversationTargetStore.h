#pragma once

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/TargetSelection.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// The target chosen for one conversation, keyed by application and normalised window title.
struct ConversationTarget {
    std::string key;
    TargetSelection selection = TargetSelection::automatic();

    bool operator==(const ConversationTarget&) const = default;
};

// The translation target per conversation, kept in "conversation-targets.json". Main thread only; the
// static functions may run anywhere.
class ConversationTargetStore {
public:
    using Entries = std::vector<ConversationTarget>;

    // Titles longer than this, in characters, are cut: chat titles past it are previews of messages.
    static constexpr std::size_t maxTitleCharacters = 80;

    ConversationTargetStore(std::filesystem::path fileURL, Clock& clock);

    const Entries& entries() const { return entries_.get(); }
    [[nodiscard]] Subscription observeEntries(Observable<Entries>::Observer observer) {
        return entries_.observe(std::move(observer));
    }
    const std::filesystem::path& fileURL() const { return file_.fileURL(); }

    // The bundle identifier ("?" when unknown), U+0001, then the normalised title with its white space
    // collapsed, cut to 80 characters. Text that is not valid UTF-8 (a title carrying a lone surrogate)
    // is repaired with U+FFFD first, so every key can be written to the file.
    static std::string key(std::optional<std::string_view> bundleID, std::optional<std::string_view> windowTitle);
    // Without the bullets and unread counters that chat applications put around a title.
    static std::string normalizedTitle(std::string_view title);
    static TargetSelection selection(std::string_view key, const Entries& entries);

    TargetSelection selection(std::optional<std::string_view> bundleID,
                              std::optional<std::string_view> windowTitle) const;
    void setSelection(TargetSelection selection, std::optional<std::string_view> bundleID,
                      std::optional<std::string_view> windowTitle);
    TargetSelection cycle(std::optional<std::string_view> bundleID, std::optional<std::string_view> windowTitle);
    void save();

private:
    GuardedJsonFile file_;
    Observable<Entries> entries_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
