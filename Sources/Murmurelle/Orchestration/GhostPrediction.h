#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/WeakPtr.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

struct FieldPass;
class PredictorViewModel;
class PreferencesStore;
class ScreenContext;

// The ghost's prediction, asked once the text before the caret stayed long enough, and the text it
// was last asked for. Main thread only.
class GhostPrediction {
public:
    GhostPrediction(Executor& main, PreferencesStore& store, PredictorViewModel& predictor,
                    ScreenContext& screenContext);
    GhostPrediction(const GhostPrediction&) = delete;
    GhostPrediction& operator=(const GhostPrediction&) = delete;

    // A pass over text not predicted for yet: the wait runs from the last change of the text.
    void schedule(const FieldPass& pass);

    // The text before the caret last predicted for.
    const std::optional<std::string>& lastPrefix() const { return last_.text(); }
    // Nothing is known to be predicted for: the next pass asks again.
    void forget() { last_.reset(); }
    // What was accepted is in the field: the prediction for what comes after it is already on screen.
    void notePredictedFor(std::string prefix) { last_.set(std::move(prefix)); }
    // The last prediction was asked while the model was not there to be asked.
    bool predictedWithoutModel() const { return last_.predictedWithoutModel(); }

private:
    void predictPending(const std::string& prefix, std::uint64_t prefixRevision, const std::string& context,
                        const std::string& instructions, const AXSnapshot& snapshot);

    Executor& main_;
    PreferencesStore& store_;
    PredictorViewModel& predictor_;
    ScreenContext& screenContext_;
    // The text before the caret last predicted for, with the revision of the pass it came from, if it
    // did: a later pass at that revision holds the same text, and is known to without comparing.
    class PredictedPrefix {
    public:
        const std::optional<std::string>& text() const { return text_; }
        // `withModel`: the model was there to be asked.
        void set(std::string text, std::optional<std::uint64_t> prefixRevision = std::nullopt, bool withModel = true) {
            text_ = std::move(text);
            prefixRevision_ = prefixRevision;
            withModel_ = withModel;
        }
        void reset() {
            text_.reset();
            prefixRevision_.reset();
            withModel_ = true;
        }
        bool predictedWithoutModel() const { return text_ && !withModel_; }
        bool matches(std::uint64_t prefixRevision, const std::string& prefix) const {
            return (prefixRevision_ && *prefixRevision_ == prefixRevision) || text_ == prefix;
        }

    private:
        std::optional<std::string> text_;
        std::optional<std::uint64_t> prefixRevision_;
        bool withModel_ = true;
    };
    PredictedPrefix last_;
    ScheduledTask debounceTask_;
    // The field and text that the debounced prediction waits to predict.
    struct Pending {
        std::optional<ProcessId> pid;
        std::optional<AXElement> element;
        std::string prefix;
        bool operator==(const Pending&) const = default;
    };
    std::optional<Pending> pending_;
    WeakPtrFactory<GhostPrediction> weakFactory_{this};
};

}  // namespace murmurelle
