/*
 * Remembers which target the user chose for each conversation, identified by a key built from the
 * application and a cleaned window title. Cleaning removes bullets and counters that come and go,
 * so one conversation keeps its key as its title changes. Lookups and edits build their key
 * through the same function, then compare it with the stored entries by canonical equivalence.
 * Each edit publishes a changed copy of the entries and then saves it.
 */
#include "Murmurelle/Stores/ConversationTargetStore.h"

#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {

namespace {

constexpr JsonFileEvents conversationTargetEvents{
    "conversation_target_load_corrupt_reset", "conversation_target_encode_failed", "conversation_target_write_failed",
    "conversation_target_corrupt_set_aside", "conversation_target_load_unreadable"};

// Anchored at the very start and end of the text (\A, \z), never at a line break inside it.
const Regex& leadingBullet() {
    static const Regex regex("\\A[\u2022\u25cf\u25b8\u00b7*]\\s*");
    return regex;
}
const Regex& leadingCount() {
    // Takes digits in round or square brackets, such as "(3) " or "[12] ". The two bracket kinds
    // are not paired, so "(3]" matches as well, while "(new)" stays.
    static const Regex regex("\\A[(\\[]\\d+[)\\]]\\s*");
    return regex;
}
const Regex& trailingCount() {
    static const Regex regex("\\s*[(\\[]\\d+[)\\]]\\z");
    return regex;
}

// Joins the words of the text with single spaces and drops blanks at both ends: "Alice \t Bob "
// becomes "Alice Bob". It works by grapheme, so a combining mark is never separated from its base
// letter.
std::string collapsedWhitespace(std::string_view text) {
    std::string out;
    std::string word;
    const auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out.push_back(' ');
        out += word;
        word.clear();
    };
    for (const auto grapheme : text::graphemes(text)) {
        if (text::isWhitespaceGrapheme(grapheme))
            flush();
        else
            word += grapheme;
    }
    // The last word has no whitespace after it to trigger the flush inside the loop.
    flush();
    return out;
}

ConversationTarget decodeEntry(const nlohmann::json& in) {
    return {storedjson::stringMember(in, "key"), storedjson::member(in, "selection").get<TargetSelection>()};
}

}  // namespace

ConversationTargetStore::ConversationTargetStore(std::filesystem::path fileURL, Clock& clock)
    : file_(std::move(fileURL), conversationTargetEvents, clock) {
    file_.load([this](const nlohmann::json& json) {
        storedjson::requireVersion(json);
        Entries entries;
        for (const auto& item : storedjson::arrayMember(json, "entries")) entries.push_back(decodeEntry(item));
        entries_.set(std::move(entries));
    });
}

std::string ConversationTargetStore::normalizedTitle(std::string_view title) {
    std::string current(text::trimmed(title));
    // Repeats until a pass changes nothing, since removing one marker can expose another. "(2) •
    // Alice" has no leading bullet at first, loses its count to become "• Alice", then loses the
    // bullet in the second pass; the third confirms "Alice". Passes only shorten the text, so the
    // loop ends. A title that is just "(3)" ends up empty.
    while (true) {
        std::string next = leadingBullet().replaceAllLiteral(current, "");
        next = leadingCount().replaceAllLiteral(next, "");
        next = trailingCount().replaceAllLiteral(next, "");
        next = std::string(text::trimmed(next));
        if (next == current) return current;
        current = std::move(next);
    }
}

std::string ConversationTargetStore::key(std::optional<std::string_view> bundleID,
                                         std::optional<std::string_view> windowTitle) {
    // Made valid UTF-8 before the regexes and grapheme splitting see it; the key is later written
    // as JSON, which nlohmann refuses to serialize from invalid UTF-8.
    const std::string title = text::validUtf8(windowTitle.value_or(""));
    const std::string collapsed = collapsedWhitespace(normalizedTitle(title));
    std::string key = bundleID ? text::validUtf8(*bundleID) : std::string("?");
    // A control character unlikely in either part separates them, so application "a" with title
    // "bc" and application "ab" with title "c" get different keys.
    key.push_back('\x01');
    // Cut after cleaning, so markers and repeated spaces do not use up the limit. Titles that
    // differ only beyond it share one key, and so one selection.
    key += text::graphemePrefix(collapsed, maxTitleCharacters);
    return key;
}

TargetSelection ConversationTargetStore::selection(std::string_view key, const Entries& entries) {
    // Canonical equality treats "é" as one code point and "e" with a combining accent as the same,
    // where a byte comparison would not. setSelection must search by the same test, or it could
    // append an entry hidden behind an earlier equal one.
    for (const auto& entry : entries)
        if (text::canonicallyEqual(entry.key, key)) return entry.selection;
    return TargetSelection::automatic();
}

TargetSelection ConversationTargetStore::selection(std::optional<std::string_view> bundleID,
                                                   std::optional<std::string_view> windowTitle) const {
    return selection(key(bundleID, windowTitle), entries_.get());
}

void ConversationTargetStore::setSelection(TargetSelection selection, std::optional<std::string_view> bundleID,
                                           std::optional<std::string_view> windowTitle) {
    MURMURELLE_CHECK_THREAD(thread_);
    const std::string wanted = key(bundleID, windowTitle);
    Entries entries = entries_.get();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return text::canonicallyEqual(entry.key, wanted); });
    // Updates in place to keep one entry per conversation. Choosing automatic is stored like any
    // other selection rather than removing the entry.
    if (found != entries.end())
        found->selection = selection;
    else
        entries.push_back({wanted, selection});
    entries_.set(std::move(entries));
    save();
}

TargetSelection ConversationTargetStore::cycle(std::optional<std::string_view> bundleID,
                                               std::optional<std::string_view> windowTitle) {
    MURMURELLE_CHECK_THREAD(thread_);
    // A conversation with no entry starts from automatic, so its first cycle stores whatever
    // follows that.
    const TargetSelection next = selection(bundleID, windowTitle).cycleNext();
    setSelection(next, bundleID, windowTitle);
    return next;
}

void ConversationTargetStore::save() {
    MURMURELLE_CHECK_THREAD(thread_);
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : entries_.get()) entries.push_back({{"key", entry.key}, {"selection", entry.selection}});
    file_.save(storedjson::withVersion({{"entries", std::move(entries)}}));
}

}  // namespace murmurelle
