#include "Murmurelle/Stores/AllowlistRule.h"

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleCore/CaseNameJson.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace murmurelle {

namespace {

constexpr std::string_view modeNames[] = {"active", "disabled", "suggestionOnly", "clipboardOnly"};

bool isSpaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

std::string_view AllowlistMode::label() const {
    switch (value_) {
    case active: return "Actif";
    case disabled: return "D\u00e9sactiv\u00e9";
    case suggestionOnly: return "Suggestion seule";
    case clipboardOnly: return "Clipboard seul";
    }
    return "Actif";
}

std::string_view toString(AllowlistMode mode) { return modeNames[static_cast<AllowlistMode::Value>(mode)]; }

template <>
std::optional<AllowlistMode> fromString<AllowlistMode>(std::string_view name) {
    for (auto mode : AllowlistMode::allCases)
        if (toString(mode) == name) return mode;
    return std::nullopt;
}

std::string_view AllowlistRule::trimmedPattern() const {
    const std::string_view text = titleRegex;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isSpaceOrTab(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isSpaceOrTab(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::optional<Regex> AllowlistRule::compiledRegex() const {
    const auto pattern = trimmedPattern();
    if (pattern.empty()) return std::nullopt;
    return Regex::compileUserPattern(pattern, Regex::caseInsensitive, matchTimeLimitMilliseconds);
}

}  // namespace murmurelle

void nlohmann::adl_serializer<murmurelle::AllowlistRule>::to_json(json& out, const murmurelle::AllowlistRule& rule) {
    out = json::object();
    out["bundleID"] = rule.bundleID;
    out["id"] = rule.id.toString();
    out["mode"] = std::string(murmurelle::toString(rule.mode));
    out["titleRegex"] = rule.titleRegex;
}

murmurelle::AllowlistRule nlohmann::adl_serializer<murmurelle::AllowlistRule>::from_json(const json& in) {
    using namespace murmurelle;
    AllowlistRule rule;
    rule.id = storedjson::uuidMember(in, "id");
    rule.bundleID = storedjson::stringMember(in, "bundleID");
    rule.mode = decodeCaseName<AllowlistMode>(storedjson::member(in, "mode"), "AllowlistMode");
    rule.titleRegex = storedjson::stringMember(in, "titleRegex");
    return rule;
}
