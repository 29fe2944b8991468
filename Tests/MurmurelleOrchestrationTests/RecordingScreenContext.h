#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "MurmurelleBase/Executor.h"

#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// The enricher as the program has it: every completion comes back on the main thread, in a task of
// its own, never inside the call.
class RecordingScreenContext final : public ScreenContextControl {
public:
    explicit RecordingScreenContext(Executor& main) : main_(main) {}

    std::vector<bool> captureSwitches;
    std::vector<std::vector<std::string>> languages;
    bool permission = true;
    int prompts = 0;
    int invalidations = 0;
    std::vector<std::string> frontmostNoted;

    void setCaptureEnabled(bool enabled, UniqueFunction<void()> done) override {
        captureSwitches.push_back(enabled);
        if (done) main_.post(std::move(done));
    }
    void setOCRLanguages(std::vector<std::string> list) override { languages.push_back(std::move(list)); }
    bool hasCapturePermission() override { return permission; }
    void forcePermissionPrompt(UniqueFunction<void()> done) override {
        ++prompts;
        if (done) main_.post(std::move(done));
    }

    // The enricher's side of the pass: snapshots wait in `pendingContexts` until the test answers.
    bool capturing = false;
    std::vector<std::optional<Rect>> contextRequests;
    std::vector<ContextDone> pendingContexts;
    // The caret resolver: its estimate, and the refinements it promised.
    std::optional<Rect> estimatedCaret;
    int caretResolutions = 0;
    std::vector<UniqueFunction<void()>> refinements;
    std::optional<CalibratedMetrics> metrics;

    void isCapturing(UniqueFunction<void(bool)> done) override {
        main_.post([done = std::move(done), capturing = capturing]() mutable { done(capturing); });
    }
    void invalidate() override { ++invalidations; }
    void noteFrontmost(const std::string& bundleID) override { frontmostNoted.push_back(bundleID); }
    void snapshot(std::optional<Rect> focusedFieldRect, ContextDone done) override {
        contextRequests.push_back(focusedFieldRect);
        pendingContexts.push_back(std::move(done));
    }
    // Answers every waiting snapshot with this context.
    void answerContexts(const std::string& prefix, std::optional<std::string> visible = std::nullopt) {
        auto pending = std::move(pendingContexts);
        pendingContexts.clear();
        for (auto& done : pending) done(prefix, visible);
    }
    std::optional<Rect> resolveCaret(const AXSnapshot& snapshot, UniqueFunction<void()> onRefined) override {
        ++caretResolutions;
        if (onRefined) refinements.push_back(std::move(onRefined));
        return snapshot.caretRect ? snapshot.caretRect : estimatedCaret;
    }
    std::optional<CalibratedMetrics> calibration(const std::string&) override { return metrics; }

private:
    Executor& main_;
};

}  // namespace murmurelle::testing
