#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/WeakPtr.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class AsyncAXClient;
class GhostAnchor;
struct PartialAcceptance;
class PredictorViewModel;

// The rolling refill: after each pass that shows what is left of a partly accepted ghost, a few more
// words asked of the model when it runs low, one at a time; they join the rest of the ghost and its
// anchor while the accept they were asked for still goes on. Main thread only.
class GhostRollingRefill {
public:
    // `stillStreaming`: the ghost's own generation still adds to it; `repaint` draws the ghost again.
    GhostRollingRefill(Executor& main, const Environment& environment, PredictorViewModel& predictor,
                       AsyncAXClient& hosts, PartialAcceptance& partial, GhostAnchor& anchor,
                       std::function<bool()> stillStreaming, std::function<void()> repaint);
    GhostRollingRefill(const GhostRollingRefill&) = delete;
    GhostRollingRefill& operator=(const GhostRollingRefill&) = delete;

    void maybeSpawn(const std::string& committedText, const std::string& bundleID);
    void cancel();
    bool inFlight() const { return inFlight_; }
    static std::int64_t wholeWordCount(std::string_view text);

private:
    struct Capture;
    void ask(const Capture& captured, const CancelToken& token);
    void finish(const Capture& captured, const CancelToken& token, std::optional<std::string> answer);
    void extendRemainder(const Capture& captured, std::string more);

    Executor& main_;
    const Environment& environment_;
    PredictorViewModel& predictor_;
    AsyncAXClient& hosts_;
    PartialAcceptance& partial_;
    GhostAnchor& anchor_;
    std::function<bool()> stillStreaming_;
    std::function<void()> repaint_;
    bool inFlight_ = false;
    ScheduledTask task_;
    // What was left of the ghost when the last refill ended: nothing more is asked until the user takes
    // some of it. A model that answers nothing, or an answer dropped as stale, would otherwise be asked
    // for again at every pass while the user does nothing.
    std::optional<std::string> refilledFor_;
    WeakPtrFactory<GhostRollingRefill> weakFactory_{this};
};

}  // namespace murmurelle
