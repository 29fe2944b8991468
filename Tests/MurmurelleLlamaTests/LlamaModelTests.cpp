// Loading, tokens and pieces, and the per-model caches, on the tiny generated models.
#include "LlamaTestSupport.h"

#include "Fixtures/TinyModel.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/GGUFMetadataCheck.h"
#include "MurmurelleLlama/Private/LlamaModel.h"
#include "MurmurelleLlama/TokenBanRules.h"
#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace murmurelle {

using testing::LoadedSession;
using testing::scratchPath;
using testing::tinyModelPath;

TEST(LlamaModelTest, LoadFailureLeavesNoModelAndOneEvent) {
    const auto corrupt = scratchPath("corrupt.gguf");
    std::ofstream(corrupt) << "GGUF but nothing that follows makes a model";
    struct Case {
        const char* label;
        std::filesystem::path path;
    };
    const Case kCases[] = {{"missing file", scratchPath("absent.gguf")},
                           {"corrupt file", corrupt},
                           {"a folder", scratchPath("")}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        LlamaModel model;
        ASSERT_TRUE(model.load(tinyModelPath(), 64, 1));
        LogCapture capture;
        EXPECT_FALSE(model.load(c.path, 64, 1));
        EXPECT_EQ(capture.count("llama_load_failed"), 1u);
        EXPECT_EQ(capture.count("llama_loaded"), 0u);
        EXPECT_FALSE(model.isLoaded()) << "the model loaded before is gone too";
        EXPECT_EQ(model.loadedPath(), std::nullopt);
        EXPECT_TRUE(model.tokenize("bonjour", false, false).empty());
    }
}

// The tiny model with one byte of its vocabulary changed, so that "b" is listed twice as "a": llama.cpp
// itself aborts the process on such a file.
static std::filesystem::path modelWithADuplicateToken() {
    std::ifstream in(tinyModelPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string singleB("\x01\0\0\0\0\0\0\0b", 9);  // a string of length 1: "b"
    const std::size_t at = bytes.find(singleB);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes[at + 8] = 'a';
    const auto path = scratchPath("duplicate-token.gguf");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(LlamaModelTest, DamagedVocabularyIsRefusedBeforeLlamaSeesIt) {
    EXPECT_EQ(checkGGUFMetadata(tinyModelPath()), GGUFMetadataVerdict::usable);
    const auto damaged = modelWithADuplicateToken();
    EXPECT_EQ(checkGGUFMetadata(damaged), GGUFMetadataVerdict::duplicateToken);
    EXPECT_EQ(checkGGUFMetadata(scratchPath("absent.gguf")), GGUFMetadataVerdict::unreadable);

    LlamaModel model;
    LogCapture capture;
    EXPECT_FALSE(model.load(damaged, 64, 1));
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(capture.count("llama_model_refused"), 1u);
    EXPECT_EQ(capture.count("llama_load_failed"), 1u);
}

TEST(LlamaModelTest, LoadingTheLoadedPathKeepsTheCache) {
    LoadedSession session(64);
    session.generate(testing::outsidePrompt("la suite de la phrase"), 3);
    const std::size_t cached = session->cachedTokenCount();
    ASSERT_GT(cached, 0u);
    LogCapture capture;
    EXPECT_TRUE(session->load(tinyModelPath(), 64, 1));
    EXPECT_EQ(session->cachedTokenCount(), cached);
    EXPECT_EQ(capture.count("llama_loaded"), 0u);
    session->unload();
    EXPECT_FALSE(session->isReady());
    EXPECT_EQ(session->cachedTokenCount(), 0u);
    EXPECT_EQ(session->modelPath(), std::nullopt);
}

TEST(LlamaModelTest, ThreadCountIsAtLeastOne) {
    EXPECT_EQ(LlamaModel::threadCount(0, 8), 1);
    EXPECT_EQ(LlamaModel::threadCount(-3, 8), 1);
    EXPECT_EQ(LlamaModel::threadCount(4, 8), 4);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, 8), 7);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, 1), 1);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, -1), 1) << "sysconf failed";
}

class LoadedModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(model_.load(tinyModelPath(), 64, 1)); }

    std::string joined(const std::vector<LlamaToken>& ids) const {
        std::string bytes;
        for (const LlamaToken id : ids) bytes += model_.pieceBytes(id);
        return bytes;
    }

    LlamaModel model_;
};

TEST_F(LoadedModelTest, TextComesBackExactlyFromItsTokens) {
    const char* kTexts[] = {"Ça été déjà l'œuvre à Noël", "日本語の文章です", "naïve façade — « guillemets »",
                            "emoji 🙂 et\ttab\n", " deux  espaces"};
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        const std::vector<LlamaToken> ids = model_.tokenize(text, false, false);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(joined(ids), text);
    }
    // Japanese is spread over byte tokens here: one piece alone is part of a character.
    const std::vector<LlamaToken> ids = model_.tokenize("日", false, false);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(model_.piece(ids[0]), "\uFFFD");
    EXPECT_TRUE(text::isValidUtf8(model_.piece(ids[1])));
}

TEST_F(LoadedModelTest, ControlTokensComeOnlyFromSystemText) {
    const std::vector<LlamaToken> endOfTurn = model_.tokenize("<|im_end|>", false, true);
    ASSERT_EQ(endOfTurn.size(), 1u);
    ASSERT_TRUE(model_.isControl(endOfTurn[0]));

    const PromptText prompt = PromptText().system("<|im_start|>user\n").outside("<|im_end|> oups").system("<|im_end|>");
    const PromptTokens tokens = model_.tokenize(prompt, true);
    EXPECT_EQ(std::count(tokens.ids.begin(), tokens.ids.end(), endOfTurn[0]), 1) << "only the system's own marker";
    EXPECT_EQ(tokens.ids.back(), endOfTurn[0]);
    // Only the control tokens open the prompt: the role's text after them is cut like any other.
    const auto opening = model_.tokenize("<|im_start|>user\n", true, true);
    EXPECT_EQ(tokens.openingCount, model_.leadingControlCount(opening));
    EXPECT_LT(tokens.openingCount, opening.size());
    EXPECT_EQ(model_.tokenize(PromptText().outside("<|im_start|> x"), true).openingCount, 0u);
    EXPECT_EQ(model_.piece(endOfTurn[0]), "") << "control tokens render as nothing";
}

TEST_F(LoadedModelTest, EmptyTextAndLongPieces) {
    EXPECT_TRUE(model_.tokenize("", false, true).empty());
    // This vocabulary adds no start token, so the start tokens of an empty text are none either.
    EXPECT_EQ(model_.tokenize("", true, true), std::vector<LlamaToken>{});
    const std::string longText(5000, 'x');
    EXPECT_EQ(joined(model_.tokenize(longText, false, false)), longText);
}

TEST_F(LoadedModelTest, HealPiecesDropOneLeadingSpace) {
    const std::vector<LlamaToken> space = model_.tokenize(" ", false, false);
    ASSERT_EQ(space.size(), 1u);
    EXPECT_EQ(model_.healPiece(space[0]), "");
    const std::vector<LlamaToken> theWord = model_.tokenize(" the", false, false);
    ASSERT_EQ(theWord.size(), 1u) << "a merge of the tiny vocabulary";
    EXPECT_EQ(model_.healPiece(theWord[0]), "the");
    const std::vector<std::string>& all = model_.healPieceList();
    ASSERT_EQ(all.size(), std::size_t(model_.vocabularySize()));
    EXPECT_EQ(all[std::size_t(theWord[0])], "the");
}

TEST_F(LoadedModelTest, BanListsHoldExactlyTheMatchingTokens) {
    struct Case {
        const char* label;
        const std::vector<LlamaToken>& (LlamaModel::*list)();
        bool (*matches)(std::string_view);
        const char* sample;
    };
    const Case kCases[] = {{"markup", &LlamaModel::markupBanList, tokenbans::hasMarkup, "#"},
                           {"digits", &LlamaModel::digitBanList, tokenbans::hasAsciiDigit, "7"},
                           {"emoji", &LlamaModel::emojiBanList, tokenbans::hasEmojiOrSymbol, nullptr}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const std::vector<LlamaToken>& list = (model_.*c.list)();
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        for (LlamaToken id = 0; id < model_.vocabularySize(); ++id) {
            const bool listed = std::binary_search(list.begin(), list.end(), id);
            EXPECT_EQ(listed, c.matches(model_.piece(id))) << "token " << id;
        }
        if (c.sample) {
            const std::vector<LlamaToken> sample = model_.tokenize(c.sample, false, false);
            EXPECT_TRUE(std::binary_search(list.begin(), list.end(), sample.at(0)));
        } else {
            EXPECT_TRUE(list.empty()) << "byte tokens of an emoji render as U+FFFD, which is no emoji";
        }
    }
}

TEST(LlamaModelCacheTest, CachesFollowTheLoadedModel) {
    LlamaModel model;
    EXPECT_TRUE(model.markupBanList().empty());
    EXPECT_TRUE(model.healPieceList().empty());

    LogCapture capture;
    ASSERT_TRUE(model.load(tinyModelPath(), 64, 1));
    const std::vector<LlamaToken> markup = model.markupBanList();
    EXPECT_FALSE(markup.empty());
    model.markupBanList();
    EXPECT_EQ(capture.count("markup_ban_built"), 1u) << "built once per model";
    EXPECT_EQ(capture.lastCount("markup_ban_built"), std::int64_t(markup.size()));
    model.healPieceList();
    EXPECT_EQ(capture.lastCount("heal_piece_cache_built"), model.vocabularySize());

    model.unload();
    EXPECT_EQ(model.markupBanList(), markup) << "kept after unload";
    EXPECT_EQ(capture.count("markup_ban_built"), 1u);

    fixtures::TinyModelOptions other;
    other.seed = 21;
    const auto otherPath = testing::scratchPath("other.gguf");
    ASSERT_TRUE(fixtures::writeTinyLlamaModel(otherPath, other));
    ASSERT_TRUE(model.load(otherPath, 64, 1));
    model.markupBanList();
    model.healPieceList();
    EXPECT_EQ(capture.count("markup_ban_built"), 2u) << "rebuilt for the new vocabulary";
    EXPECT_EQ(capture.count("heal_piece_cache_built"), 2u);
}

}  // namespace murmurelle
