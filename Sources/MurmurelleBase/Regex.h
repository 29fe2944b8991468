#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace murmurelle {

// Offsets are UTF-8 byte offsets into the searched text.
struct RegexMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Capture groups 1..n; an unmatched group is absent.
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

    std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
    std::optional<std::string_view> group(std::string_view text, std::size_t index) const;
};

// An ICU regular expression, compiled once and shared by copies; matching is safe from any thread.
class Regex {
public:
    enum Flags : unsigned { none = 0, caseInsensitive = 1, multiline = 2, dotAll = 4, comments = 8 };

    // For the program's own patterns: an invalid one is a bug (asserted) and then matches nothing.
    explicit Regex(std::string_view pattern, unsigned flags = none);
    // For a pattern the user typed: nothing when it does not compile; matching gives up (no match)
    // past `timeLimitMilliseconds`, so a runaway pattern cannot freeze the caller.
    static std::optional<Regex> compileUserPattern(std::string_view pattern, unsigned flags = none,
                                                   int timeLimitMilliseconds = 50);

    bool isValid() const { return pattern_ != nullptr; }
    bool contains(std::string_view text) const;
    bool matchesWhole(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t from = 0) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    std::size_t matchCount(std::string_view text) const;
    // `replacement` uses ICU's syntax: $1 for a group, \$ for a dollar sign.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    // The replacement taken literally.
    std::string replaceAllLiteral(std::string_view text, std::string_view replacement) const;

private:
    Regex() = default;
    std::shared_ptr<const icu::RegexPattern> pattern_;
    int32_t timeLimit_ = 0;
};

}  // namespace murmurelle
