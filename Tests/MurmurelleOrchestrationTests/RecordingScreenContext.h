#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"

#include <vector>

namespace murmurelle::testing {

class RecordingScreenContext final : public ScreenContextControl {
public:
    std::vector<bool> captureSwitches;
    std::vector<std::vector<std::string>> languages;
    bool permission = true;
    int prompts = 0;
    int invalidations = 0;

    void setCaptureEnabled(bool enabled, UniqueFunction<void()> done) override {
        captureSwitches.push_back(enabled);
        if (done) done();
    }
    void setOCRLanguages(std::vector<std::string> list) override { languages.push_back(std::move(list)); }
    void invalidate() override { ++invalidations; }
    bool hasCapturePermission() override { return permission; }
    void forcePermissionPrompt(UniqueFunction<void()> done) override {
        ++prompts;
        if (done) done();
    }
};

}  // namespace murmurelle::testing
