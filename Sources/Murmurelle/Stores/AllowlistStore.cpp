/*
 * Keeps the user's per-application rules in memory and on disk, and decides which mode applies to
 * a window. Each edit copies the list, changes the copy, publishes it through the observable and
 * then writes the file. Deciding a mode walks the rules in order and asks a process-wide cache of
 * compiled patterns about the title. That cache has its own mutex, while edits are checked against
 * the store's thread.
 */
#include "Murmurelle/Stores/AllowlistStore.h"

#include "Murmurelle/Stores/IdentifiedRules.h"
#include "Murmurelle/Stores/StorableBundleID.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace murmurelle {

namespace {

constexpr JsonFileEvents allowlistEvents{"allowlist_load_corrupt_reset", "allowlist_encode_failed",
                                         "allowlist_write_failed", "allowlist_corrupt_set_aside",
                                         "allowlist_load_unreadable"};

// A user's title pattern, compiled once. Base's Regex reports a search that ran out of time as no
// match; this one tells the two apart, so that a runaway pattern is reported once and never decides.
class TitlePattern {
public:
    explicit TitlePattern(std::string_view pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        // ICU compiles from UTF-16, so the UTF-8 pattern is converted here, once per compilation;
        // titles are searched as UTF-8 without such a copy.
        const auto source =
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
        compiled_.reset(icu::RegexPattern::compile(source, UREGEX_CASE_INSENSITIVE, parseError, status));
        if (U_FAILURE(status)) compiled_.reset();
    }

    bool compiles() const { return compiled_ != nullptr; }

    enum class Outcome { found, notFound, timedOut };

    // Builds a new matcher for each call and leaves the compiled pattern unchanged. A pattern that
    // did not compile, or any ICU error other than a timeout, counts as notFound.
    Outcome search(std::string_view title) const {
        if (!compiled_) return Outcome::notFound;
        UErrorCode status = U_ZERO_ERROR;
        // The UText reads the title's bytes in place, so the view must stay valid until
        // utext_close.
        UText* text = utext_openUTF8(nullptr, title.data(), static_cast<int64_t>(title.size()), &status);
        std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(status));
        Outcome outcome = Outcome::notFound;
        if (U_SUCCESS(status)) {
            matcher->reset(text);
            // Set before find, because a pattern with nested repetition can backtrack for a time
            // that grows exponentially with the title. ICU's limit is approximate, not an exact
            // clock.
            matcher->setTimeLimit(AllowlistRule::matchTimeLimitMilliseconds, status);
            const bool found = matcher->find(status);
            if (status == U_REGEX_TIME_OUT)
                outcome = Outcome::timedOut;
            else if (U_SUCCESS(status) && found)
                outcome = Outcome::found;
        }
        // The matcher still refers to the text, so it is destroyed before the text is closed.
        matcher.reset();
        utext_close(text);
        return outcome;
    }

    // Set by TitlePatterns after the first timeout has been logged, to keep a slow pattern from
    // filling the log on later passes.
    bool warned = false;

private:
    std::unique_ptr<icu::RegexPattern> compiled_;
};

// Titles are matched on every pass of the main loop, so each pattern is compiled once, not per pass.
class TitlePatterns {
public:
    static TitlePatterns& shared() {
        static TitlePatterns patterns;
        return patterns;
    }

    bool found(std::string_view pattern, std::string_view title) {
        // Held through the search as well as the lookup: the entry reference must not be
        // invalidated by another thread clearing the map, and `warned` is written under the same
        // lock.
        std::lock_guard lock(mutex_);
        auto entry = entries_.find(pattern);
        if (entry == entries_.end()) {
            // Patterns the user tried and dropped pile up over a long run; start afresh past a bound.
            if (entries_.size() >= maxEntries) entries_.clear();
            // Patterns that do not compile are cached too, so a bad one costs a single compilation
            // rather than one per call.
            entry = entries_.try_emplace(std::string(pattern), pattern).first;
        }
        const auto outcome = entry->second.search(title);
        if (outcome == TitlePattern::Outcome::timedOut && !entry->second.warned) {
            entry->second.warned = true;
            Log::warn(LogModule::ui, "allowlist_regex_timeout");
        }
        return outcome == TitlePattern::Outcome::found;
    }

private:
    // The 257th distinct pattern empties the cache before it is added. Clearing also forgets the
    // `warned` flags, so a slow pattern may be logged again.
    static constexpr std::size_t maxEntries = 256;
    std::mutex mutex_;
    std::map<std::string, TitlePattern, std::less<>> entries_;
};

}  // namespace

AllowlistStore::AllowlistStore(std::filesystem::path fileURL, Clock& clock)
    : file_(std::move(fileURL), allowlistEvents, clock) {
    file_.load([this](const nlohmann::json& json) {
        storedjson::requireVersion(json);
        Rules rules;
        for (const auto& item : storedjson::arrayMember(json, "rules")) rules.push_back(item.get<AllowlistRule>());
        // Published once after the whole array is read, so observers see one complete list and
        // never a partial one.
        rules_.set(std::move(rules));
    });
}

void AllowlistStore::upsert(const AllowlistRule& rule) {
    MURMURELLE_CHECK_THREAD(thread_);
    Rules rules = rules_.get();
    AllowlistRule stored = rule;
    // Stored in the same form that `mode` gives the id it looks up; without this the plain string
    // comparison there could miss the rule.
    stored.bundleID = storableBundleID(rule.bundleID);
    upsertById(rules, stored);
    rules_.set(std::move(rules));
    save();
}

void AllowlistStore::remove(const Uuid& id) {
    MURMURELLE_CHECK_THREAD(thread_);
    Rules rules = rules_.get();
    removeById(rules, id);
    rules_.set(std::move(rules));
    save();
}

void AllowlistStore::save() {
    MURMURELLE_CHECK_THREAD(thread_);
    file_.save(storedjson::withVersion({{"rules", rules_.get()}}));
}

bool AllowlistStore::isUsablePattern(const AllowlistRule& rule) {
    const auto pattern = rule.trimmedPattern();
    // Compiles a throwaway pattern outside the shared cache, so text tried in passing takes up no
    // entry there.
    return pattern.empty() || TitlePattern(pattern).compiles();
}

AllowlistMode AllowlistStore::mode(std::string_view bundleID, std::optional<std::string_view> windowTitle) const {
    return mode(bundleID, windowTitle, rules_.get());
}

AllowlistMode AllowlistStore::mode(std::string_view bundleID, std::optional<std::string_view> windowTitle,
                                   const Rules& rules) {
    // A window without a title is matched as an empty one: a pattern such as ".*" still finds it,
    // while "Inbox" does not.
    const std::string_view title = windowTitle.value_or("");
    const std::string id = storableBundleID(bundleID);
    for (const auto& rule : rules) {
        if (rule.bundleID != id) continue;
        const auto pattern = rule.trimmedPattern();
        // Order matters: with "Inbox" disabled first and a blank suggestionOnly rule second, the
        // title "Inbox (3)" gives disabled and "Drafts" gives suggestionOnly. Were the blank rule
        // first, the other would never be reached.
        if (pattern.empty()) return rule.mode;
        if (TitlePatterns::shared().found(pattern, title)) return rule.mode;
    }
    // An application with no matching rule is active, so rules are needed only for exceptions.
    return AllowlistMode::active;
}

}  // namespace murmurelle
