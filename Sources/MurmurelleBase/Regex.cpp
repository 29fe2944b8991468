/*
 * Runs ICU regular expressions over UTF-8 text and reports matches as byte offsets. A pattern is
 * compiled once into an immutable object that copies share, while the scan position lives in a
 * Matcher built afresh for one call, so concurrent calls share nothing that changes. Searches read
 * the UTF-8 bytes in place; replaceAll() instead converts to UTF-16 and back. ICU errors, a passed
 * time limit included, surface as no match or as unchanged text.
 */
#include "MurmurelleBase/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cassert>

namespace murmurelle {

namespace {

// Bits outside the four known flags are ignored. For example 5 (caseInsensitive and dotAll)
// becomes UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL.
uint32_t icuFlags(unsigned flags) {
    uint32_t out = 0;
    if (flags & Regex::caseInsensitive) out |= UREGEX_CASE_INSENSITIVE;
    if (flags & Regex::multiline) out |= UREGEX_MULTILINE;
    if (flags & Regex::dotAll) out |= UREGEX_DOTALL;
    if (flags & Regex::comments) out |= UREGEX_COMMENTS;
    return out;
}

std::shared_ptr<const icu::RegexPattern> compile(std::string_view pattern, unsigned flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    // The pointer gets its owner before the status is tested, so the early return cannot leak it.
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, icuFlags(flags), parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

// A matcher over UTF-8 text: its native indexes are byte offsets. Lives for one call.
class Matcher {
public:
    // The bytes are not copied, so `text` must outlive the matcher. On an ICU failure matcher_
    // stays null and ok() is false; callers test it before anything else.
    Matcher(const icu::RegexPattern& pattern, std::string_view text, int32_t timeLimit) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) return;
        matcher_.reset(pattern.matcher(status));
        if (U_FAILURE(status)) {
            matcher_.reset();
            return;
        }
        matcher_->reset(text_);
        if (timeLimit > 0) matcher_->setTimeLimit(timeLimit, status);
    }
    // The matcher reads through text_, so it goes first; left to member destruction it would
    // outlive the closed text.
    ~Matcher() {
        matcher_.reset();
        utext_close(text_);
    }
    bool ok() const { return matcher_ != nullptr; }
    icu::RegexMatcher& get() { return *matcher_; }

    // Each call goes on from the end of the previous match, and ICU steps past an empty match, so
    // a loop over next() ends.
    std::optional<RegexMatch> next() {
        UErrorCode status = U_ZERO_ERROR;
        if (!matcher_->find(status) || U_FAILURE(status)) return std::nullopt;
        return current();
    }
    // ICU resets the matcher and searches from `offset`, but the earlier text stays part of the
    // input: a ^ does not match at `offset` merely because the search begins there.
    std::optional<RegexMatch> from(std::size_t offset) {
        UErrorCode status = U_ZERO_ERROR;
        if (!matcher_->find(static_cast<int64_t>(offset), status) || U_FAILURE(status)) return std::nullopt;
        return current();
    }
    // Valid only right after a successful find. With "(a)|(b)" on "b", group 1 starts at -1 and is
    // stored as absent, and group 2 is {0, 1}.
    RegexMatch current() {
        UErrorCode status = U_ZERO_ERROR;
        RegexMatch match;
        match.begin = static_cast<std::size_t>(matcher_->start64(status));
        match.end = static_cast<std::size_t>(matcher_->end64(status));
        const int32_t count = matcher_->groupCount();
        for (int32_t g = 1; g <= count; ++g) {
            const int64_t b = matcher_->start64(g, status);
            const int64_t e = matcher_->end64(g, status);
            if (b < 0 || U_FAILURE(status))
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(std::pair{static_cast<std::size_t>(b), static_cast<std::size_t>(e)});
            status = U_ZERO_ERROR;
        }
        return match;
    }

private:
    UText* text_ = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

// Group n is stored at groups[n - 1], since 0 means the whole match. `text` must be the text that
// was searched.
std::optional<std::string_view> RegexMatch::group(std::string_view text, std::size_t index) const {
    if (index == 0) return in(text);
    if (index > groups.size() || !groups[index - 1]) return std::nullopt;
    const auto [b, e] = *groups[index - 1];
    return text.substr(b, e - b);
}

// Where asserts are compiled out, pattern_ stays null and the matching methods test for it.
// timeLimit_ stays 0, which means no limit.
Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(compile(pattern, flags)) {
    assert(pattern_ && "built-in patterns must compile");
}

// Starts from the private empty Regex because the public constructor would assert on a bad
// pattern. The limit is raised to at least 1, as 0 would switch it off.
std::optional<Regex> Regex::compileUserPattern(std::string_view pattern, unsigned flags, int timeLimitMilliseconds) {
    Regex regex;
    regex.pattern_ = compile(pattern, flags);
    if (!regex.pattern_) return std::nullopt;
    // ICU counts its limit in steps of roughly a millisecond.
    regex.timeLimit_ = std::max(1, timeLimitMilliseconds);
    return regex;
}

bool Regex::contains(std::string_view text) const {
    return firstMatch(text).has_value();
}

// Unlike a search, the match must span the text: "a" is found in "ab" but does not match it whole.
bool Regex::matchesWhole(std::string_view text) const {
    if (!pattern_) return false;
    Matcher m(*pattern_, text, timeLimit_);
    if (!m.ok()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool matched = m.get().matches(status);
    return matched && U_SUCCESS(status);
}

// A `from` equal to the text's size is allowed and can still give an empty match; one beyond it
// gives nothing.
std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t from) const {
    if (!pattern_ || from > text.size()) return std::nullopt;
    Matcher m(*pattern_, text, timeLimit_);
    if (!m.ok()) return std::nullopt;
    return from == 0 ? m.next() : m.from(from);
}

// Matches come in text order and do not overlap: "aa" on "aaa" gives only {0, 2}. An error midway
// ends the list but keeps what was already found.
std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    std::vector<RegexMatch> out;
    if (!pattern_) return out;
    Matcher m(*pattern_, text, timeLimit_);
    if (!m.ok()) return out;
    while (auto match = m.next()) out.push_back(std::move(*match));
    return out;
}

std::size_t Regex::matchCount(std::string_view text) const {
    return allMatches(text).size();
}

// A replacement that names a missing group makes ICU fail, and the text then comes back unchanged.
// On success the whole text has passed through UTF-16, so malformed bytes come out as U+FFFD even
// outside the matches.
std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    if (!pattern_) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The matcher refers to `source` without copying it, so `source` has to be declared first and
    // outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(source, status));
    if (U_FAILURE(status)) return std::string(text);
    if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
    const icu::UnicodeString result = matcher->replaceAll(
        icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size()))),
        status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

// Copies the gap before each match, then the replacement. With "\d+" and "$", "a1b22c" has matches
// {1, 2} and {3, 5} and becomes "a$b$c". The bytes between matches are kept as they are.
std::string Regex::replaceAllLiteral(std::string_view text, std::string_view replacement) const {
    std::string out;
    std::size_t last = 0;
    for (const auto& match : allMatches(text)) {
        out.append(text.substr(last, match.begin - last));
        out.append(replacement);
        last = match.end;
    }
    // The tail after the last match, or the whole text when nothing matched.
    out.append(text.substr(last));
    return out;
}

}  // namespace murmurelle
