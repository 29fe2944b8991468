#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurellePlatform/TextMeasurement.h"
#include "MurmurelleTyping/TypoDetector.h"
#include "MurmurelleTyping/TypoSuggestion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace murmurelle {

class AsyncAXClient;
struct FieldPass;
class GhostOnScreen;
class GhostPrediction;
class PredictorViewModel;
class PreferencesStore;
class SpellChecker;

// The typing aids of the pass: an emoji shortcode replaced in the field, a typo correction offered
// beside the misspelt word once the word settled. Each stands the ghost's prediction down while it
// acts. Main thread only.
class GhostTypingAids {
public:
    GhostTypingAids(const Clock& clock, PreferencesStore& store, AsyncAXClient& hosts, PredictorViewModel& predictor,
                    GhostPrediction& prediction, GhostOnScreen& onScreen, SpellChecker& spellChecker);
    GhostTypingAids(const GhostTypingAids&) = delete;
    GhostTypingAids& operator=(const GhostTypingAids&) = delete;

    // True when the pass ends here: a shortcode before the caret is replaced.
    bool expandEmoji(const FieldPass& pass);
    // The correction the word before the caret would get, settled or not.
    std::optional<TypoSuggestion> typoCandidate(const FieldPass& pass) const;
    // True when the pass ends here: a correction is offered, or waits for the word to settle.
    bool offerTypo(const FieldPass& pass);

    const std::optional<TypoSuggestion>& currentTypo() const { return currentTypo_; }
    const std::string& currentTypoTrailing() const { return currentTypoTrailing_; }
    void clearTypo() { currentTypo_.reset(); }
    // Esc over a correction: that word is not corrected again.
    void ignoreTypo();

private:
    void renderTypoSuggestion(const TypoSuggestion& typo, const std::string& prefix, std::int64_t textOffset,
                              const Rect& caretRect, const std::optional<FontSpec>& font);
    // The ghost's prediction and the ghost stand down for an aid.
    void standPredictionDown();

    const Clock& clock_;
    PreferencesStore& store_;
    AsyncAXClient& hosts_;
    PredictorViewModel& predictor_;
    GhostPrediction& prediction_;
    GhostOnScreen& onScreen_;
    TypoDetector typoDetector_;
    // The word before the caret, by the revision of the text it was found in: every idle pass asks.
    struct LastWord {
        std::uint64_t prefixRevision = 0;
        std::optional<TypoDetector::Word> word;
    };
    mutable std::optional<LastWord> lastWord_;
    std::optional<TypoSuggestion> currentTypo_;
    std::string currentTypoTrailing_;
    std::optional<std::string> typoSettleKey_;
    std::optional<MonotonicTime> typoSettleSince_;
    // The application and text before the caret whose shortcode replacement is queued: the passes
    // that still see it before the write lands neither queue it nor report it again.
    std::optional<std::pair<std::string, std::string>> emojiQueuedFor_;
    WeakPtrFactory<GhostTypingAids> weakFactory_{this};
};

}  // namespace murmurelle
