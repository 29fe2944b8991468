#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The locale services' names of languages.
struct LocaleNames {
    LocaleNames() = delete;

    // The English name of a language code ("sv" → "Swedish", "zh-Hant" → "Chinese"); nothing when the
    // locale data has no name for it.
    static std::optional<std::string> englishLanguageName(std::string_view code);
    // The ISO 639 code of a language named in English ("French" → "fr"), from the locale data.
    static std::optional<std::string> codeForEnglishName(const std::string& name);
};

}  // namespace murmurelle
