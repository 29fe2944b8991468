#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleCore/BundleBlocklist.h"

#include <utility>

namespace murmurelle {

namespace {

std::optional<std::string> gateFailure(const AXSnapshot& snapshot) {
    if (!snapshot.bundleID) return "no_bundleID";
    if (bundleBlocklist().contains(*snapshot.bundleID)) return "blocklisted=" + *snapshot.bundleID;
    if (snapshot.isSecureField()) return "secure_field";
    if (snapshot.isSearchField()) return "search_field";
    if (!snapshot.text) return "no_text";
    if (!snapshot.caretIndex) return "no_caret";
    if (!snapshot.isTextElement()) return "not_text_element";
    return std::nullopt;
}

}  // namespace

std::unique_ptr<MurmurelleAppDelegate> MurmurelleAppDelegate::make(AppParts parts) {
    return std::unique_ptr<MurmurelleAppDelegate>(new MurmurelleAppDelegate(std::move(parts)));
}

MurmurelleAppDelegate::MurmurelleAppDelegate(AppParts parts)
    : parts_(std::move(parts)),
      statusItem_(parts_.main, parts_.clock, parts_.store, parts_.ledger, parts_.surfaces),
      hosts_(parts_.axClient, parts_.main),
      fieldRead_(hosts_, [this] { tickThrottled(); }),
      typingCadence_(parts_.clock, parts_.ledger),
      presence_(parts_.surfaces),
      predictor_(GGUFModelOption::defaultID(), parts_.predictor),
      learning_(parts_.main, parts_.clock, parts_.store, predictor_),
      screenContext_(parts_.main, parts_.clock, parts_.store, parts_.screenContext),
      ghost_(parts_.main, parts_.clock, parts_.environment, parts_.store, parts_.surfaces, hosts_, predictor_,
             screenContext_, learning_, parts_.predictor.spellChecker, passTraces_, [this] { repaintThrottled(); }),
      focus_(learning_, ghost_),
      caret_(parts_.clock, ghost_, screenContext_, [this] { repaintThrottled(); }),
      warmth_(parts_.main, parts_.store, predictor_, ghost_, prefix_, [this] { fullStandDown(); }),
      replyCommit_(parts_.main, parts_.clock, parts_.store, parts_.ledger, parts_.translationRuntime, hosts_,
                   parts_.predictor.recognizer, parts_.surfaces,
                   ReplyCommit::Hooks{
                       .standGhostDown =
                           [this] { ghost_.standDown(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange)); },
                       .dismissText = [this](std::string text) { ghost_.dismissText(std::move(text)); },
                       .visibleText = [this] { return screenContext_.visible(); },
                       .drawnCaret = [this] { return ghost_.drawnCaret(); },
                   }),
      keyCommands_(parts_.main, parts_.store, parts_.ledger, hosts_, predictor_, ghost_, replyCommit_, learning_,
                   parts_.makeInterceptor),
      preferenceReactions_(parts_.main, parts_.store, parts_.translationRuntime, predictor_, keyCommands_,
                           screenContext_, statusItem_, [this] { fullStandDown(); }),
      menuCommands_(parts_.main, parts_.environment, parts_.store, parts_.surfaces, predictor_, screenContext_,
                    learning_, statusItem_, keyCommands_.refusedKeys(), parts_.beep) {}

MurmurelleAppDelegate::~MurmurelleAppDelegate() = default;

void MurmurelleAppDelegate::applicationDidFinishLaunching() {
    MURMURELLE_CHECK_THREAD(thread_);
    // An accessory program: the executable keeps Qt from quitting when a window closes, and Qt's text
    // widgets have the editing shortcuts built in.
    presence_.install();
    statusItem_.install(menuCommands_.commands(bindWeak(&MurmurelleAppDelegate::quit, weak())));
    statusItem_.watchRefusedKeys(keyCommands_.refusedKeys());
    refreshLivingIcon();
    // The permission is asked on the session bus, off the main thread; the onboarding waits for its answer.
    hosts_.checkTrust(true, weakFactory_.watch(), [this](bool trusted) { menuCommands_.onboardIfNeeded(trusted); });

    replyCommit_.install();

    // The keys first: the ghost arms them while it shows.
    keyCommands_.install();
    ghost_.install(keyCommands_.interceptor());

    preferenceReactions_.applyAtLaunch();
    learning_.startHistoryJob();
    screenContext_.start();
    preferenceReactions_.observe();

    observeSuggestionForInstantPaint();
    wireAXPushDetection();
    armPollTimer();
    statusItem_.installHotkeys(parts_.keyMonitor);
    launched_ = true;
    if (secondLaunchWaiting_) answerSecondLaunch();
}

void MurmurelleAppDelegate::answerSecondLaunch() {
    MURMURELLE_CHECK_THREAD(thread_);
    // Before the launch, its own onboarding may be about to show: the answer waits for it.
    if (!launched_) {
        secondLaunchWaiting_ = true;
        return;
    }
    secondLaunchWaiting_ = false;
    hosts_.checkTrust(false, weakFactory_.watch(), [this](bool trusted) { menuCommands_.answerSecondLaunch(trusted); });
}

void MurmurelleAppDelegate::armPollTimer() {
    pollTimer_ = schedule(parts_.main, passInterval, bindWeak(&MurmurelleAppDelegate::pollTimerFired, weak()));
}

void MurmurelleAppDelegate::pollTimerFired() {
    tick();
    refreshLivingIcon();
    armPollTimer();
}

void MurmurelleAppDelegate::postOnce(bool& pending, void (MurmurelleAppDelegate::*run)()) {
    if (pending) return;
    pending = true;
    parts_.main.post([weak = weak(), &pending, run] {
        auto* self = weak.get();
        if (!self) return;
        pending = false;
        (self->*run)();
        self->refreshLivingIcon();
    });
}

void MurmurelleAppDelegate::tickThrottled() {
    MURMURELLE_CHECK_THREAD(thread_);
    postOnce(passPending_, &MurmurelleAppDelegate::tickForHostChange);
}

void MurmurelleAppDelegate::repaintThrottled() {
    MURMURELLE_CHECK_THREAD(thread_);
    postOnce(repaintPending_, &MurmurelleAppDelegate::repaint);
}

void MurmurelleAppDelegate::observeSuggestionForInstantPaint() {
    if (parts_.environment.get("MURMURELLE_INSTANT_PAINT_OFF")) return;
    // One-shot: the first change after arming asks for a pass, and the pass's block arms it again.
    suggestionObservation_ = predictor_.suggestion.observe([weak = weak(), &main = parts_.main](const std::string&) {
        main.post(bindWeak(&MurmurelleAppDelegate::suggestionChanged, weak));
    });
}

void MurmurelleAppDelegate::suggestionChanged() {
    // Drawn from the field as the last pass read it: the host is not asked again.
    repaintThrottled();
    observeSuggestionForInstantPaint();
}

void MurmurelleAppDelegate::wireAXPushDetection() {
    if (parts_.environment.get("MURMURELLE_AX_PUSH_OFF")) return;
    parts_.axClient.setOnHostAXChanged(bindWeak(&MurmurelleAppDelegate::tickThrottled, weak()));
}

void MurmurelleAppDelegate::quit() {
    if (parts_.quit) parts_.quit();
}

void MurmurelleAppDelegate::refreshLivingIcon() {
    statusItem_.refreshIcon(ghost_.visible(), predictor_.isModelReady());
}

void MurmurelleAppDelegate::tick() {
    MURMURELLE_CHECK_THREAD(thread_);
    ++passesRun_;
    if (!passNeedsField()) return;
    // One read at a time: a pass that finds one on its way leaves the field to its reply.
    fieldRead_.read(bindWeak(&MurmurelleAppDelegate::fieldAnswered, weak()));
}

void MurmurelleAppDelegate::fieldAnswered(std::optional<AXSnapshot> snapshot) {
    // The host answered later than the pass asked: what changed meanwhile is seen as the next pass
    // would see it.
    if (!passNeedsField()) return;
    statusItem_.noteTextFieldFocused(false);
    if (snapshot)
        passOnField(fieldRead_.keep(std::move(*snapshot)));
    else
        fullStandDown();
    refreshLivingIcon();
}

void MurmurelleAppDelegate::tickForHostChange() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!fieldRead_.changedWhileReading()) tick();
}

bool MurmurelleAppDelegate::passNeedsField() {
    if (!parts_.store.enabled.get()) return false;
    // A commit is rewriting the field: a ghost and its keys now would let Tab change it mid-rewrite.
    // Its card stays a few seconds more, and a ghost drawn then would lie over it.
    if (replyCommit_.commitInFlight() || replyCommit_.commitCardShown()) {
        ghost_.hideAndDisarm();
        return false;
    }
    if (parts_.surfaces.ownWindowActive()) {
        statusItem_.noteTextFieldFocused(false);
        fullStandDown();
        return false;
    }
    return true;
}

void MurmurelleAppDelegate::repaint() {
    ++repaintsRun_;
    // A read on its way paints when it answers; without one, the field is as the last pass saw it,
    // unless one of our writes was asked for since. The next pass reads it once written.
    const AXSnapshot* last = fieldRead_.lastIfCurrent();
    if (!last || !passNeedsField()) return;
    passOnField(*last);
    refreshLivingIcon();
}

void MurmurelleAppDelegate::passOnField(const AXSnapshot& snapshot) {
    passTraces_.tickSnap(snapshot);
    screenContext_.noteFrontmost(snapshot.bundleID);
    if (const auto reason = gateFailure(snapshot)) {
        passTraces_.tickGateFail(snapshot.bundleID, *reason);
        return gateStandDown();
    }
    const std::string& bundleID = *snapshot.bundleID;
    const std::string& text = *snapshot.text;

    typingCadence_.observe(snapshot, bundleID);
    std::optional<std::string_view> title;
    if (snapshot.windowTitle) title = *snapshot.windowTitle;
    const AllowlistMode mode = parts_.store.allowlist().mode(bundleID, title);
    if (mode == AllowlistMode::disabled) return fullStandDown();
    statusItem_.noteTextFieldFocused(true);

    const bool untouched = focus_.track(bundleID, snapshot);
    const std::optional<Rect> caretRect = caret_.caretRect(snapshot, bundleID);
    std::optional<FontSpec> font = caret_.font(snapshot, bundleID);

    // A dismissed text stands the pass down, badge included, before the badge is placed: put up and
    // taken down again in the same pass, its window would be mapped and unmapped at every pass.
    if (ghost_.dismissedFor(text)) return fullStandDown();
    // So does a field read as it was when the idle unload stood the ghost down.
    if (warmth_.holdsField(snapshot)) return fullStandDown();
    if (untouched)
        presence_.hideNow();
    else if (snapshot.elementRect)
        presence_.show(*snapshot.elementRect);
    else if (caretRect)
        presence_.show(*caretRect);
    else
        presence_.holdOrHide();

    refreshCaptureState();
    screenContext_.refreshIfNeeded(snapshot, bundleID, mode);

    if (untouched) return ghost_.standDownUntouched();

    if (prefix_.update(snapshot)) warmth_.textBeforeCaret(prefix_.text());
    const std::string& prefix = prefix_.text();
    if (warmth_.holdsPrefix(prefix, snapshot)) return fullStandDown();
    if (PrefixAtCaret::wordFollowsCaret(std::string_view(text).substr(prefix.size()))) return fullStandDown();

    ghost_.follow(FieldPass{snapshot, bundleID, text, prefix_.caretUnits(), prefix_.characters(), prefix,
                            prefix_.changes(), caretRect, std::move(font), mode});
}

void MurmurelleAppDelegate::fullStandDown() {
    ghost_.hideAndDisarm();
    presence_.hideNow();
}

void MurmurelleAppDelegate::gateStandDown() {
    ghost_.hideAndDisarm();
    presence_.holdOrHide();
}

void MurmurelleAppDelegate::refreshCaptureState() {
    screenContext_.enricher().isCapturing(bindWeak(&MurmurelleAppDelegate::capturingAnswered, weak()));
}

void MurmurelleAppDelegate::capturingAnswered(bool capturing) {
    statusItem_.noteCapturing(capturing);
    refreshLivingIcon();
}

}  // namespace murmurelle
