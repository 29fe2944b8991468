/*
 * Turns language codes into English names through ICU, and names back into codes through a table
 * made by running the first direction over ICU's list of ISO languages. The reverse lookup
 * therefore knows only exact spellings that the forward one yields, capital letters included.
 */
#include "MurmurellePlatform/LocaleNames.h"

#include "MurmurelleBase/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_map>

namespace murmurelle {

std::optional<std::string> LocaleNames::englishLanguageName(std::string_view code) {
    if (code.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        icu::Locale::forLanguageTag(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
    // A tag can parse without error and still carry no language, so the language part is checked
    // as well as the status.
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string utf8;
    name.toUTF8String(utf8);
    // ICU answers with the code itself when it knows no name for it.
    if (utf8.empty() || text::caseFolded(utf8) == text::caseFolded(locale.getLanguage())) return std::nullopt;
    return utf8;
}

std::optional<std::string> LocaleNames::codeForEnglishName(const std::string& name) {
    // Built once, at the first call; emplace keeps the earlier code when two codes share a name.
    static const std::unordered_map<std::string, std::string> codes = [] {
        std::unordered_map<std::string, std::string> table;
        for (const char* const* code = icu::Locale::getISOLanguages(); *code; ++code)
            if (auto english = englishLanguageName(*code)) table.emplace(*english, *code);
        return table;
    }();
    const auto it = codes.find(name);
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

}  // namespace murmurelle
