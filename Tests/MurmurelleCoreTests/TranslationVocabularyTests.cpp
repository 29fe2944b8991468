/*
 * Pins down the vocabulary of the translation feature: how selections, targets, tones and models
 * are stored as JSON, how a selection steps to the next, and which commit action it leads to. The
 * later tests put a fake recognizer behind language detection, so the guess and its confidence are
 * set by each case. The two halves meet where a guess becomes a target or nothing, and an
 * automatic selection turns that, together with the French check, into a commit action.
 */
#include "MurmurelleCore/InstructModel.h"
#include "MurmurelleCore/LanguageCheck.h"
#include "MurmurelleCore/TargetSelection.h"
#include "MurmurelleCore/Tone.h"

#include "MurmurelleTesting/FakeLanguageRecognizer.h"

#include "MurmurelleBase/JsonDecodingError.h"
#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using Kind = JsonDecodingError::Kind;

// Uses the stored form itself as the label, so a fault in writing the JSON shows in the traces of
// the other selection tests too. dump() without an indent writes no spaces, and the expected
// strings have none either.
std::string describe(const TargetSelection& selection) {
    return nlohmann::json(selection).dump();
}

// The one key names the case and its object holds the payload, under "_0" for a fixed target.
// Writing is compared as exact text and reading as a value, so the same mistake made in both
// directions cannot cancel out.
TEST(TargetSelectionTest, StoredFormRoundTrips) {
    const struct {
        TargetSelection selection;
        std::string_view json;
    } kCases[] = {
        {TargetSelection::automatic(), R"({"auto":{}})"},
        {TargetSelection::fixed(TranslationTarget::en), R"({"fixed":{"_0":"en"}})"},
        {TargetSelection::fixed(TranslationTarget::ja), R"({"fixed":{"_0":"ja"}})"},
        {TargetSelection::reformulate(), R"({"reformulate":{}})"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(describe(c.selection), c.json);
        EXPECT_EQ(nlohmann::json::parse(c.json).get<TargetSelection>(), c.selection);
    }
}

// Only keys that name a case are counted, so "automatic" gives the same message as an empty
// object. The kinds separate a value of the wrong JSON type (3 or true) from a string that is no
// target ("fr") and from a missing "_0".
TEST(TargetSelectionTest, OtherShapesAreRejected) {
    const struct {
        std::string_view json;
        Kind kind;
        std::string_view description;  // checked when not empty
    } kCases[] = {
        {R"({"auto":{},"fixed":{"_0":"en"}})", Kind::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({})", Kind::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"automatic":{}})", Kind::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"fixed":{"_0":"fr"}})", Kind::dataCorrupted, ""},
        {R"({"fixed":{"_0":3}})", Kind::typeMismatch, ""},
        {R"({"fixed":{}})", Kind::keyNotFound, ""},
        {R"({"fixed":"en"})", Kind::typeMismatch, ""},
        {R"({"auto":true})", Kind::typeMismatch, ""},
        {R"("auto")", Kind::typeMismatch, ""},
        {R"([{"auto":{}}])", Kind::typeMismatch, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        // A try block rather than EXPECT_THROW, because the kind and the message are examined as
        // well. An exception of another type is not caught here and fails the whole test.
        try {
            (void)nlohmann::json::parse(c.json).get<TargetSelection>();
            // Reached only when decoding succeeds. It records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (!c.description.empty()) {
                EXPECT_EQ(std::string_view(error.what()), c.description);
            }
        }
    }
    // A key that names no case is ignored when exactly one case is there.
    EXPECT_EQ(nlohmann::json::parse(R"({"auto":{"x":1},"note":2})").get<TargetSelection>(),
              TargetSelection::automatic());
}

// Starting from automatic, the steps go through en, es, de and it, then reformulate, and back to
// automatic. Japanese can be held as a fixed target but no row leads to it, and stepping on from
// it goes straight to reformulate.
TEST(TargetSelectionTest, CycleWalksTheV1TargetsThenReformulate) {
    using T = TranslationTarget;
    const struct {
        TargetSelection from, to;
    } kCases[] = {
        {TargetSelection::automatic(), TargetSelection::fixed(T::en)},
        {TargetSelection::fixed(T::en), TargetSelection::fixed(T::es)},
        {TargetSelection::fixed(T::es), TargetSelection::fixed(T::de)},
        {TargetSelection::fixed(T::de), TargetSelection::fixed(T::it)},
        {TargetSelection::fixed(T::it), TargetSelection::reformulate()},
        {TargetSelection::fixed(T::ja), TargetSelection::reformulate()},
        {TargetSelection::reformulate(), TargetSelection::automatic()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(describe(c.from));
        EXPECT_EQ(c.from.cycleNext(), c.to);
    }
}

// Only an automatic selection looks at the correspondent: French leads to reformulating, a
// detected language to translating into it, and neither to the fallback, English here. A fixed
// target wins over both inputs, so de still translates for a French speaker, and reformulate
// ignores a detected it.
TEST(TargetSelectionTest, ActionFollowsTheSelectionAndTheCorrespondent) {
    using T = TranslationTarget;
    const struct {
        TargetSelection selection;
        std::optional<T> detected;
        bool french;
        CommitAction action;
    } kCases[] = {
        {TargetSelection::automatic(), std::nullopt, true, CommitAction::reformulate()},
        {TargetSelection::automatic(), T::es, false, CommitAction::translate(T::es)},
        {TargetSelection::automatic(), std::nullopt, false, CommitAction::translate(T::en)},
        {TargetSelection::fixed(T::de), std::nullopt, true, CommitAction::translate(T::de)},
        {TargetSelection::fixed(T::ja), T::es, false, CommitAction::translate(T::ja)},
        {TargetSelection::reformulate(), T::it, false, CommitAction::reformulate()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(describe(c.selection));
        EXPECT_EQ(c.selection.action(c.detected, c.french, T::en), c.action);
    }
    // The target takes part in equality. Without that, the table above would accept a translation
    // into the wrong language.
    EXPECT_NE(CommitAction::translate(T::en), CommitAction::translate(T::de));
    EXPECT_EQ(TargetSelection::automatic().resolve(T::it, T::en), T::it);
    // Reformulating still resolves to a target, but to the fallback and not to the detected
    // language.
    EXPECT_EQ(TargetSelection::reformulate().resolve(T::it, T::en), T::en);
    EXPECT_EQ(TargetSelection::automatic().shortLabel(), "AUTO");
    EXPECT_EQ(TargetSelection::reformulate().shortLabel(), "FR\u21BA");
    EXPECT_EQ(TargetSelection::fixed(T::de).shortLabel(), "DE");
}

// The piece before the first hyphen decides, whatever its case, so EN-us gives en. In "-en" that
// piece is empty, which gives no target even though a known code follows. French has no target
// either.
TEST(TranslationTargetTest, LanguageCodesMapByTheirFirstPiece) {
    const struct {
        std::string_view code;
        std::optional<TranslationTarget> target;
    } kCases[] = {{"en", TranslationTarget::en},
                  {"en-GB", TranslationTarget::en},
                  {"EN-us", TranslationTarget::en},
                  {"de-AT", TranslationTarget::de},
                  {"ja", TranslationTarget::ja},
                  {"fr", std::nullopt},
                  {"zh-Hant", std::nullopt},
                  {"", std::nullopt},
                  {"-en", std::nullopt}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TranslationTarget::from(c.code), c.target);
    }
    EXPECT_EQ(TranslationTarget(TranslationTarget::it).towardName(), "l'italien");
    EXPECT_EQ(TranslationTarget(TranslationTarget::ja).code(), "JA");
    EXPECT_FALSE(TranslationTarget(TranslationTarget::ja).isV1());
}

// The loops run over allCases, so a case added there is covered without a change here.
TEST(TranslationTargetTest, CaseNamesAreTheStoredForm) {
    for (auto target : TranslationTarget::allCases) EXPECT_EQ(nlohmann::json(target).get<TranslationTarget>(), target);
    for (auto tone : Tone::allCases) EXPECT_EQ(nlohmann::json(tone).get<Tone>(), tone);
    for (auto model : InstructModel::allCases) EXPECT_EQ(nlohmann::json(model).get<InstructModel>(), model);
    // A round trip alone would still pass after a case was renamed in both directions, so one
    // stored name is pinned as text.
    EXPECT_EQ(nlohmann::json(InstructModel(InstructModel::qwen1_5b)).dump(), R"("qwen1_5b")");
    // Decoding throws for a name it does not know, with case counting, and for a value that is no
    // string. fromString answers an unknown name with an empty optional instead.
    EXPECT_THROW((void)nlohmann::json("Neutral").get<Tone>(), JsonDecodingError);
    EXPECT_THROW((void)nlohmann::json("fr").get<TranslationTarget>(), JsonDecodingError);
    EXPECT_THROW((void)nlohmann::json(1).get<InstructModel>(), JsonDecodingError);
    EXPECT_EQ(fromString<Tone>("formal"), Tone::formal);
    EXPECT_EQ(fromString<InstructModel>("gemma"), std::nullopt);
}

// The local name is all lower case while the URL ends in mixed case, so one cannot stand in for
// the other. Only the two ends of the URL are pinned.
TEST(InstructModelTest, DownloadRecordKeepsTheLocalFileName) {
    const DownloadableModel qwen = InstructModel(InstructModel::qwen1_5b).downloadable();
    EXPECT_EQ(qwen.id, "translate-qwen1_5b");
    EXPECT_EQ(qwen.filename, "qwen2.5-1.5b-instruct-q4_k_m.gguf");
    EXPECT_EQ(qwen.approxSizeMB, 940);
    EXPECT_TRUE(qwen.url.starts_with("https://"));
    EXPECT_TRUE(qwen.url.ends_with("/Qwen2.5-1.5B-Instruct-GGUF/resolve/main/Qwen2.5-1.5B-Instruct-Q4_K_M.gguf"));

    const DownloadableModel gemma = InstructModel(InstructModel::gemma1b).downloadable();
    EXPECT_EQ(gemma.id, "translate-gemma1b");
    EXPECT_EQ(gemma.displayName, "Gemma 3 1B \u2014 l\u00e9ger, rapide");
    EXPECT_EQ(gemma.approxSizeMB, 769);
    // std::hash does not promise different values for different records in general; this holds for
    // these two fixed ones.
    EXPECT_NE(std::hash<DownloadableModel>{}(gemma), std::hash<DownloadableModel>{}(qwen));
    EXPECT_EQ(Tone(Tone::casual).displayName(), "D\u00e9contract\u00e9");
}

// GoogleTest builds a new fixture for each test, so the recognizer's answers and call count start
// afresh every time.
class LanguageCheckTest : public ::testing::Test {
protected:
    FakeLanguageRecognizer recognizer_;
};

// Length is counted after trimming: "  bonjour  " has 11 characters but only 7 once trimmed, and
// is skipped, while "bonjour!" has 8 and is examined.
TEST_F(LanguageCheckTest, ShortTextsAreNotExamined) {
    recognizer_.answerEverything(LanguageGuess{"fr", 0.99});
    EXPECT_EQ(TranslationTarget::detected("  bonjour  ", recognizer_), std::nullopt);
    EXPECT_FALSE(TranslationTarget::correspondentSpeaksFrench("  bonjour  ", recognizer_));
    // A French guess gives no target anyway, so this count is what shows that the recognizer was
    // not asked.
    EXPECT_EQ(recognizer_.calls(), 0);
    EXPECT_TRUE(TranslationTarget::correspondentSpeaksFrench(" bonjour! ", recognizer_));
    EXPECT_EQ(recognizer_.lastText(), "bonjour!");
}

// A confidence of 0.5 is enough and 0.49 is not. High confidence does not help a language outside
// the detectable targets, such as sv.
TEST_F(LanguageCheckTest, DoubtfulAnswersGiveNothing) {
    const std::string text = "Thanks for the update";
    const struct {
        std::optional<LanguageGuess> guess;
        std::optional<TranslationTarget> target;
    } kCases[] = {
        {LanguageGuess{"en", 0.49}, std::nullopt},
        {LanguageGuess{"en", 0.5}, TranslationTarget::en},
        {LanguageGuess{"en", std::nullopt}, TranslationTarget::en},  // no hypothesis to doubt it
        {LanguageGuess{"es", 0.8}, TranslationTarget::es},
        {LanguageGuess{"ja", 0.99}, std::nullopt},
        {LanguageGuess{"sv", 0.99}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.guess ? c.guess->code : "none");
        // Each row sets the answer for the same text again, so the new guess has to replace the
        // one before.
        recognizer_.answer(text, c.guess);
        EXPECT_EQ(TranslationTarget::detected(text, recognizer_), c.target);
    }
    // Japanese is never a detected target, so an automatic commit falls back to English.
    recognizer_.answer(text, LanguageGuess{"ja", 0.99});
    // Detection gives nothing and "ja" is not French, so the third argument decides.
    EXPECT_EQ(TargetSelection::automatic().action(TranslationTarget::detected(text, recognizer_),
                                                  TranslationTarget::correspondentSpeaksFrench(text, recognizer_),
                                                  TranslationTarget::en),
              CommitAction::translate(TranslationTarget::en));
}

// The opening is 1600 characters of French, far more than the tail, so an answer based on the
// whole text would be seen in what the recognizer received.
TEST_F(LanguageCheckTest, OnlyTheLast512CharactersCount) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "Bonjour à tous, ";
    std::string tail;
    while (tail.size() < 512) tail += "Hi all";
    // The loop stops at 516, the first multiple of six past the limit, and this cuts it to 512.
    // The tail then begins and ends with a letter, so trimming cannot change it.
    tail.resize(512);
    recognizer_.answerEverything(LanguageGuess{"en", 0.9});
    EXPECT_EQ(LanguageCheck::dominantLanguage(text + tail, recognizer_), "en");
    EXPECT_EQ(recognizer_.lastText(), tail);

    // Characters, not bytes: 512 accented letters written with combining accents are 1024 code points.
    std::string accented;
    // Each letter is two code points and three UTF-8 bytes. A limit counted in code points would
    // keep 256 letters, and one counted in bytes about 170.
    for (int i = 0; i < 600; ++i) accented += "e\u0301";
    (void)LanguageCheck::dominantLanguage(accented, recognizer_);
    EXPECT_EQ(text::graphemeCount(recognizer_.lastText()), 512u);
}

}  // namespace
}  // namespace murmurelle
