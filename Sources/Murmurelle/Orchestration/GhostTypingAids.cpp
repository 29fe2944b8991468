// The typing aids of the pass: an emoji shortcode replaced in the field, a typo correction offered
// beside the misspelt word once the word settled.
#include "Murmurelle/Orchestration/GhostTypingAids.h"

#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/FieldPass.h"
#include "Murmurelle/Orchestration/GhostOnScreen.h"
#include "Murmurelle/Orchestration/GhostPrediction.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleLog/Log.h"
#include "MurmurelleTyping/EmojiExpander.h"

namespace murmurelle {

namespace {

constexpr auto typoSettleDelay = std::chrono::milliseconds(350);

std::string dropCharacters(std::string_view text, std::size_t count) {
    return std::string(text::dropGraphemePrefix(text, count));
}

}  // namespace

GhostTypingAids::GhostTypingAids(const Clock& clock, PreferencesStore& store, AsyncAXClient& hosts,
                                 PredictorViewModel& predictor, GhostPrediction& prediction, GhostOnScreen& onScreen,
                                 SpellChecker& spellChecker)
    : clock_(clock),
      store_(store),
      hosts_(hosts),
      predictor_(predictor),
      prediction_(prediction),
      onScreen_(onScreen),
      typoDetector_(spellChecker) {}

void GhostTypingAids::standPredictionDown() {
    predictor_.cancel();
    prediction_.forget();
}

void GhostTypingAids::ignoreTypo() {
    if (!currentTypo_) return;
    typoDetector_.ignore(currentTypo_->original);
    Log::info(LogModule::input, "typo_ignored");
}

bool GhostTypingAids::expandEmoji(const FieldPass& pass) {
    if (!store_.emojiEnabled.get() || EmojiExpander::disabledBundles().contains(pass.bundleID)) return false;
    const auto expansion = EmojiExpander::detect(pass.prefix);
    if (!expansion) {
        emojiQueuedFor_.reset();
        return false;
    }
    // The write runs later: by then the user may have typed on or moved to another field, so it goes
    // out only while the same field still ends with the shortcode it replaces.
    auto queuedFor = std::make_pair(pass.bundleID, pass.prefix);
    if (emojiQueuedFor_ == queuedFor) {
        onScreen_.hideAndDisarm();
        return true;
    }
    emojiQueuedFor_ = std::move(queuedFor);
    if (pass.snapshot.pid && pass.snapshot.element) {
        HostFieldTarget target{*pass.snapshot.pid, *pass.snapshot.element, pass.prefix};
        hosts_.replaceTrailing(static_cast<std::int64_t>(expansion->deleteChars),
                               OutputFilter::forHostField(expansion->insert), std::move(target), weakFactory_.watch(),
                               {});
        Log::info(LogModule::input, "emoji_expanded");
    }
    standPredictionDown();
    onScreen_.hideAndDisarm();
    currentTypo_.reset();
    return true;
}

std::optional<TypoSuggestion> GhostTypingAids::typoCandidate(const FieldPass& pass) const {
    if (!store_.typoEnabled.get() || EmojiExpander::disabledBundles().contains(pass.bundleID) ||
        pass.mode == AllowlistMode::suggestionOnly)
        return std::nullopt;
    // The same text has the same last word; only whether the spell checker has a guess for it may move.
    if (!lastWord_ || lastWord_->prefixRevision != pass.prefixRevision)
        lastWord_ = LastWord{pass.prefixRevision, TypoDetector::lastWord(TextBeforeCaret{
                                                      pass.prefix, static_cast<std::size_t>(pass.caretCharacters)})};
    return typoDetector_.check(lastWord_->word);
}

bool GhostTypingAids::offerTypo(const FieldPass& pass) {
    const bool typoAllowed = store_.typoEnabled.get() && !EmojiExpander::disabledBundles().contains(pass.bundleID);
    std::optional<TypoSuggestion> candidate = typoCandidate(pass);
    if (!candidate && store_.hideOnTypo.get() && typoAllowed &&
        typoDetector_.currentWordLooksSuspect(
            TextBeforeCaret{pass.prefix, static_cast<std::size_t>(pass.caretCharacters)})) {
        currentTypo_.reset();
        onScreen_.hideAndDisarm();
        standPredictionDown();
        return true;
    }
    if (!candidate) {
        currentTypo_.reset();
        typoSettleKey_.reset();
        return false;
    }

    // What follows the word, cut from the end: the word ends this many characters before the caret.
    const std::string trailing(text::graphemeSuffix(
        pass.prefix, static_cast<std::size_t>(pass.caretCharacters) - candidate->range.upperBound));
    if (trailing.empty()) {
        // The caret is right after the word: the user may still be typing it.
        const MonotonicTime now = clock_.monotonicNow();
        std::string key = candidate->original + '\x01' + std::to_string(pass.caretCharacters);
        if (key != typoSettleKey_) {
            typoSettleKey_ = std::move(key);
            typoSettleSince_ = now;
        }
        if (!typoSettleSince_ || now - *typoSettleSince_ < typoSettleDelay) {
            if (currentTypo_) {
                onScreen_.hideAndDisarm();
                currentTypo_.reset();
            }
            return true;
        }
    }
    const bool sameAsBefore = currentTypo_ == candidate;
    currentTypo_ = candidate;
    currentTypoTrailing_ = trailing;
    standPredictionDown();
    if (!pass.caretRect) return true;
    // The same correction is drawn again when something hid it meanwhile (a commit, a stand-down):
    // the keys are armed only over a correction the user can see.
    if (!sameAsBefore) Log::info(LogModule::input, "typo_suggested");
    if (!sameAsBefore || !onScreen_.surface()->isVisible())
        renderTypoSuggestion(*candidate, pass.prefix, pass.snapshot.textOffset.value_or(0), *pass.caretRect, pass.font);
    else
        onScreen_.arm();
    return true;
}

// `prefix` starts `textOffset` UTF-16 units into the field (a long field is read around its caret).
void GhostTypingAids::renderTypoSuggestion(const TypoSuggestion& typo, const std::string& prefix,
                                           std::int64_t textOffset, const Rect& caretRect,
                                           const std::optional<FontSpec>& font) {
    const auto location =
        static_cast<std::int64_t>(text::utf16Length(text::graphemePrefix(prefix, typo.range.lowerBound))) + textOffset;
    const auto length = static_cast<std::int64_t>(text::utf16Length(typo.original));
    hosts_.boundsForFocusedRange(location, length, weakFactory_.watch(),
                                 [this, typo, separator = dropCharacters(prefix, typo.range.upperBound), caretRect,
                                  font](std::optional<Rect> word) {
                                     // The correction went while the host answered (the user typed on, pressed Esc).
                                     if (currentTypo_ != typo) return;
                                     onScreen_.showCorrection(typo.original, typo.suggestion, word, separator,
                                                              caretRect, font);
                                 });
}

}  // namespace murmurelle
