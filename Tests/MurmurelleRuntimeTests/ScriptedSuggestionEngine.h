#pragma once

#include "Murmurelle/Runtime/SuggestionEngine.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// An engine that answers from a script, on the calling thread: each generation hands over the tokens
// of the next scripted run (checking the cancel token before each, as the real engine does) and posts
// its metrics to the caller.
class ScriptedSuggestionEngine final : public SuggestionEngine {
public:
    struct Run {
        std::vector<std::string> tokens;
        LlamaMetrics metrics;
        std::function<void(std::size_t index)> beforeToken;  // e.g. to cancel half-way
        std::optional<GenerationOutcome::End> end;           // else from how the tokens went
        // A slow model: nothing of the run is handed over before the test calls `releaseHeld()`.
        bool held = false;
    };
    struct Call {
        std::string prompt;
        int maxTokens = 0;
        LlamaSampling sampling;
    };

    void script(Run run) { runs_.push_back(std::move(run)); }
    void script(std::vector<std::string> tokens, LlamaMetrics metrics = {}) {
        runs_.push_back(Run{std::move(tokens), metrics, {}, std::nullopt});
    }

    void load(std::string modelPath, std::uint32_t contextTokens, std::optional<std::int32_t>, Executor& caller,
              UniqueFunction<void(bool)> done) override {
        loadedPaths.push_back(modelPath);
        lastContextTokens = contextTokens;
        auto finish = [this, &caller, done = std::move(done)]() mutable {
            loaded_ = loadSucceeds;
            caller.post([done = std::move(done), ok = loaded_]() mutable { done(ok); });
        };
        if (holdLoads) {
            heldLoads_.push_back(std::move(finish));
            return;
        }
        finish();
    }
    // A slow load, with `holdLoads`: the engine is loaded once the test calls this.
    void releaseLoads() {
        auto held = std::move(heldLoads_);
        heldLoads_.clear();
        for (auto& finish : held) finish();
    }
    void unload(Executor& caller, UniqueFunction<void()> done) override {
        ++unloads;
        loaded_ = false;
        caller.post(std::move(done));
    }
    void setCorpus(std::vector<std::string> texts, Executor& caller, UniqueFunction<void()> done) override {
        corpus = std::move(texts);
        ++corpusSets;
        caller.post(std::move(done));
    }
    void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, CancelToken cancel,
                  LlamaTokenCallback onToken, Executor& caller, UniqueFunction<void(GenerationOutcome)> done) override {
        calls.push_back(Call{prompt.flattened(), maxTokens, sampling});
        Run run;
        if (!runs_.empty()) {
            run = std::move(runs_.front());
            runs_.pop_front();
        }
        auto answer = [run = std::move(run), maxTokens, cancel, onToken = std::move(onToken), &caller,
                       done = std::move(done)]() mutable {
            using End = GenerationOutcome::End;
            End end =
                run.tokens.size() > static_cast<std::size_t>(std::max(maxTokens, 0)) ? End::tokenLimit : End::finished;
            for (std::size_t i = 0; i < run.tokens.size() && static_cast<int>(i) < maxTokens; ++i) {
                if (run.beforeToken) run.beforeToken(i);
                if (cancel.isCancelled()) {
                    end = End::cancelled;
                    break;
                }
                if (!onToken(run.tokens[i])) {
                    end = End::stoppedByCaller;
                    break;
                }
            }
            const GenerationOutcome outcome{run.end.value_or(end), run.metrics};
            caller.post([done = std::move(done), outcome]() mutable { done(outcome); });
        };
        if (run.held) {
            held_.push_back(std::move(answer));
            return;
        }
        answer();
    }
    // Hands over the runs held back so far, oldest first; returns how many there were.
    std::size_t releaseHeld() {
        auto held = std::move(held_);
        held_.clear();
        for (auto& answer : held) answer();
        return held.size();
    }
    std::size_t heldRuns() const { return held_.size(); }
    void tokenize(std::string text, Executor& caller, UniqueFunction<void(std::vector<LlamaToken>)> done) override {
        std::vector<LlamaToken> ids;
        if (loaded_)
            for (unsigned char byte : text) ids.push_back(byte);
        caller.post([done = std::move(done), ids = std::move(ids)]() mutable { done(std::move(ids)); });
    }

    bool loadSucceeds = true;
    bool holdLoads = false;
    std::vector<std::string> loadedPaths;
    std::uint32_t lastContextTokens = 0;
    int unloads = 0;
    std::vector<std::string> corpus;
    int corpusSets = 0;
    std::vector<Call> calls;

private:
    std::deque<Run> runs_;
    std::vector<UniqueFunction<void()>> held_;
    std::vector<UniqueFunction<void()>> heldLoads_;
    bool loaded_ = false;
};

}  // namespace murmurelle::testing
