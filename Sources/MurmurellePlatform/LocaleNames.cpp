#include "MurmurellePlatform/LocaleNames.h"

#include "MurmurelleBase/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace murmurelle {

std::optional<std::string> LocaleNames::englishLanguageName(std::string_view code) {
    if (code.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string utf8;
    name.toUTF8String(utf8);
    // ICU answers with the code itself when it knows no name for it.
    if (utf8.empty() || text::caseFolded(utf8) == text::caseFolded(locale.getLanguage())) return std::nullopt;
    return utf8;
}

}  // namespace murmurelle
