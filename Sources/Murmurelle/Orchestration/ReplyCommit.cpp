#include "Murmurelle/Orchestration/ReplyCommit.h"

#include "MurmurelleLog/Log.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleCore/TermSurvivalGuard.h"
#include "MurmurelleInput/KeyNames.h"
#include "MurmurellePrompt/InstructChatPrompt.h"

namespace murmurelle {

namespace {

constexpr auto liveTargetLifetime = std::chrono::seconds(300);
constexpr double finishedCardSeconds = 6;
constexpr double failedCardSeconds = 3;
// A result that could not be written stays long enough to be read and typed over by hand.
constexpr double keptResultSeconds = 20;
constexpr int guardMinNumberDigits = 2;
constexpr int guardProperNounMinLength = 3;
constexpr int guardBadgeItems = 4;

std::string upper(std::string_view code) {
    return text::uppercased(code);
}

// The keys in use, named as the keyboard has them; one switched off is not offered.
std::string flashBody(const PreferencesStore& store) {
    std::string body;
    const auto offer = [&body](const std::optional<Binding>& binding, std::string_view what) {
        if (!binding) return;
        if (!body.empty()) body += " · ";
        body += keyName(*binding) + " " + std::string(what);
    };
    offer(store.targetCycleKey.get().binding(), "changer");
    offer(store.commitKey.get().binding(), "traduire");
    return body;
}

}  // namespace

ReplyCommit::ReplyCommit(Executor& main, const Clock& clock, PreferencesStore& store, UsageLedger& ledger,
                         TranslationRuntime& runtime, AsyncAXClient& hosts, const LanguageRecognizer& recognizer,
                         SurfaceFactory& surfaces, Hooks hooks)
    : main_(main),
      clock_(clock),
      store_(store),
      ledger_(ledger),
      runtime_(runtime),
      hosts_(hosts),
      recognizer_(recognizer),
      hooks_(std::move(hooks)),
      card_(surfaces.makeTranslationCard()) {}

void ReplyCommit::install() {
    MURMURELLE_CHECK_THREAD(thread_);
    card_->setOnMoved(bindWeak(&ReplyCommit::keepCardOffset, weakFactory_.weakPtr()));
}

void ReplyCommit::keepCardOffset(const std::optional<std::string>& bundleID, Size offset) {
    if (bundleID) store_.hudAnchors().upsert(HUDAnchor{*bundleID, HUDEdge::left, offset.width, offset.height});
}

// One rewrite from the card's first line to the field's replacement, on the main thread: the engine's
// thread only posts each piece it streams, and they are gathered here in the order they were posted.
struct ReplyCommit::Rewrite {
    bool translation = true;
    std::string frenchText;  // as read, untrimmed: the replacement deletes exactly this much
    std::string trimmed;
    std::optional<Rect> fieldRect;
    TranslationTarget target = TranslationTarget::en;
    Tone tone = Tone::neutral;
    std::optional<std::string> bundleID;
    CommitField field;

    std::string streamed;
    bool finished = false;  // late pieces of the stream are dropped once set
    std::optional<std::string> guardSummary;
};

bool ReplyCommit::handleCommitKey() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (commitInFlight_) {
        // Two rewrites of one field would interleave their Backspaces; the key is still swallowed, so
        // the host does not send the reply half-rewritten.
        Log::info(LogModule::input, "translate_commit_busy");
        return true;
    }
    Log::info(LogModule::input, "translate_commit_start");
    commitInFlight_ = true;
    hosts_.snapshot(weakFactory_.watch(),
                    [this](std::optional<AXSnapshot> snapshot) { commitReply(snapshot.value_or(AXSnapshot{})); });
    return true;
}

void ReplyCommit::commitReply(const AXSnapshot& snapshot) {
    // A field too long to read whole is no reply to rewrite: its stretch around the caret would be
    // rewritten in place of the part before the caret.
    const std::string text = snapshot.isReadAroundCaret() ? std::string() : snapshot.text.value_or("");
    const auto selection = currentTargetSelection(snapshot.bundleID, snapshot.windowTitle);
    const std::string visible = hooks_.visibleText().value_or("");
    const CommitAction action =
        selection.action(TranslationTarget::detected(visible, recognizer_),
                         TranslationTarget::correspondentSpeaksFrench(visible, recognizer_), TranslationTarget::en);
    hooks_.standGhostDown();

    // The rewrite replaces the text before the caret: with text after it, the tail would be kept and
    // then typed again.
    CommitField field;
    field.target = snapshot.target();
    field.caretRect = caretOnScreen(snapshot);
    const auto caret = snapshot.caretIndex;
    field.caretAtEnd = caret && *caret == static_cast<std::int64_t>(text::utf16Length(text));

    const std::variant<TranslationTarget, Tone> rewriteAs =
        action.kind() == CommitAction::Kind::reformulate
            ? std::variant<TranslationTarget, Tone>(store_.tones().tone(snapshot.bundleID))
            : std::variant<TranslationTarget, Tone>(*action.target());
    runCommit(text, snapshot.elementRect, rewriteAs, snapshot.bundleID, field);
}

TargetSelection ReplyCommit::currentTargetSelection(const std::optional<std::string>& bundleID,
                                                    const std::optional<std::string>& windowTitle) const {
    if (liveTargetSelection_ && liveTargetSelection_->bundleID == bundleID.value_or("?") &&
        clock_.monotonicNow() - liveTargetSelection_->at < liveTargetLifetime)
        return liveTargetSelection_->selection;
    return store_.conversationTargets().selection(bundleID, windowTitle);
}

void ReplyCommit::runCommit(const std::string& frenchText, std::optional<Rect> fieldRect,
                            std::variant<TranslationTarget, Tone> rewriteAs, const std::optional<std::string>& bundleID,
                            CommitField field) {
    auto rewrite = std::make_shared<Rewrite>();
    if (const auto* target = std::get_if<TranslationTarget>(&rewriteAs)) {
        rewrite->translation = true;
        rewrite->target = *target;
    } else {
        rewrite->translation = false;
        rewrite->tone = std::get<Tone>(rewriteAs);
    }
    rewrite->frenchText = frenchText;
    rewrite->fieldRect = fieldRect;
    rewrite->bundleID = bundleID;
    rewrite->field = std::move(field);
    runRewrite(rewrite);
}

void ReplyCommit::runRewrite(const std::shared_ptr<Rewrite>& rewrite) {
    rewrite->trimmed = std::string(text::trimmed(rewrite->frenchText));
    if (rewrite->trimmed.empty()) {
        commitInFlight_ = false;
        return;
    }
    translationIdleUnloadTask_.cancel();

    const std::string header = rewrite->translation
                                   ? "FR → " + upper(rewrite->target.code()) + " · traduction…"
                                   : "FR ↺ relecture · " + std::string(rewrite->tone.displayName()) + "…";
    card_->show(rewrite->fieldRect.value_or(Rect{}), header, "…", hudSavedOffset(rewrite->bundleID), rewrite->bundleID,
                rewrite->field.caretRect);
    cardShowsCommit_ = true;

    LlamaTokenCallback onToken = [weak = weakFactory_.weakPtr(), rewrite, &main = main_](std::string_view piece) {
        main.post(bindWeak(&ReplyCommit::gatherPiece, weak, rewrite, std::string(piece)));
        return true;
    };
    // Posted once more, so that the pieces of the stream queued before it come first.
    auto done = [weak = weakFactory_.weakPtr(), rewrite, &main = main_](std::optional<TranslationResult> result) {
        main.post(bindWeak(&ReplyCommit::finishRewrite, weak, rewrite, std::move(result)));
    };
    if (rewrite->translation) {
        runtime_.translate(rewrite->trimmed, rewrite->target, {}, std::nullopt, std::move(onToken), std::move(done));
    } else {
        runtime_.reformulate(rewrite->trimmed, rewrite->tone, {}, std::nullopt, std::move(onToken), std::move(done));
    }
}

void ReplyCommit::gatherPiece(const std::shared_ptr<Rewrite>& rewrite, const std::string& piece) {
    if (rewrite->finished) return;
    rewrite->streamed += piece;
    card_->update(InstructChatPrompt::cleanCompletion(rewrite->streamed));
}

void ReplyCommit::finishRewrite(const std::shared_ptr<Rewrite>& rewrite, std::optional<TranslationResult> result) {
    rewrite->finished = true;
    // What the instruction model wrote is typed into the reply: no terminal escape, no reordering.
    const std::string final = OutputFilter::forHostField(InstructChatPrompt::cleanCompletion(rewrite->streamed));
    if (!result || final.empty()) {
        // A reply the model's context cannot hold is no sign of a missing model.
        if (result && result->end == TranslationResult::End::tooLong)
            card_->update(rewrite->translation ? "⚠︎ réponse trop longue pour être traduite"
                                               : "⚠︎ réponse trop longue pour être relue");
        else
            card_->update(rewrite->translation ? "⚠︎ modèle de traduction indisponible"
                                               : "⚠︎ modèle de relecture indisponible");
        card_->scheduleAutoHide(failedCardSeconds);
        // A model that loaded and gave nothing would otherwise stay in memory for the rest of the run.
        if (runtime_.ready()) scheduleTranslationIdleUnload();
        commitInFlight_ = false;
        return;
    }

    card_->update(final);
    const auto missing =
        TermSurvivalGuard::missingTokens(rewrite->trimmed, final, SuggestionPolicy::Tuning::termSurvivalBusinessTerms,
                                         guardMinNumberDigits, guardProperNounMinLength);
    rewrite->guardSummary = TermSurvivalGuard::badgeSummary(missing, guardBadgeItems);
    if (rewrite->guardSummary) {
        card_->setBadge("⚠︎ à vérifier : " + *rewrite->guardSummary);
        Log::info(LogModule::input,
                  rewrite->translation ? EventName("translate_guard_flagged") : EventName("reformulate_guard_flagged"));
    }
    scheduleTranslationIdleUnload();

    // A rewrite cut short by the token budget or a cancellation stands for only part of the reply.
    if (!result->isComplete()) return keepResultOnCard(rewrite, "réécriture incomplète");
    if (!rewrite->field.caretAtEnd) return keepResultOnCard(rewrite, "curseur pas en fin de texte");
    if (!rewrite->field.target) return keepResultOnCard(rewrite, "champ introuvable");

    const auto deleteChars = static_cast<std::int64_t>(text::graphemeCount(rewrite->frenchText));
    // The bridge writes only while the same process and field hold the focus and the text before the
    // caret is still the one rewritten; the field's text read right after becomes the dismissed text.
    hosts_.replaceForCommit(
        deleteChars, final, *rewrite->field.target, weakFactory_.watch(), [this, rewrite](bool written) {
            if (!written) {
                Log::info(LogModule::input, "commit_field_changed");
                return keepResultOnCard(rewrite, "le texte a changé");
            }
            hosts_.fieldTextAfterWrites(weakFactory_.watch(),
                                        [this, rewrite](std::string text) { finishCommit(rewrite, std::move(text)); });
        });
}

void ReplyCommit::finishCommit(const std::shared_ptr<Rewrite>& rewrite, std::string fieldText) {
    hooks_.dismissText(std::move(fieldText));
    if (rewrite->translation) {
        Log::info(LogModule::input, "translate_commit_done");
        ledger_.recordTranslation();
    } else {
        Log::info(LogModule::input, "reformulate_commit_done");
        ledger_.recordReformulation();
    }
    card_->scheduleAutoHide(finishedCardSeconds);
    commitInFlight_ = false;
}

void ReplyCommit::keepResultOnCard(const std::shared_ptr<Rewrite>& rewrite, std::string_view why) {
    std::string badge = "⚠︎ " + std::string(why) + " : champ laissé tel quel";
    if (rewrite->guardSummary) badge += " · à vérifier : " + *rewrite->guardSummary;
    card_->setBadge(badge);
    card_->scheduleAutoHide(keptResultSeconds);
    commitInFlight_ = false;
}

Size ReplyCommit::hudSavedOffset(const std::optional<std::string>& bundleID) const {
    if (!bundleID) return {};
    const auto anchor = store_.hudAnchors().anchor(*bundleID);
    if (!anchor) return {};
    return Size{anchor->offsetX, anchor->offsetY};
}

bool ReplyCommit::handleCycleTargetKey() {
    MURMURELLE_CHECK_THREAD(thread_);
    hosts_.snapshot(weakFactory_.watch(),
                    [this](std::optional<AXSnapshot> snapshot) { cycleTarget(snapshot.value_or(AXSnapshot{})); });
    return true;
}

void ReplyCommit::cycleTarget(const AXSnapshot& snapshot) {
    auto& targets = store_.conversationTargets();
    const TargetSelection next = targets.selection(snapshot.bundleID, snapshot.windowTitle).cycleNext();
    targets.setSelection(next, snapshot.bundleID, snapshot.windowTitle);
    liveTargetSelection_ = LiveTargetSelection{snapshot.bundleID.value_or("?"), next, clock_.monotonicNow()};
    Log::info(LogModule::input, "translate_target_cycled");
    flashTargetSelection(next, snapshot.elementRect, snapshot.bundleID, caretOnScreen(snapshot));
}

std::optional<Rect> ReplyCommit::caretOnScreen(const AXSnapshot& snapshot) const {
    if (snapshot.caretRect) return snapshot.caretRect;
    return hooks_.drawnCaret ? hooks_.drawnCaret() : std::nullopt;
}

void ReplyCommit::flashTargetSelection(TargetSelection selection, std::optional<Rect> fieldRect,
                                       const std::optional<std::string>& bundleID, std::optional<Rect> caretRect) {
    std::string header;
    switch (selection.kind()) {
        case TargetSelection::Kind::fixed: header = "Cible : FR → " + upper(selection.fixedTarget()->code()); break;
        case TargetSelection::Kind::automatic: header = "Cible : AUTO (langue détectée)"; break;
        case TargetSelection::Kind::reformulate: header = "Relecture : FR (réécriture selon le ton de l'app)"; break;
    }
    card_->show(fieldRect.value_or(Rect{}), header, flashBody(store_), hudSavedOffset(bundleID), bundleID, caretRect);
    cardShowsCommit_ = false;
    card_->scheduleAutoHide(finishedCardSeconds);
}

void ReplyCommit::scheduleTranslationIdleUnload() {
    translationIdleUnloadTask_ =
        schedule(main_, translationIdleDelay, bindWeak(&ReplyCommit::unloadIdleTranslation, weakFactory_.weakPtr()));
}

void ReplyCommit::unloadIdleTranslation() {
    translationIdleUnloadTask_ = ScheduledTask();
    runtime_.unload([weak = weakFactory_.weakPtr()] {
        if (weak.get()) Log::info(LogModule::predictor, "translate_idle_unload");
    });
}

}  // namespace murmurelle
