// Loading, tokens and pieces, and the per-model caches, on the tiny generated models.
#include "LlamaTestSupport.h"

#include "Fixtures/TinyModel.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/GGUFMetadataCheck.h"
#include "MurmurelleLlama/Private/LlamaModel.h"
#include "MurmurelleLlama/TokenBanRules.h"
#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <gguf.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

namespace murmurelle {

using testing::LoadedSession;
using testing::scratchPath;
using testing::tinyModelPath;

// Each case first loads the tiny model and only then tries the bad path, so the checks cover two
// things at once: the failing load reports itself once, and the model that was there before is
// dropped rather than kept.
TEST(LlamaModelTest, LoadFailureLeavesNoModelAndOneEvent) {
    const auto corrupt = scratchPath("corrupt.gguf");
    // The text opens with the four GGUF magic bytes, so a look at the magic alone would let it
    // through. The unnamed stream is destroyed at the end of this statement, which flushes and
    // closes the file before anything reads it.
    std::ofstream(corrupt) << "GGUF but nothing that follows makes a model";
    struct Case {
        const char* label;
        std::filesystem::path path;
    };
    const Case kCases[] = {
        {"missing file", scratchPath("absent.gguf")}, {"corrupt file", corrupt}, {"a folder", scratchPath("")}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        LlamaModel model;
        ASSERT_TRUE(model.load(tinyModelPath(), 64, 1));
        // Capture starts after the good load. Started earlier, it would also see that load's event
        // and the count of zero below would not hold.
        LogCapture capture;
        EXPECT_FALSE(model.load(c.path, 64, 1));
        EXPECT_EQ(capture.count("llama_load_failed"), 1u);
        EXPECT_EQ(capture.count("llama_loaded"), 0u);
        EXPECT_FALSE(model.isLoaded()) << "the model loaded before is gone too";
        EXPECT_EQ(model.loadedPath(), std::nullopt);
        // With no model left, tokenizing gives an empty list instead of touching a freed
        // vocabulary.
        EXPECT_TRUE(model.tokenize("bonjour", false, false).empty());
    }
}

// The tiny model with one byte of its vocabulary changed, so that "b" is listed twice as "a": llama.cpp
// itself aborts the process on such a file.
static std::filesystem::path modelWithADuplicateToken() {
    // Binary mode on both the read and the write keeps bytes that look like line endings from
    // being translated, which would shift everything behind them.
    std::ifstream in(tinyModelPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // GGUF stores a string as an 8-byte little-endian length followed by its characters. The
    // explicit 9 is needed because the literal holds zero bytes: built from the pointer alone, the
    // string would end after the first byte.
    const std::string singleB("\x01\0\0\0\0\0\0\0b", 9);  // a string of length 1: "b"
    const std::size_t at = bytes.find(singleB);
    // EXPECT and not ASSERT, since GoogleTest's fatal checks can only be used in functions
    // returning void. The function therefore goes on after a miss, and the next line needs its own
    // guard.
    EXPECT_NE(at, std::string::npos);
    // Offset 8 skips the length bytes and lands on the character. One byte replaces another, so
    // every later offset in the file stays valid and the repeated token is the only damage.
    if (at != std::string::npos) bytes[at + 8] = 'a';
    const auto path = scratchPath("duplicate-token.gguf");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(LlamaModelTest, DamagedVocabularyIsRefusedBeforeLlamaSeesIt) {
    // The untouched file is the control: it shows that the verdict on the damaged copy comes from
    // the changed byte alone.
    EXPECT_EQ(checkGGUFMetadata(tinyModelPath()), GGUFMetadataVerdict::usable);
    const auto damaged = modelWithADuplicateToken();
    EXPECT_EQ(checkGGUFMetadata(damaged), GGUFMetadataVerdict::duplicateToken);
    EXPECT_EQ(checkGGUFMetadata(scratchPath("absent.gguf")), GGUFMetadataVerdict::unreadable);

    LlamaModel model;
    LogCapture capture;
    EXPECT_FALSE(model.load(damaged, 64, 1));
    EXPECT_FALSE(model.isLoaded());
    // A refusal by the metadata check logs its own event and still counts as a failed load, so
    // both events are expected, once each.
    EXPECT_EQ(capture.count("llama_model_refused"), 1u);
    EXPECT_EQ(capture.count("llama_load_failed"), 1u);
}

// The tiny model cut anywhere in its tensor data: its header reads whole, but llama.cpp would fail at
// every load. Refused as such before it is tried.
TEST(LlamaModelTest, AModelCutInItsTensorDataIsRefusedAsTruncated) {
    std::ifstream in(tinyModelPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two cuts: a deep one at half the file, and the smallest possible one, a single missing byte.
    // The first relies on the metadata ending before the middle of the tiny file.
    for (const std::size_t kept : {bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(kept);
        const auto path = scratchPath("truncated.gguf");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, kept);
        EXPECT_EQ(checkGGUFMetadata(path), GGUFMetadataVerdict::truncated);
        LlamaModel model;
        EXPECT_FALSE(model.load(path, 64, 1));
    }
}

// Files one byte off the tiny model. llama.cpp itself aborts the whole process on loading the first two
// and at the first decode of the third.
TEST(LlamaModelTest, HyperparametersLlamaAssertsOnAreRefusedBeforeItSeesThem) {
    // One row is one overwritten byte: the metadata key, the index of the byte within its
    // little-endian value, and the new byte. Layer count 2 is 02 00 00 00, so 1E at index 1 gives
    // 0x1E02 = 7682. 1e-6f is 0x358637BD, so 7F at index 3 gives 0x7F8637BD: exponent bits all set
    // and a fraction that isn't zero, hence NaN.
    struct Case {
        const char* label;
        std::string_view key;
        std::size_t byte;
        char value;
    };
    const Case kCases[] = {
        {"no layer", "llama.block_count", 0, '\x00'},                                     // 2 becomes 0
        {"7682 layers", "llama.block_count", 1, '\x1E'},                                  // 0x0002 becomes 0x1E02
        {"a NaN RMS-norm epsilon", "llama.attention.layer_norm_rms_epsilon", 3, '\x7F'},  // 1e-6f becomes NaN
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const auto damaged = scratchPath("one-byte-off.gguf");
        ASSERT_TRUE(fixtures::writeWithValueByteChanged(tinyModelPath(), damaged, c.key, c.byte, c.value));
        // An equal size shows that the value was patched in place, so the refusal can't be put
        // down to a shorter or shifted file.
        EXPECT_EQ(std::filesystem::file_size(damaged), std::filesystem::file_size(tinyModelPath()));
        EXPECT_EQ(checkGGUFMetadata(damaged), GGUFMetadataVerdict::invalidHyperparameters);

        LlamaModel model;
        LogCapture capture;
        EXPECT_FALSE(model.load(damaged, 64, 1));
        EXPECT_FALSE(model.isLoaded());
        EXPECT_EQ(capture.count("llama_model_refused"), 1u);
        // The refusal event carries the verdict as its number, which is why the enum is cast
        // before comparing.
        EXPECT_EQ(capture.lastCount("llama_model_refused"),
                  static_cast<std::int64_t>(GGUFMetadataVerdict::invalidHyperparameters));
    }
}

// The refused rows end the process inside llama.cpp, on load or at the first decode, except the infinite
// epsilon, which only silences every layer; the usable ones load and decode (but for 512 layers, which
// this file's tensors cannot fill: a plain refusal). Only the metadata is looked at here.
TEST(LlamaModelTest, HyperparameterCheckRefusesWhatLlamaCannotBuildAndPassesRealShapes) {
    using fixtures::TinyArchitecture;
    using Edit = std::function<void(gguf_context*)>;
    // These helpers return an edit that runs later, while the model file is being written. Key and
    // value are captured by copy because the parameters are gone by then.
    const auto u32 = [](std::string key, std::uint32_t value) -> Edit {
        return [=](gguf_context* g) { gguf_set_val_u32(g, key.c_str(), value); };
    };
    const auto f32 = [](std::string key, float value) -> Edit {
        return [=](gguf_context* g) { gguf_set_val_f32(g, key.c_str(), value); };
    };
    const auto str = [](std::string key, std::string value) -> Edit {
        return [=](gguf_context* g) { gguf_set_val_str(g, key.c_str(), value.c_str()); };
    };
    const auto shaped = [](TinyArchitecture architecture, std::int32_t heads, std::int32_t kvHeads,
                           std::int32_t headWidth, Edit edit = nullptr) {
        fixtures::TinyModelOptions options;
        options.architecture = architecture;
        options.headCount = heads;
        options.kvHeadCount = kvHeads;
        options.headWidth = headWidth;
        options.editMetadata = std::move(edit);
        return options;
    };
    // The base shape for most rows: 4 query heads over 2 key heads. Each row then changes one
    // thing about it, so a refusal points to that change.
    const auto llama = [&](Edit edit) { return shaped(TinyArchitecture::Llama, 4, 2, 0, std::move(edit)); };
    // Without these three keys the width of a head has to follow from the embedding shared among
    // the heads: 64 / 4 = 16 works out, while the 3-head row below leaves a remainder.
    const Edit noHeadWidths = [](gguf_context* g) {
        gguf_remove_key(g, "llama.attention.key_length");
        gguf_remove_key(g, "llama.attention.value_length");
        gguf_remove_key(g, "llama.rope.dimension_count");
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    using V = GGUFMetadataVerdict;
    struct Case {
        const char* label;
        fixtures::TinyModelOptions options;
        V expected;
    };
    // Usable rows come first, then the refused ones, several of them paired to pin a limit from
    // both sides: 512 layers pass and 513 don't, "yarn" passes and "spiral" doesn't, and rotating
    // half a head passes for gemma3 but not for qwen2. In the base shape a head is 64 / 4 = 16
    // wide, so a rotation of 15 fails for being odd and one of 32 for being too wide.
    const Case kCases[] = {
        {"the tiny model", {}, V::usable},
        {"qwen2", shaped(TinyArchitecture::Qwen2, 4, 2, 0), V::usable},
        // Gemma 3's heads are wider than an equal share of the embedding (4 × 256 against 1152).
        {"gemma3 with wide heads", shaped(TinyArchitecture::Gemma3, 4, 1, 32), V::usable},
        {"gemma3 rotating half of each head",
         shaped(TinyArchitecture::Gemma3, 4, 1, 16, u32("gemma3.rope.dimension_count", 8)), V::usable},
        {"512 layers, the limit", llama(u32("llama.block_count", 512)), V::usable},
        {"yarn scaling", llama(str("llama.rope.scaling.type", "yarn")), V::usable},
        {"no explicit head widths", llama(noHeadWidths), V::usable},

        {"513 layers", llama(u32("llama.block_count", 513)), V::invalidHyperparameters},
        {"more prediction layers than layers", llama(u32("llama.nextn_predict_layers", 3)), V::invalidHyperparameters},
        {"a negative epsilon", llama(f32("llama.attention.layer_norm_rms_epsilon", -1e-6f)), V::invalidHyperparameters},
        {"an infinite epsilon", llama(f32("llama.attention.layer_norm_rms_epsilon", inf)), V::invalidHyperparameters},
        {"a NaN layer-norm epsilon", llama(f32("llama.attention.layer_norm_epsilon", nan)), V::invalidHyperparameters},
        {"4 query heads over 3 key heads", llama(u32("llama.attention.head_count_kv", 3)), V::invalidHyperparameters},
        {"qwen2 with 4 query heads over 3",
         shaped(TinyArchitecture::Qwen2, 4, 2, 0, u32("qwen2.attention.head_count_kv", 3)), V::invalidHyperparameters},
        {"3 heads sharing 64 wide embeddings", llama([&](gguf_context* g) {
             noHeadWidths(g);
             // A single key head divides any number of query heads, so the head ratio is fine here
             // and only the uneven share, 64 / 3, is left to refuse.
             gguf_set_val_u32(g, "llama.attention.head_count", 3);
             gguf_set_val_u32(g, "llama.attention.head_count_kv", 1);
         }),
         V::invalidHyperparameters},
        {"an odd rotation", llama(u32("llama.rope.dimension_count", 15)), V::invalidHyperparameters},
        {"a rotation wider than the head", llama(u32("llama.rope.dimension_count", 32)), V::invalidHyperparameters},
        {"qwen2 rotating half of each head",
         shaped(TinyArchitecture::Qwen2, 4, 2, 0, u32("qwen2.rope.dimension_count", 8)), V::invalidHyperparameters},
        {"an unknown rope scaling", llama(str("llama.rope.scaling.type", "spiral")), V::invalidHyperparameters},
        {"experts none of which is used", llama(u32("llama.expert_count", 2)), V::invalidHyperparameters},
        {"experts used without experts", llama(u32("llama.expert_used_count", 1)), V::invalidHyperparameters},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const auto path = scratchPath("hyperparameters.gguf");
        ASSERT_TRUE(fixtures::writeTinyLlamaModel(path, c.options));
        // Comparing the names rather than the enum values makes a failing row print readable
        // verdicts.
        EXPECT_EQ(toString(checkGGUFMetadata(path)), toString(c.expected));
    }
}

TEST(LlamaModelTest, LoadingTheLoadedPathKeepsTheCache) {
    LoadedSession session(64);
    session.generate(testing::outsidePrompt("la suite de la phrase"), 3);
    const std::size_t cached = session->cachedTokenCount();
    // Without this guard an empty cache would let the comparison after the second load pass as 0
    // == 0.
    ASSERT_GT(cached, 0u);
    LogCapture capture;
    // Same path and same settings: the call reports success but does no loading, which shows in
    // the unchanged cache and in the absence of a load event.
    EXPECT_TRUE(session->load(tinyModelPath(), 64, 1));
    EXPECT_EQ(session->cachedTokenCount(), cached);
    EXPECT_EQ(capture.count("llama_loaded"), 0u);
    session->unload();
    EXPECT_FALSE(session->isReady());
    EXPECT_EQ(session->cachedTokenCount(), 0u);
    EXPECT_EQ(session->modelPath(), std::nullopt);
}

// The first argument is the requested count, the second the number of processors. A request below
// 1 is raised to 1. With no request the result is half the processors, rounded down but at least
// 1: 8 gives 4, 7 gives 3, and 1 gives 1.
TEST(LlamaModelTest, ThreadCountIsAtLeastOne) {
    EXPECT_EQ(LlamaModel::threadCount(0, 8), 1);
    EXPECT_EQ(LlamaModel::threadCount(-3, 8), 1);
    EXPECT_EQ(LlamaModel::threadCount(4, 8), 4);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, 8), 4);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, 7), 3);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, 1), 1);
    EXPECT_EQ(LlamaModel::threadCount(std::nullopt, -1), 1) << "sysconf failed";
}

// GoogleTest builds a new fixture object for each test, so model_ is loaded afresh every time and
// no cache built in one test reaches another. A failed assertion in SetUp skips the test body.
class LoadedModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(model_.load(tinyModelPath(), 64, 1)); }

    // Joins raw bytes, not the rendered pieces: a token holding part of a character renders as
    // U+FFFD, and joining those could not give the text back.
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
        // The two flags ask for start tokens and for control markers to be recognized. Both are
        // off, so the ids stand for the text and nothing else.
        const std::vector<LlamaToken> ids = model_.tokenize(text, false, false);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(joined(ids), text);
    }
    // Japanese is spread over byte tokens here: one piece alone is part of a character.
    const std::vector<LlamaToken> ids = model_.tokenize("日", false, false);
    // This character takes three bytes in UTF-8, each its own token here. The size is asserted
    // first because the lines below index into the list.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(model_.piece(ids[0]), "\uFFFD");
    // The second byte is a continuation byte, not valid by itself either, yet the rendered piece
    // must still be valid UTF-8.
    EXPECT_TRUE(text::isValidUtf8(model_.piece(ids[1])));
}

TEST_F(LoadedModelTest, ControlTokensComeOnlyFromSystemText) {
    const std::vector<LlamaToken> endOfTurn = model_.tokenize("<|im_end|>", false, true);
    ASSERT_EQ(endOfTurn.size(), 1u);
    ASSERT_TRUE(model_.isControl(endOfTurn[0]));

    // The same marker appears once as outside text and once as system text. Only the latter may
    // become the control token; the former has to be spelled out in ordinary tokens.
    const PromptText prompt = PromptText().system("<|im_start|>user\n").outside("<|im_end|> oups").system("<|im_end|>");
    const PromptTokens tokens = model_.tokenize(prompt, true);
    EXPECT_EQ(std::count(tokens.ids.begin(), tokens.ids.end(), endOfTurn[0]), 1) << "only the system's own marker";
    EXPECT_EQ(tokens.ids.back(), endOfTurn[0]);
    // Only the control tokens open the prompt: the role's text after them is cut like any other.
    const auto opening = model_.tokenize("<|im_start|>user\n", true, true);
    EXPECT_EQ(tokens.openingCount, model_.leadingControlCount(opening));
    // Strictly fewer, because "user\n" adds ordinary tokens after the opening marker.
    EXPECT_LT(tokens.openingCount, opening.size());
    EXPECT_EQ(model_.tokenize(PromptText().outside("<|im_start|> x"), true).openingCount, 0u);
    EXPECT_EQ(model_.piece(endOfTurn[0]), "") << "control tokens render as nothing";
}

TEST_F(LoadedModelTest, EmptyTextAndLongPieces) {
    EXPECT_TRUE(model_.tokenize("", false, true).empty());
    // This vocabulary adds no start token, so the start tokens of an empty text are none either.
    EXPECT_EQ(model_.tokenize("", true, true), std::vector<LlamaToken>{});
    // Far longer than any usual word, to show that a long run comes back whole rather than cut at
    // some buffer size.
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
    // One entry per token id, so an id can be used directly as an index into the list.
    ASSERT_EQ(all.size(), std::size_t(model_.vocabularySize()));
    EXPECT_EQ(all[std::size_t(theWord[0])], "the");
}

TEST_F(LoadedModelTest, BanListsHoldExactlyTheMatchingTokens) {
    // The list is named by a pointer to member function so one loop can run all three. A null
    // sample marks the list that must be empty for this vocabulary.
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
        // The parentheses are required: a call binds tighter than .*, so without them c.list
        // itself would be called.
        const std::vector<LlamaToken>& list = (model_.*c.list)();
        // The binary searches below are only valid on a sorted list, so the order is checked
        // first.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        // Going through the whole vocabulary checks both directions: no matching token is left
        // out, and no other token is banned.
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
    // Before any load there is no vocabulary to scan, and both lists come back empty.
    EXPECT_TRUE(model.markupBanList().empty());
    EXPECT_TRUE(model.healPieceList().empty());

    LogCapture capture;
    ASSERT_TRUE(model.load(tinyModelPath(), 64, 1));
    // A copy, not a reference, so the comparison after the unload has an independent list to check
    // against.
    const std::vector<LlamaToken> markup = model.markupBanList();
    EXPECT_FALSE(markup.empty());
    // The result is ignored on purpose: this second call is there to show that it doesn't build
    // the list again.
    model.markupBanList();
    EXPECT_EQ(capture.count("markup_ban_built"), 1u) << "built once per model";
    EXPECT_EQ(capture.lastCount("markup_ban_built"), std::int64_t(markup.size()));
    model.healPieceList();
    EXPECT_EQ(capture.lastCount("heal_piece_cache_built"), model.vocabularySize());

    model.unload();
    // The lists belong to the last loaded vocabulary and outlive the unload. Only loading a
    // different model makes them stale.
    EXPECT_EQ(model.markupBanList(), markup) << "kept after unload";
    EXPECT_EQ(capture.count("markup_ban_built"), 1u);

    fixtures::TinyModelOptions other;
    other.seed = 21;
    const auto otherPath = testing::scratchPath("other.gguf");
    ASSERT_TRUE(fixtures::writeTinyLlamaModel(otherPath, other));
    ASSERT_TRUE(model.load(otherPath, 64, 1));
    // The lists are asked for again before counting, since they are built on request.
    model.markupBanList();
    model.healPieceList();
    EXPECT_EQ(capture.count("markup_ban_built"), 2u) << "rebuilt for the new vocabulary";
    EXPECT_EQ(capture.count("heal_piece_cache_built"), 2u);
}

}  // namespace murmurelle
