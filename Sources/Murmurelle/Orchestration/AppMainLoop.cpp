// The first half of the pass: the stand-downs, the one snapshot, the gates, and the per-field memory
// (focus, caret, font, typing speed, badge, dismissal, context) kept before the ghost is followed.
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/BundleBlocklist.h"

#include <utility>

namespace murmurelle {

namespace {

constexpr auto recentCaretWindow = std::chrono::milliseconds(1200);
constexpr auto cadenceWindow = std::chrono::seconds(2);
constexpr int cadenceMaxGrowth = 6;
constexpr int presenceMaxMisses = 5;

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

void MurmurelleAppDelegate::tick() {
    MURMURELLE_CHECK_THREAD(thread_);
    ++passesRun_;
    if (!passNeedsField()) return;
    // One read at a time: a pass that finds one on its way leaves the field to its reply.
    if (snapshotInFlight_) return;
    snapshotInFlight_ = true;
    hosts_.snapshot(weakFactory_.watch(), [this](std::optional<AXSnapshot> snapshot) {
        snapshotInFlight_ = false;
        if (std::exchange(rereadWhenAnswered_, false)) tickThrottled();
        // The host answered later than the pass asked: what changed meanwhile is seen as the next
        // pass would see it.
        if (!passNeedsField()) return;
        statusItem_.noteTextFieldFocused(false);
        if (!snapshot) {
            fullStandDown();
        } else {
            lastSnapshot_ = std::move(*snapshot);
            lastSnapshotWrites_ = hosts_.writesAsked();
            passOnField(lastSnapshot_);
        }
        refreshLivingIcon();
    });
}

void MurmurelleAppDelegate::tickForHostChange() {
    MURMURELLE_CHECK_THREAD(thread_);
    // The read on its way may have left before the change: without another, the change would wait
    // for the next pass, and a prediction for the text before it would start meanwhile.
    if (snapshotInFlight_) {
        rereadWhenAnswered_ = true;
        return;
    }
    tick();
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
    // unless one of our writes was asked for since: drawn from the text before it, the ghost would
    // show again what a key just wrote, at the caret before it. The next pass reads it once written.
    if (snapshotInFlight_ || !lastSnapshot_.bundleID || hosts_.writesAsked() != lastSnapshotWrites_ ||
        !passNeedsField())
        return;
    passOnField(lastSnapshot_);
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

    observeTypingCadence(snapshot, bundleID);
    std::optional<std::string_view> title;
    if (snapshot.windowTitle) title = *snapshot.windowTitle;
    const AllowlistMode mode = parts_.store.allowlist().mode(bundleID, title);
    if (mode == AllowlistMode::disabled) return fullStandDown();
    statusItem_.noteTextFieldFocused(true);

    trackFocus(bundleID, snapshot);
    const auto atFocus = textAtFocusByBundle_.find(bundleID);
    const bool untouched = atFocus != textAtFocusByBundle_.end() && atFocus->second == text;

    const std::optional<Rect> caretRect = caretRectFor(snapshot, bundleID);
    std::optional<FontSpec> font = fontFor(snapshot, bundleID);

    // A dismissed text stands the pass down, badge included, before the badge is placed: put up and
    // taken down again in the same pass, its window would be mapped and unmapped at every pass.
    if (ghost_.dismissedFor(text)) return fullStandDown();
    // So does a field read as it was when the idle unload stood the ghost down.
    if (idleHold_ && idleHold_->revision && snapshot.textRevision == idleHold_->revision &&
        snapshot.caretIndex == idleHold_->caretIndex)
        return fullStandDown();
    if (untouched)
        presenceHideNow();
    else if (snapshot.elementRect)
        presenceShow(*snapshot.elementRect);
    else if (caretRect)
        presenceShow(*caretRect);
    else
        presenceHoldOrHide();

    refreshCaptureState();
    screenContext_.refreshIfNeeded(snapshot, bundleID, mode);

    if (untouched) return ghost_.standDownUntouched();

    // The host counts the caret in UTF-16 units, which may fall inside a character or past the text.
    const bool samePrefix = snapshot.textRevision && prefix_.revision == snapshot.textRevision &&
                            prefix_.caretIndex == *snapshot.caretIndex;
    if (!samePrefix) {
        prefix_.caret = caretTally_.locate(text, *snapshot.caretIndex);
        prefix_.text.assign(text, 0, prefix_.caret.bytes);
        manageGhostWarmth(prefix_.text);
        prefix_.characters = static_cast<std::int64_t>(prefixCount_.count(prefix_.text));
        prefix_.revision = snapshot.textRevision;
        prefix_.caretIndex = *snapshot.caretIndex;
        ++prefix_.changes;
    }
    const std::string& prefix = prefix_.text;
    if (idleHold_) {
        if (idleHold_->prefix == prefix) {
            idleHold_->revision = snapshot.textRevision;
            idleHold_->caretIndex = *snapshot.caretIndex;
            return fullStandDown();
        }
        idleHold_.reset();
    }
    if (wordFollowsCaret(std::string_view(text).substr(prefix.size()))) return fullStandDown();

    const auto caretUnits = static_cast<std::int64_t>(prefix_.caret.units);
    ghost_.follow(FieldPass{snapshot, bundleID, text, caretUnits, prefix_.characters, prefix, prefix_.changes,
                            caretRect, std::move(font), mode});
}

std::optional<std::string> MurmurelleAppDelegate::gateFailure(const AXSnapshot& snapshot) const {
    if (!snapshot.bundleID) return "no_bundleID";
    if (bundleBlocklist().contains(*snapshot.bundleID)) return "blocklisted=" + *snapshot.bundleID;
    if (snapshot.isSecureField()) return "secure_field";
    if (snapshot.isSearchField()) return "search_field";
    if (!snapshot.text) return "no_text";
    if (!snapshot.caretIndex) return "no_caret";
    if (!snapshot.isTextElement()) return "not_text_element";
    return std::nullopt;
}

void MurmurelleAppDelegate::fullStandDown() {
    ghost_.hideAndDisarm();
    presenceHideNow();
}

void MurmurelleAppDelegate::gateStandDown() {
    ghost_.hideAndDisarm();
    presenceHoldOrHide();
}

void MurmurelleAppDelegate::trackFocus(const std::string& bundleID, const AXSnapshot& snapshot) {
    const std::string& text = *snapshot.text;
    if (lastFocusedBundleID_ == bundleID) {
        textAtFocusByBundle_.try_emplace(bundleID, text);
    } else {
        learning_.fieldLeft();
        textAtFocusByBundle_[bundleID] = text;
        lastFocusedBundleID_ = bundleID;
        ghost_.fieldLeft();
    }
    // What the history records of a field is its end, which a long field's stretch may not reach.
    learning_.fieldSeen(snapshot.textEnd ? *snapshot.textEnd : text, snapshot.textRevision, bundleID);
}

std::optional<Rect> MurmurelleAppDelegate::caretRectFor(const AXSnapshot& snapshot, const std::string& bundleID) {
    const MonotonicTime now = parts_.clock.monotonicNow();
    const GhostSurface& surface = *ghost_.surface();
    if (snapshot.caretRect && surface.isOnScreen(*snapshot.caretRect)) {
        caretOffScreenLogged_ = false;
        lastCaretRectByApp_[bundleID] = *snapshot.caretRect;
        lastCaretRectTimestampByApp_[bundleID] = now;
        return snapshot.caretRect;
    }
    const auto stamp = lastCaretRectTimestampByApp_.find(bundleID);
    if (stamp != lastCaretRectTimestampByApp_.end() && now - stamp->second < recentCaretWindow)
        return lastCaretRectByApp_.at(bundleID);
    const auto refined = [weak = weak()] {
        if (auto* self = weak.get()) self->repaintThrottled();
    };
    std::optional<Rect> resolved;
    if (snapshot.caretRect) {
        // Outside every screen: the ghost would be drawn where nobody sees it, and Tab write it unseen.
        // The caret is placed as for a host that gives none.
        if (!caretOffScreenLogged_) Log::info(LogModule::ax, "caret_rect_off_screen");
        caretOffScreenLogged_ = true;
        AXSnapshot withoutCaret = snapshot;
        withoutCaret.caretRect.reset();
        resolved = screenContext_.enricher().resolveCaret(withoutCaret, refined);
    } else {
        resolved = screenContext_.enricher().resolveCaret(snapshot, refined);
    }
    if (resolved && !surface.isOnScreen(*resolved)) return std::nullopt;
    return resolved;
}

std::optional<FontSpec> MurmurelleAppDelegate::fontFor(const AXSnapshot& snapshot, const std::string& bundleID) {
    GhostSurface& surface = *ghost_.surface();
    if (snapshot.caretFont && snapshot.caretFont->familyName && snapshot.caretFont->pointSize) {
        const double size = *snapshot.caretFont->pointSize;
        auto font = surface.font(*snapshot.caretFont->familyName, size);
        if (!font) font = surface.systemFont(size);
        lastReliableFontByBundle_[bundleID] = *font;
        return font;
    }
    if (const auto metrics = screenContext_.enricher().calibration(bundleID)) {
        const FontSpec font = surface.systemFont(metrics->fontPointSize());
        lastReliableFontByBundle_[bundleID] = font;
        return font;
    }
    const auto known = lastReliableFontByBundle_.find(bundleID);
    if (known == lastReliableFontByBundle_.end()) return std::nullopt;
    return known->second;
}

void MurmurelleAppDelegate::refreshCaptureState() {
    screenContext_.enricher().isCapturing([weak = weak()](bool capturing) {
        auto* self = weak.get();
        if (!self) return;
        self->statusItem_.noteCapturing(capturing);
        self->refreshLivingIcon();
    });
}

void MurmurelleAppDelegate::observeTypingCadence(const AXSnapshot& snapshot, const std::string& bundleID) {
    if (!snapshot.textRevision || textCharacters_.revision != snapshot.textRevision) {
        // A long field read around its caret: the units before the stretch stand for its characters,
        // which keeps the growth between two passes right.
        textCharacters_.characters =
            textCount_.count(*snapshot.text) + static_cast<std::size_t>(snapshot.textOffset.value_or(0));
        textCharacters_.revision = snapshot.textRevision;
    }
    const auto count = static_cast<int>(textCharacters_.characters);
    const MonotonicTime now = parts_.clock.monotonicNow();
    if (cadenceLastBundle_ == bundleID) {
        const int growth = count - cadenceLastLen_;
        if (growth < 0) {
            cadenceLastGrowthAt_ = now;
        } else if (growth > 0) {
            if (cadenceLastGrowthAt_) {
                const auto since = now - *cadenceLastGrowthAt_;
                if (since > std::chrono::nanoseconds::zero() && since < cadenceWindow && growth <= cadenceMaxGrowth)
                    parts_.ledger.recordTyping(growth, std::chrono::duration<double>(since).count());
            }
            cadenceLastGrowthAt_ = now;
        }
    } else {
        cadenceLastGrowthAt_ = now;
    }
    cadenceLastLen_ = count;
    cadenceLastBundle_ = bundleID;
}

void MurmurelleAppDelegate::presenceShow(const Rect& rect) {
    lastPresenceFieldRect_ = rect;
    presenceMissTicks_ = 0;
    presence_->show(rect);
}

void MurmurelleAppDelegate::presenceHoldOrHide() {
    if (lastPresenceFieldRect_ && presenceMissTicks_ <= presenceMaxMisses) {
        ++presenceMissTicks_;
        presence_->show(*lastPresenceFieldRect_);
        return;
    }
    presenceHideNow();
}

void MurmurelleAppDelegate::presenceHideNow() {
    lastPresenceFieldRect_.reset();
    presenceMissTicks_ = 0;
    if (presence_) presence_->hide();
}

bool MurmurelleAppDelegate::shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex) {
    if (caretIndex < 0) return false;
    return wordFollowsCaret(text::dropGraphemePrefix(text, static_cast<std::size_t>(caretIndex)));
}

bool MurmurelleAppDelegate::wordFollowsCaret(std::string_view after) {
    // Only the characters up to the first one that is not a blank are looked at, a window at a
    // time, never the rest of a long document.
    constexpr std::size_t window = 256;
    while (!after.empty()) {
        const bool last = after.size() <= window;
        const auto characters = text::graphemes(after.substr(0, window));
        std::size_t seen = 0;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            // The window may cut the last character in two: it is looked at from the next window.
            if (!last && i + 1 == characters.size() && i > 0) break;
            const std::string_view grapheme = characters[i];
            seen += grapheme.size();
            const auto points = text::codePoints(grapheme);
            if (points.empty()) continue;
            if (isLineBreak(points.front())) return false;
            if (text::isWhitespaceGrapheme(grapheme)) continue;
            return true;
        }
        if (last || seen == 0) return false;
        after.remove_prefix(seen);
    }
    return false;
}

}  // namespace murmurelle
