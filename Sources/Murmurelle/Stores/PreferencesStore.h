#pragma once

#include "Murmurelle/Stores/AllowlistStore.h"
#include "Murmurelle/Stores/CompletionLength.h"
#include "Murmurelle/Stores/ConversationTargetStore.h"
#include "Murmurelle/Stores/HUDAnchorStore.h"
#include "Murmurelle/Stores/Setting.h"
#include "Murmurelle/Stores/ToneStore.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleCore/InstructModel.h"
#include "MurmurelleInput/KeyBindings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murmurelle {

class ModelDownloadManager;
class TypingHistoryStore;

// Every user setting, read once from the user defaults at construction and written back at every set,
// and the long-lived stores the windows and the orchestration reach through it. Main thread only.
class PreferencesStore {
public:
    // The two owned services need platform pieces that only the composition root picks; it hands over
    // how to make them, and the store makes them in its own order.
    struct Makers {
        std::function<std::unique_ptr<ModelDownloadManager>()> modelDownloads;
        std::function<std::unique_ptr<TypingHistoryStore>()> history;
    };

    PreferencesStore(UserDefaults& defaults, Makers makers, const std::filesystem::path& storeFolder, Clock& clock,
                     const Environment& environment);
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

private:
    UserDefaults& defaults_;
    // Declared, so made, before the settings are read.
    AllowlistStore allowlist_;
    HUDAnchorStore hudAnchors_;
    ConversationTargetStore conversationTargets_;
    ToneStore tones_;
    std::unique_ptr<ModelDownloadManager> modelDownloads_;
    std::unique_ptr<TypingHistoryStore> history_;

public:
    // The settings, in the order they are read; each is stored under its own name.
    Setting<bool> enabled;
    Setting<bool> enrichmentEnabled;
    Setting<bool> captureEnabled;
    Setting<std::string> modelID;
    Setting<std::string> ggufModelID;
    Setting<bool> ocrLangFR;
    Setting<bool> ocrLangEN;
    Setting<bool> ocrLangES;
    Setting<bool> typoEnabled;
    Setting<bool> emojiEnabled;
    Setting<CompletionLength> completionLength;
    Setting<bool> hideOnTypo;
    Setting<bool> personalizationEnabled;
    Setting<double> personalizationStrength;  // not clamped here; its users clamp it
    Setting<bool> personalizationOnboardingShown;
    Setting<bool> storeWithoutAccepted;
    Setting<bool> partialAcceptEnabled;
    Setting<AcceptAllKey> acceptAllKey;
    Setting<CommitKey> commitKey;
    Setting<TargetCycleKey> targetCycleKey;
    Setting<InstructModel> translationModel;
    Setting<bool> trailingSpaceOnPartial;
    Setting<bool> prefixCorrectionEnabled;

    static constexpr std::string_view defaultModelID = "mlx-community/gemma-3-1b-pt-4bit";

    // The recognition languages switched on, in a fixed order; never empty ("fr-FR" when none is on).
    std::vector<std::string> ocrLanguages() const;

    AllowlistStore& allowlist() { return allowlist_; }
    HUDAnchorStore& hudAnchors() { return hudAnchors_; }
    ConversationTargetStore& conversationTargets() { return conversationTargets_; }
    ToneStore& tones() { return tones_; }
    ModelDownloadManager& modelDownloads() { return *modelDownloads_; }
    TypingHistoryStore& history() { return *history_; }
    // The same domain also holds keys that other parts read and write directly
    // ("customAIInstructions", "onboardingDone", "corpusPrunedV2", "corpusPrunedV3").
    UserDefaults& defaults() { return defaults_; }
};

}  // namespace murmurelle
