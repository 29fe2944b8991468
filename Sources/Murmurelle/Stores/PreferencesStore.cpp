/*
 * Builds the whole set of user settings from the user defaults, together with the stores and
 * services that live as long as they do. Each setting gets its first value from a small typed
 * reader that falls back to a default when the stored value is absent or unusable. From then on
 * the Setting object holds the value in memory and writes it back under the same key, so the
 * defaults are not read again here. Construction itself stores no setting: a default stays
 * unwritten until someone sets it.
 */
#include "Murmurelle/Stores/PreferencesStore.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include <cassert>

namespace murmurelle {

namespace {

// A stored value of another type than the setting's, like a missing one, gives the default.
bool readBool(const UserDefaults& defaults, std::string_view key, bool fallback) {
    const auto* value = defaults.value(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

double readNumber(const UserDefaults& defaults, std::string_view key, double fallback) {
    const auto* value = defaults.value(key);
    // Accepts integers too, so a stored 1 reads as 1.0.
    return value && value->is_number() ? value->get<double>() : fallback;
}

std::optional<std::string> readText(const UserDefaults& defaults, std::string_view key) {
    const auto* value = defaults.value(key);
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

// Empty both when nothing usable is stored and when the text names no case of E, so a case name
// that no longer exists leads to the caller's default instead of an error.
template <class E>
std::optional<E> readCase(const UserDefaults& defaults, std::string_view key) {
    const auto text = readText(defaults, key);
    return text ? fromString<E>(*text) : std::nullopt;
}

template <class E>
E readCase(const UserDefaults& defaults, std::string_view key, E fallback) {
    return readCase<E>(defaults, key).value_or(fallback);
}

std::string readGGUFModelID(const UserDefaults& defaults) {
    // The catalogue is asked only when nothing is stored; any stored text is taken as it is.
    if (auto stored = readText(defaults, "ggufModelID")) return *stored;
    return GGUFModelOption::defaultID();
}

// Uses the form of readCase without a fallback, so the default is worked out from the environment
// only when no known model is stored. Unlike the model identifier above, an unknown name is not
// kept.
InstructModel readTranslationModel(const UserDefaults& defaults, const Environment& environment) {
    if (auto stored = readCase<InstructModel>(defaults, "translationModel")) return *stored;
    return TranslationRuntime::defaultModel(environment);
}

}  // namespace

// Members are made in the order the header declares them, whatever the order of this list: the
// four file stores, then the two services, then the settings. Anything a maker writes to these
// defaults is therefore seen by the settings. Both maker functions must be filled in, since
// calling an empty std::function throws. Each key appears twice, once for writing and once for
// reading, and the two must be the same, or a changed setting would be back at its old value or
// default at the next start.
PreferencesStore::PreferencesStore(UserDefaults& defaults, Makers makers, const std::filesystem::path& storeFolder,
                                   Clock& clock, const Environment& environment)
    : defaults_(defaults),
      allowlist_(storeFolder / "allowlist.json", clock),
      hudAnchors_(storeFolder / "hud-anchors.json", clock),
      conversationTargets_(storeFolder / "conversation-targets.json", clock),
      tones_(storeFolder / "tones.json", clock),
      modelDownloads_(makers.modelDownloads()),
      history_(makers.history()),
      enabled(defaults, "enabled", readBool(defaults, "enabled", true)),
      enrichmentEnabled(defaults, "enrichmentEnabled", readBool(defaults, "enrichmentEnabled", true)),
      captureEnabled(defaults, "captureEnabled", readBool(defaults, "captureEnabled", false)),
      modelID(defaults, "modelID", readText(defaults, "modelID").value_or(std::string(defaultModelID))),
      ggufModelID(defaults, "ggufModelID", readGGUFModelID(defaults)),
      ocrLangFR(defaults, "ocrLangFR", readBool(defaults, "ocrLangFR", true)),
      ocrLangEN(defaults, "ocrLangEN", readBool(defaults, "ocrLangEN", true)),
      ocrLangES(defaults, "ocrLangES", readBool(defaults, "ocrLangES", false)),
      typoEnabled(defaults, "typoEnabled", readBool(defaults, "typoEnabled", true)),
      emojiEnabled(defaults, "emojiEnabled", readBool(defaults, "emojiEnabled", true)),
      completionLength(defaults, "completionLength",
                       readCase<CompletionLength>(defaults, "completionLength", CompletionLength::medium)),
      hideOnTypo(defaults, "hideOnTypo", readBool(defaults, "hideOnTypo", true)),
      personalizationEnabled(defaults, "personalizationEnabled", readBool(defaults, "personalizationEnabled", false)),
      personalizationStrength(defaults, "personalizationStrength",
                              readNumber(defaults, "personalizationStrength", 1.0)),
      personalizationOnboardingShown(defaults, "personalizationOnboardingShown",
                                     readBool(defaults, "personalizationOnboardingShown", false)),
      storeWithoutAccepted(defaults, "storeWithoutAccepted", readBool(defaults, "storeWithoutAccepted", true)),
      partialAcceptEnabled(defaults, "partialAcceptEnabled", readBool(defaults, "partialAcceptEnabled", true)),
      acceptAllKey(defaults, "acceptAllKey",
                   readCase<AcceptAllKey>(defaults, "acceptAllKey", AcceptAllKey::rightArrow)),
      commitKey(defaults, "commitKey", readCase<CommitKey>(defaults, "commitKey", CommitKey::cmdReturn)),
      targetCycleKey(defaults, "targetCycleKey",
                     readCase<TargetCycleKey>(defaults, "targetCycleKey", TargetCycleKey::cmdShiftRight)),
      translationModel(defaults, "translationModel", readTranslationModel(defaults, environment)),
      trailingSpaceOnPartial(defaults, "trailingSpaceOnPartial", readBool(defaults, "trailingSpaceOnPartial", true)),
      prefixCorrectionEnabled(defaults, "prefixCorrectionEnabled",
                              readBool(defaults, "prefixCorrectionEnabled", true)) {
    // Makers must not return null: modelDownloads() and history() dereference these pointers
    // without a check, and the assert is gone in builds with NDEBUG.
    assert(modelDownloads_ && history_ && "the composition root makes both services");
}

// Defined here because the header only forward-declares the two service classes, and unique_ptr
// needs their full types to delete them.
PreferencesStore::~PreferencesStore() = default;

std::vector<std::string> PreferencesStore::ocrLanguages() const {
    // Reads the settings afresh at each call, so a switch takes effect with the next call. With
    // the defaults, French and English on and Spanish off, the result is "fr-FR", "en-US".
    std::vector<std::string> languages;
    if (ocrLangFR.get()) languages.emplace_back("fr-FR");
    if (ocrLangEN.get()) languages.emplace_back("en-US");
    if (ocrLangES.get()) languages.emplace_back("es-ES");
    if (languages.empty()) languages.emplace_back("fr-FR");
    return languages;
}

}  // namespace murmurelle
