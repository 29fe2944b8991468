#include "MurmurellePlatform/Cld2LanguageRecognizer.h"
#include "MurmurellePlatform/LocaleNames.h"

#include "MurmurelleCore/LanguageCheck.h"
#include "MurmurelleCore/TranslationTarget.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(Cld2LanguageRecognizerTest, ShortRepliesInEachLanguage) {
    const Cld2LanguageRecognizer recognizer;
    const struct {
        std::string_view text;
        std::string_view code;
        std::optional<TranslationTarget> target;
    } kCases[] = {
        {"Merci pour ton message", "fr", std::nullopt},
        {"Je suis d'accord", "fr", std::nullopt},
        {"Thanks for the update", "en", TranslationTarget::en},
        {"Hello, how are you?", "en", TranslationTarget::en},
        {"Guten Morgen, wie geht es dir?", "de", TranslationTarget::de},
        {"Ich bin einverstanden", "de", TranslationTarget::de},
        {"Muchas gracias amigo", "es", TranslationTarget::es},
        {"Hola, \u00bfc\u00f3mo est\u00e1s?", "es", TranslationTarget::es},
        {"Grazie mille per tutto", "it", TranslationTarget::it},
        {"Ciao, come stai?", "it", TranslationTarget::it},
        {"\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3059", "ja",
         std::nullopt},  // never a detected target
        {"\u3053\u3093\u306b\u3061\u306f\u3001\u5143\u6c17\u3067\u3059\u304b\uff1f", "ja", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto guess = recognizer.dominantLanguage(c.text);
        ASSERT_TRUE(guess.has_value());
        EXPECT_EQ(guess->code, c.code);
        ASSERT_TRUE(guess->probability.has_value());
        EXPECT_GE(*guess->probability, LanguageCheck::minimumProbability);
        EXPECT_LE(*guess->probability, 1.0);
        EXPECT_EQ(TranslationTarget::detected(c.text, recognizer), c.target);
        EXPECT_EQ(TranslationTarget::correspondentSpeaksFrench(c.text, recognizer), c.code == "fr");
    }
}

TEST(Cld2LanguageRecognizerTest, TextWithoutProseIsDoubtfulOrUnknown) {
    const Cld2LanguageRecognizer recognizer;
    EXPECT_EQ(recognizer.dominantLanguage(""), std::nullopt);
    EXPECT_EQ(recognizer.dominantLanguage("12345 67890 !!!"), std::nullopt);
    const auto repeated = recognizer.dominantLanguage("ok ok ok ok");
    ASSERT_TRUE(repeated && repeated->probability);
    EXPECT_LT(*repeated->probability, LanguageCheck::minimumProbability);
    // A malformed byte does not hide the rest of the text.
    const auto broken = recognizer.dominantLanguage("Bonjour \xff, je te rappelle demain matin");
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->code, "fr");
}

TEST(Cld2LanguageRecognizerTest, TheEndOfALongTextDecides) {
    const Cld2LanguageRecognizer recognizer;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Merci pour ton message, je te rappelle demain. ";
    std::string tail;
    while (text::graphemeCount(tail) < 512) tail += "Thanks for your message, I will call you back tomorrow. ";
    EXPECT_EQ(TranslationTarget::detected(text + tail, recognizer), TranslationTarget::en);
    EXPECT_TRUE(TranslationTarget::correspondentSpeaksFrench(tail + text, recognizer));
}

TEST(Cld2LanguageRecognizerTest, ConfidenceIsTheTopShareDiscountedForDoubt) {
    const struct {
        int percents[3];
        double score;
        bool reliable;
        double confidence;
    } kCases[] = {
        {{95, 0, 0}, 1500, true, 1.0},                                  // one language, prose-like
        {{50, 50, 0}, 1500, true, 0.5},                                 // two languages share the bytes
        {{95, 0, 0}, 1500, false, 0.45}, {{92, 0, 0}, 85, true, 0.17},  // letter soup
        {{0, 0, 0}, 1500, true, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.confidence);
        EXPECT_NEAR(Cld2LanguageRecognizer::confidence(c.percents, c.score, c.reliable), c.confidence, 1e-9);
    }
}

TEST(LocaleNamesTest, EnglishNamesOfLanguageCodes) {
    const struct {
        std::string_view code;
        std::optional<std::string> name;
    } kCases[] = {{"fr", "French"},   {"sv", "Swedish"},  {"zh-Hant", "Chinese"}, {"pt-BR", "Portuguese"},
                  {"ja", "Japanese"}, {"", std::nullopt}, {"qqq", std::nullopt},  {"not a code", std::nullopt}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LocaleNames::englishLanguageName(c.code), c.name);
    }
}

}  // namespace
}  // namespace murmurelle
