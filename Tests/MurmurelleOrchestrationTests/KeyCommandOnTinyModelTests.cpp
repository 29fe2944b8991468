#include "KeyCommandFixture.h"

#include "Murmurelle/Runtime/LlamaSuggestionEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;

// The model the build writes: random weights, so its words mean nothing, but every step runs through
// llama.cpp for real.
std::string tinyModelPath() {
    const char* fixtures = std::getenv("MURMURELLE_FIXTURES");
    EXPECT_NE(fixtures, nullptr) << "ctest sets MURMURELLE_FIXTURES for every test";
    return (std::filesystem::path(fixtures ? fixtures : ".") / "tiny-llama.gguf").string();
}

// llama.cpp on one thread: spinning compute threads beside the other tests' cost far more than they give
// on a model this small.
class OneThreadEngine final : public SuggestionEngine {
public:
    OneThreadEngine(const Clock& clock, const Environment& environment) : engine_(clock, environment) {}
    void load(std::string modelPath, std::uint32_t contextTokens, std::optional<std::int32_t>, Executor& caller,
              UniqueFunction<void(bool)> done) override {
        engine_.load(std::move(modelPath), contextTokens, 1, caller, std::move(done));
    }
    void unload(Executor& caller, UniqueFunction<void()> done) override { engine_.unload(caller, std::move(done)); }
    void setCorpus(std::vector<std::string> texts, Executor& caller, UniqueFunction<void()> done) override {
        engine_.setCorpus(std::move(texts), caller, std::move(done));
    }
    void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, CancelToken cancel,
                  LlamaTokenCallback onToken, Executor& caller, UniqueFunction<void(GenerationOutcome)> done) override {
        UniqueFunction<void()> run = [this, prompt = std::move(prompt), maxTokens, sampling = std::move(sampling),
                                      cancel = std::move(cancel), onToken = std::move(onToken), &caller,
                                      done = std::move(done)]() mutable {
            engine_.generate(std::move(prompt), maxTokens, std::move(sampling), std::move(cancel), std::move(onToken),
                             caller, std::move(done));
        };
        if (held_)
            held_->push_back(std::move(run));
        else
            run();
    }
    // Generations asked for meanwhile wait until `release`: what the key does is then not raced by
    // what the model says on its own thread.
    void hold() { held_.emplace(); }
    void release() {
        auto waiting = std::move(*held_);
        held_.reset();
        for (auto& run : waiting) run();
    }
    void tokenize(std::string text, Executor& caller, UniqueFunction<void(std::vector<LlamaToken>)> done) override {
        engine_.tokenize(std::move(text), caller, std::move(done));
    }

private:
    LlamaSuggestionEngine engine_;
    std::optional<std::vector<UniqueFunction<void()>>> held_;
};

class KeyCommandsOnTinyModel : public KeyCommandFixture {
protected:
    KeyCommandsOnTinyModel()
        : KeyCommandFixture([](AppHarness& h) {
              h.environment.set("HOME", std::getenv("HOME"));
              h.environment.set("MURMURELLE_GGUF", tinyModelPath());
              h.suggestionEngine = std::make_shared<OneThreadEngine>(Clock::system(), h.environment);
          }) {}

    OneThreadEngine& engine() { return static_cast<OneThreadEngine&>(*h.suggestionEngine); }

    // Whether the generation running now has ended, on real time.
    bool waitForGeneration() {
        const auto task = predictor().planner().currentTask();
        return !task || h.main.runUntil([&] { return task->isFinished(); }, 60s);
    }
};

TEST_F(KeyCommandsOnTinyModel, AcceptsAndDismissesBesideARealGeneration) {
    h.app->warmth().textBeforeCaret("Bonjour, je");
    ASSERT_TRUE(
        h.main.runUntil([&] { return predictor().isModelReady() && h.log.contains("ghost_warm_reload"); }, 60s));
    ASSERT_EQ(predictor().loadState.get(), PredictorViewModel::LoadState{PredictorViewModel::Ready{}});

    // A real generation for the text, then a Tab while a newer one runs: the accept stops it, and
    // nothing it still says is shown.
    h.environment.set("MURMURELLE_LONGGHOST_OFF", "");
    predictor().predict("Bonjour, je ", "", "", std::nullopt);
    ASSERT_TRUE(waitForGeneration());
    EXPECT_TRUE(h.log.contains("llm_done_stored"));

    showGhost("Bonjour, je", " vous écris demain");
    engine().hold();
    predictor().predict("Bonjour, je vous", "", "", std::nullopt);
    pressAndLand(Key::tab);
    engine().release();
    ASSERT_TRUE(waitForGeneration());
    h.main.runUntilIdle();
    EXPECT_EQ(predictor().suggestion.get(), "");
    EXPECT_EQ(remainder(), "écris demain");

    pressAndLand(Key::tab);
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour, je vous écris demain");
    EXPECT_EQ(h.log.count("partial_accept"), 3u);
    EXPECT_FALSE(h.keys.active);
    ASSERT_EQ(history().size(), 1u);

    // Esc over a ghost with a generation in flight: dismissed, and the completions forgotten.
    showGhost("Bonjour, je vous écris demain", " matin");
    engine().hold();
    predictor().predict("Bonjour, je vous écris demain", "", "", std::nullopt);
    pressAndLand(Key::esc);
    engine().release();
    ASSERT_TRUE(waitForGeneration());
    h.main.runUntilIdle();
    EXPECT_EQ(predictor().suggestion.get(), "");
    EXPECT_EQ(predictor().cache().size(), 0u);
    EXPECT_TRUE(dismissedFor("Bonjour, je vous écris demain"));

    // A minute without a change frees the engine.
    h.main.advance(60s);
    ASSERT_TRUE(h.main.runUntil([&] { return !predictor().isModelReady(); }, 60s));
    h.main.runUntil([&] { return h.log.contains("ghost_idle_unload"); }, 10s);
    EXPECT_EQ(h.log.count("ghost_idle_unload"), 1u);
}

}  // namespace
}  // namespace murmurelle::testing
