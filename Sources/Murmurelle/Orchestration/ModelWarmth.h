#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace murmurelle {

class GhostFollowing;
class PredictorViewModel;
class PrefixAtCaret;
class PreferencesStore;

// The suggestion model kept in memory while the user types: loaded at the first changed text (a model
// that failed only once its file changed), unloaded after a minute without one. The unload stands the
// ghost down, and holds it down until the text before the caret changes. Main thread only.
class ModelWarmth {
public:
    static constexpr std::chrono::seconds idleDelay{60};

    // `prefix` is the text before the caret the pass last worked out, which the unload holds the ghost
    // down at; `standDown` hides the ghost and the badge.
    ModelWarmth(Executor& main, PreferencesStore& store, PredictorViewModel& predictor, GhostFollowing& ghost,
                const PrefixAtCaret& prefix, std::function<void()> standDown);
    ModelWarmth(const ModelWarmth&) = delete;
    ModelWarmth& operator=(const ModelWarmth&) = delete;

    // Each pass that worked the text before the caret out again: a changed text loads the model when
    // needed and pushes its idle unload back.
    void textBeforeCaret(const std::string& prefix);

    // Whether the ghost stays down since the idle unload: the field is read as it was then (same
    // revision and caret), or the text before the caret is still the one it went at, which a caret
    // moved after it keeps.
    bool holdsField(const AXSnapshot& snapshot) const;
    bool holdsPrefix(const std::string& prefix, const AXSnapshot& snapshot);

private:
    void loadIfNeeded();
    void loaded();
    void loadFinished();
    void scheduleIdleUnload();
    void idle();
    void unloaded();

    Executor& main_;
    PreferencesStore& store_;
    PredictorViewModel& predictor_;
    GhostFollowing& ghost_;
    const PrefixAtCaret& prefix_;
    std::function<void()> standDown_;
    std::string lastActivityPrefix_;
    ScheduledTask idleUnloadTask_;
    ScheduledTask loadTask_;  // armed while a load runs
    // The text before the caret when the idle unload stood the ghost down, and the field's revision
    // and caret it was last seen at.
    struct IdleHold {
        std::string prefix;
        std::optional<std::uint64_t> revision;
        std::int64_t caretIndex = 0;
    };
    std::optional<IdleHold> idleHold_;
    ThreadChecker thread_;
    WeakPtrFactory<ModelWarmth> weakFactory_{this};
};

}  // namespace murmurelle
