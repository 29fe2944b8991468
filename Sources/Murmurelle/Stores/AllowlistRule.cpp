/*
 * Names, labels and stores allowlist rules, and prepares their title patterns for matching. One
 * table of case names serves both directions: to_json writes a mode through toString, and
 * fromString searches the same names. The French labels stay out of the JSON.
 */
#include "Murmurelle/Stores/AllowlistRule.h"

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleBase/HorizontalSpace.h"
#include "MurmurelleCore/CaseNameJson.h"

namespace murmurelle {

namespace {

// Indexed by the enum's numeric value, so the order must follow AllowlistMode::Value:
// clipboardOnly is 3 and takes the fourth name. Renaming an entry makes modes already stored under
// the old name unknown to fromString.
constexpr std::string_view modeNames[] = {"active", "disabled", "suggestionOnly", "clipboardOnly"};

}  // namespace

std::string_view AllowlistMode::label() const {
    switch (value_) {
        case active: return "Actif";
        case disabled: return "D\u00e9sactiv\u00e9";
        case suggestionOnly: return "Suggestion seule";
        case clipboardOnly: return "Clipboard seul";
    }
    // Reached only if value_ holds none of the four cases, for instance after a cast from an
    // out-of-range integer.
    return "Actif";
}

std::string_view toString(AllowlistMode mode) {
    return modeNames[static_cast<AllowlistMode::Value>(mode)];
}

template <>
std::optional<AllowlistMode> fromString<AllowlistMode>(std::string_view name) {
    for (auto mode : AllowlistMode::allCases)
        if (toString(mode) == name) return mode;
    return std::nullopt;
}

std::string_view AllowlistRule::trimmedPattern() const {
    return trimHorizontalSpace(titleRegex);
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
    // Replaces the random id the default member initializer just drew, so a rule keeps its
    // identity from one load to the next.
    rule.id = storedjson::uuidMember(in, "id");
    rule.bundleID = storedjson::stringMember(in, "bundleID");
    rule.mode = decodeCaseName<AllowlistMode>(storedjson::member(in, "mode"), "AllowlistMode");
    rule.titleRegex = storedjson::stringMember(in, "titleRegex");
    return rule;
}
