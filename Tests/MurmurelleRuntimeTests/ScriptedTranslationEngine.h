/*
 * Plays a translation engine in tests: it records what it is asked and answers from public fields
 * the test sets beforehand. Loading, unloading, counting and generating all post their answer to
 * the caller's executor, so a callback runs only once the test runs that executor. `loadedPath`
 * ties the calls together: a load that succeeds sets it, an unload clears it, and a generation
 * without it ends as failed.
 */
#pragma once

#include "Murmurelle/Runtime/TranslationEngine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// An engine whose model says what the test wrote: the pieces of `reply`, then the end of its turn.
// Every answer is posted to the caller, as the real engine's are; loads can be held back.
class ScriptedTranslationEngine final : public TranslationEngine {
public:
    struct Load {
        std::string path;
        std::uint32_t contextTokens;
        std::int32_t threads;
    };
    struct Generation {
        PromptText prompt;
        int maxTokens;
        LlamaSampling sampling;
    };

    void load(std::string modelPath, std::uint32_t contextTokens, std::int32_t threads, Executor& caller,
              UniqueFunction<void(bool)> done) override {
        // Recorded before the hold, so a test can see the request while the load is still under
        // way.
        loads.push_back({modelPath, contextTokens, threads});
        auto finish = [this, &caller, modelPath, done = std::move(done)]() mutable {
            // Decided when the load finishes, not when it is asked: a held load follows the
            // `loadSucceeds` in place at its release.
            const bool loaded = loadSucceeds(modelPath);
            loadedPath = loaded ? std::optional<std::string>(modelPath) : std::nullopt;
            caller.post([loaded, done = std::move(done)]() mutable { done(loaded); });
        };
        if (holdLoads) {
            heldLoads.emplace_back(std::move(finish));
        } else {
            finish();
        }
    }

    void unload(Executor& caller, UniqueFunction<void()> done) override {
        ++unloads;
        loadedPath.reset();
        caller.post(std::move(done));
    }

    void countPromptTokens(PromptText prompt, Executor& caller, UniqueFunction<void(std::size_t)> done) override {
        counted.push_back(std::move(prompt));
        caller.post([tokens = promptTokens, done = std::move(done)]() mutable { done(tokens); });
    }

    void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, LlamaTokenCallback onToken,
                  Executor& caller, UniqueFunction<void(GenerationOutcome)> done) override {
        generations.push_back({std::move(prompt), maxTokens, std::move(sampling)});
        // Whether a model is loaded, the reply, the end and the metrics are all read at the call.
        // Changing the script afterwards leaves a generation already asked as it was.
        std::vector<std::string> pieces = loadedPath ? reply : std::vector<std::string>{};
        // Without a model the real engine fails; a scripted `end` stands for any other way it ends.
        const std::optional<GenerationOutcome::End> forced =
            loadedPath ? end : std::optional<GenerationOutcome::End>(GenerationOutcome::End::failed);
        caller.post([pieces = std::move(pieces), maxTokens, metrics = metrics, forced, onToken = std::move(onToken),
                     done = std::move(done)]() mutable {
            using End = GenerationOutcome::End;
            End ended = End::finished;
            for (int i = 0; i < static_cast<int>(pieces.size()) && !forced; ++i) {
                // Checked before the piece is handed over, so the limit is reported only when
                // something is left to say. With `maxTokens` 3, four pieces give three and
                // tokenLimit, while three pieces give three and finished.
                if (i == maxTokens) {
                    ended = End::tokenLimit;
                    break;
                }
                if (!onToken(pieces[static_cast<std::size_t>(i)])) {
                    ended = End::stoppedByCaller;
                    break;
                }
            }
            done(GenerationOutcome{forced.value_or(ended), metrics});
        });
    }

    void releaseLoads() {
        // Moved out first, so a load held while these finish joins an empty list instead of
        // changing the one being walked.
        auto held = std::move(heldLoads);
        heldLoads.clear();
        for (auto& finish : held) finish();
    }

    std::function<bool(const std::string&)> loadSucceeds = [](const std::string&) { return true; };
    bool holdLoads = false;
    std::size_t promptTokens = 100;
    std::vector<std::string> reply = {"Hello", " there", "."};
    LlamaMetrics metrics{12, 40.0, std::nullopt};
    std::optional<GenerationOutcome::End> end;  // set: the generation ends so, before any piece

    std::vector<Load> loads;
    int unloads = 0;
    std::vector<PromptText> counted;
    std::vector<Generation> generations;
    std::optional<std::string> loadedPath;

private:
    std::vector<UniqueFunction<void()>> heldLoads;
};

}  // namespace murmurelle::testing
