#include "Murmurelle/Orchestration/GhostRollingRefill.h"

#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/GhostAnchor.h"
#include "Murmurelle/Orchestration/PartialAcceptance.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

namespace murmurelle {

using Tuning = SuggestionPolicy::Tuning;

// What the partial acceptance looked like when the refill was asked for; the answer is used only
// while it still fits.
struct GhostRollingRefill::Capture {
    std::string committedText;
    std::string remainder;
    std::int64_t words = 0;
    std::string bundleID;
    std::optional<std::string> acceptedAtBundleID;
    std::string acceptedAtPrefix;
    std::string acceptedSoFar;
};

GhostRollingRefill::GhostRollingRefill(Executor& main, const Environment& environment, PredictorViewModel& predictor,
                                       AsyncAXClient& hosts, PartialAcceptance& partial, GhostAnchor& anchor,
                                       std::function<bool()> stillStreaming, std::function<void()> repaint)
    : main_(main),
      environment_(environment),
      predictor_(predictor),
      hosts_(hosts),
      partial_(partial),
      anchor_(anchor),
      stillStreaming_(std::move(stillStreaming)),
      repaint_(std::move(repaint)) {}

std::int64_t GhostRollingRefill::wholeWordCount(std::string_view text) {
    std::int64_t count = 0;
    bool inWord = false;
    for (const auto grapheme : text::graphemes(text)) {
        const bool blank = text::isWhitespaceGrapheme(grapheme);
        if (!blank && !inWord) ++count;
        inWord = !blank;
    }
    return count;
}

void GhostRollingRefill::maybeSpawn(const std::string& committedText, const std::string& bundleID) {
    if (!Tuning::midWordGhostRollingEnabled(environment_) || inFlight_) return;
    if (partial_.followedStream && stillStreaming_()) return;  // the stream is still adding to the ghost
    if (refilledFor_ == partial_.remainder) return;
    const std::int64_t whole = wholeWordCount(partial_.remainder);
    if (whole >= Tuning::ghostRollingMinWords(environment_)) return;
    std::int64_t depth = predictor_.maxWords();
    if (const auto raw = environment_.get("MW_ROLL_DEPTH"))
        if (const auto parsed = Tuning::parseWholeNumber(*raw)) depth = std::max<std::int64_t>(1, *parsed);
    const std::int64_t words = depth - whole;
    if (words <= 0) return;

    Capture captured{committedText,       partial_.remainder, words,         bundleID,
                     partial_.atBundleID, partial_.atPrefix,  partial_.soFar};
    CancelToken token;
    inFlight_ = true;
    task_ = ScheduledTask(token);
    main_.post(bindWeak(&GhostRollingRefill::ask, weakFactory_.weakPtr(), std::move(captured), token));
}

void GhostRollingRefill::ask(const Capture& captured, const CancelToken& token) {
    if (token.isCancelled()) return;  // cancel() already cleared the flags
    predictor_.extendGhost(captured.committedText, captured.remainder, captured.words, token,
                           bindWeak(&GhostRollingRefill::finish, weakFactory_.weakPtr(), captured, token));
}

void GhostRollingRefill::finish(const Capture& captured, const CancelToken& token, std::optional<std::string> answer) {
    // A refill called off meanwhile leaves the flags alone: they may already be a newer refill's.
    if (token.isCancelled()) return;
    inFlight_ = false;
    task_ = ScheduledTask();
    refilledFor_ = captured.remainder;

    if (!answer || answer->empty() || !Tuning::midWordGhostRollingEnabled(environment_)) return;
    // Whether the user is still in that application is asked off the main thread; the words are used
    // only if they still fit once the host answered.
    hosts_.snapshot(weakFactory_.watch(),
                    [this, captured, more = std::move(*answer)](std::optional<AXSnapshot> snapshot) mutable {
                        if (snapshot && snapshot->bundleID == captured.bundleID)
                            extendRemainder(captured, std::move(more));
                    });
}

void GhostRollingRefill::extendRemainder(const Capture& captured, std::string more) {
    if (partial_.atBundleID != captured.acceptedAtBundleID) return;
    if (partial_.atPrefix != captured.acceptedAtPrefix) return;
    // The user may have accepted more since: what was accepted only grew, and what is left is the
    // tail of what was left then.
    if (!partial_.soFar.starts_with(captured.acceptedSoFar)) return;
    if (!partial_.inProgress() || !captured.remainder.ends_with(partial_.remainder)) return;

    if (partial_.remainder.ends_with(' ') && more.starts_with(' ')) more.erase(0, 1);
    partial_.remainder += more;
    refilledFor_ = partial_.remainder;
    anchor_.append(more);
    if (!environment_.get("MURMURELLE_INSTANT_PAINT_OFF")) repaint_();
}

void GhostRollingRefill::cancel() {
    task_.cancel();
    task_ = ScheduledTask();
    inFlight_ = false;
    refilledFor_.reset();
}

}  // namespace murmurelle
