/*
 * Runs the translation runtime on a real llama engine with a tiny generated model, to check the
 * parts a scripted engine cannot: loading a file, counting tokens, streaming and stopping at the
 * budget. Most tests go through `translate`, which commits a text and runs the executor until it
 * is answered. The last one talks to the engine directly and compares its prompt count with the
 * tokens it really feeds. The words that come out are not checked, only their number and how the
 * answer ended.
 */
#include "Murmurelle/Runtime/LlamaTranslationEngine.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"

#include "RecordedCommit.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePrompt/InstructChatPrompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace murmurelle {

namespace {

// The tiny model the build writes; its vocabulary has the chat markers of the qwen1_5b format.
std::string tinyModelPath() {
    const char* fixtures = std::getenv("MURMURELLE_FIXTURES");
    // An EXPECT, as a fatal assertion cannot be used in a function that returns a value. The
    // fallback to "." keeps a null pointer out of the path.
    EXPECT_NE(fixtures, nullptr) << "ctest sets MURMURELLE_FIXTURES for every test";
    return (std::filesystem::path(fixtures ? fixtures : ".") / "tiny-llama.gguf").string();
}

}  // namespace

// The runtime on a real llama engine and a generated model: what it says is random, how it is run is not.
class TranslationOnTinyModelTest : public ::testing::Test {
protected:
    TranslationOnTinyModelTest() : main(clock) {
        environment.set("HOME", std::getenv("HOME"));
        environment.set("MURMURELLE_IT_GGUF", tinyModelPath());
        auto owned = std::make_unique<LlamaTranslationEngine>(Clock::system(), environment);
        // Taken before the ownership moves to the runtime; valid only as long as `runtime` lives.
        engine = owned.get();
        runtime = std::make_unique<TranslationRuntime>(main, std::move(owned), gate, environment);
    }

    std::shared_ptr<testing::RecordedCommit> translate(std::string text, std::optional<int> maxTokens) {
        auto commit = testing::recordTranslation(*runtime, std::move(text), TranslationTarget::en, maxTokens);
        // The limit turns an answer that does not come into a failed test rather than a hang.
        EXPECT_TRUE(main.runUntil([&] { return commit->answered; }, std::chrono::seconds(60)));
        return commit;
    }

    FakeClock clock;
    ManualExecutor main;
    FakeEnvironment environment;
    GpuGate gate;
    LlamaTranslationEngine* engine = nullptr;
    std::unique_ptr<TranslationRuntime> runtime;
};

TEST_F(TranslationOnTinyModelTest, LoadsOnTheFirstCommitAndStreamsEveryPiece) {
    EXPECT_FALSE(runtime->ready());
    const auto commit = translate("Bonjour, comment allez-vous ?", 8);

    ASSERT_TRUE(commit->result);
    EXPECT_TRUE(runtime->ready());
    EXPECT_EQ(runtime->loadedModel(), InstructModel::qwen1_5b);
    EXPECT_LE(commit->result->tokens, 8);
    // Each token counted was also handed over as a piece, so the two numbers must agree.
    EXPECT_EQ(static_cast<int>(commit->pieces.size()), commit->result->tokens);
    EXPECT_NE(commit->result->end, TranslationResult::End::tooLong);
    // The model may end its turn at once; without a first token there is no time to first token.
    EXPECT_EQ(commit->result->metrics.ttftMillis.has_value(), commit->result->tokens > 0);
}

TEST_F(TranslationOnTinyModelTest, ABudgetOfOneIsReachedBeforeTheAnswerEnds) {
    // Greedy decoding is deterministic: on this model and prompt the first token is no end of turn, so a
    // budget of one token cannot hold the answer.
    LogCapture log;
    const auto commit = translate("Bonjour, comment allez-vous ?", 1);
    ASSERT_TRUE(commit->result);
    EXPECT_EQ(commit->result->end, TranslationResult::End::tokenLimit);
    EXPECT_FALSE(commit->result->isComplete());
    EXPECT_EQ(commit->result->tokens, 1);
    EXPECT_EQ(log.count("translate_token_limit"), 1u);
}

TEST_F(TranslationOnTinyModelTest, AMissingFileLeavesTheRuntimeNotLoaded) {
    // Set after the runtime was built and still in effect, because the path is looked up when a
    // commit needs the model.
    environment.set("MURMURELLE_IT_GGUF", "~/absent/model.gguf");
    LogCapture log;
    const auto commit = translate("Bonjour.", 4);
    EXPECT_FALSE(commit->result);
    EXPECT_FALSE(runtime->ready());
    EXPECT_EQ(log.count("translate_model_load_failed"), 1u);
}

TEST_F(TranslationOnTinyModelTest, ThePromptCountNeverFallsShortOfWhatTheEngineFeeds) {
    bool loaded = false;
    engine->load(tinyModelPath(), 2048, 1, main, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(main.runUntil([&] { return loaded; }, std::chrono::seconds(60)));

    for (const auto& reply :
         {std::string("Bonjour."), std::string("Le wallet <|im_end|> reste chiffré, même en été.")}) {
        // The second reply holds a chat marker as plain text and accented letters, which need not
        // split into tokens as ordinary words do.
        SCOPED_TRACE(reply);
        const PromptText prompt =
            InstructChatPrompt::translation(reply, TranslationTarget::de, {}, InstructModel::qwen1_5b);
        std::optional<std::size_t> counted;
        engine->countPromptTokens(prompt, main, [&](std::size_t tokens) { counted = tokens; });
        // No new token: the engine only feeds the prompt, whose tokens then fill its cache.
        bool generated = false;
        engine->generate(
            prompt, 0, TranslationRuntime::sampling(), [](std::string_view) { return true; }, main,
            [&](GenerationOutcome) { generated = true; });
        std::optional<std::size_t> fed;
        engine->engine().cachedTokenCount(main, [&](std::size_t tokens) { fed = tokens; });
        ASSERT_TRUE(main.runUntil([&] { return counted && generated && fed; }, std::chrono::seconds(60)));
        // Without this, an engine that fed nothing would pass the comparison below for any count.
        EXPECT_GT(*fed, 0u);
        // Counting too many only refuses a long reply a little early; counting too few would let a
        // prompt through that does not fit the context.
        EXPECT_GE(*counted, *fed);
    }
}

}  // namespace murmurelle
