#pragma once

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "Murmurelle/Stores/Uuid.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/Tone.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// The register of French rewrites for one application.
struct ToneRule {
    Uuid id = Uuid::random();
    std::string bundleID;
    Tone tone = Tone::neutral;

    bool operator==(const ToneRule&) const = default;
};

// The tone per application and the default tone, kept in "tones.json". Main thread only.
class ToneStore {
public:
    using Rules = std::vector<ToneRule>;

    ToneStore(std::filesystem::path fileURL, Clock& clock);

    const Rules& rules() const { return rules_.get(); }
    Tone defaultTone() const { return defaultTone_.get(); }
    [[nodiscard]] Subscription observeRules(Observable<Rules>::Observer observer) {
        return rules_.observe(std::move(observer));
    }
    [[nodiscard]] Subscription observeDefaultTone(Observable<Tone>::Observer observer) {
        return defaultTone_.observe(std::move(observer));
    }
    const std::filesystem::path& fileURL() const { return file_.fileURL(); }

    void upsert(const ToneRule& rule);
    void remove(const Uuid& id);  // the rules' `delete`, a reserved word here
    // Saves even when the tone does not change, so the file always reflects the picker.
    void setDefaultTone(Tone tone);
    void save();

    Tone tone(std::optional<std::string_view> bundleID) const;
    static Tone tone(std::optional<std::string_view> bundleID, const Rules& rules, Tone defaultTone);

private:
    GuardedJsonFile file_;
    Observable<Rules> rules_;
    Observable<Tone> defaultTone_{Tone::neutral};
    ThreadChecker thread_;
};

}  // namespace murmurelle
