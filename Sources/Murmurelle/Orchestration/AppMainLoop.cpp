// The first half of the pass: the stand-downs, the one snapshot, the gates, and the per-field memory
// (focus, caret, font, typing speed, badge, dismissal, context) kept before the ghost is followed.
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/Text.h"

namespace murmurelle {

namespace {

constexpr auto recentCaretWindow = std::chrono::milliseconds(1200);
constexpr auto titleRefreshInterval = std::chrono::seconds(2);
constexpr auto cadenceWindow = std::chrono::seconds(2);
constexpr int cadenceMaxGrowth = 6;
constexpr int presenceMaxMisses = 5;

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

const std::set<std::string>& MurmurelleAppDelegate::bundleBlocklist() {
    // Terminals, a code editor, password managers and the keychain, and their kin on a Linux desktop.
    static const std::set<std::string> blocklist{
        "com.apple.Terminal", "com.googlecode.iterm2", "org.alacritty", "com.mitchellh.ghostty",
        "net.kovidgoyal.kitty", "dev.zed.Zed", "com.1password.1password", "com.1password.1password7",
        "com.apple.keychainaccess",
        // Terminals, by desktop-entry id and, where X names them otherwise, by the class of their windows.
        "org.gnome.Terminal", "gnome-terminal", "Gnome-terminal", "org.gnome.Console", "org.gnome.Ptyxis",
        "org.kde.konsole", "konsole", "xfce4-terminal", "Xfce4-terminal", "xterm", "XTerm", "UXTerm", "URxvt",
        "kitty", "Alacritty", "alacritty", "org.wezfurlong.wezterm", "foot", "com.gexperts.Tilix", "tilix",
        "terminator", "Terminator",
        // Password managers and keyrings, the same two ways.
        "org.keepassxc.KeePassXC", "keepassxc", "KeePassXC", "keepass2", "KeePass2", "org.gnome.World.Secrets",
        "bitwarden", "Bitwarden", "com.bitwarden.desktop", "1password", "1Password", "enpass", "Enpass",
        "org.gnome.seahorse.Application", "org.kde.kwalletmanager5",
    };
    return blocklist;
}

void MurmurelleAppDelegate::tick() {
    ++passesRun_;
    if (!store_.enabled.get()) return;
    // A commit is rewriting the field: a ghost and its keys now would let Tab change it mid-rewrite.
    if (commitInFlight_) return hideAndDisarm();
    iconTextFieldFocused_ = false;
    if (parts_.surfaces.ownWindowActive()) return fullStandDown();
    if (!axClient_.isTrusted()) return fullStandDown();

    const AXSnapshot snapshot = axClient_.snapshot();
    passTraces_.tickSnap(snapshot);
    noteFrontmostForClipboard(snapshot.bundleID);
    if (const auto reason = gateFailure(snapshot)) {
        passTraces_.tickGateFail(snapshot.bundleID, *reason);
        return gateStandDown();
    }
    const std::string& bundleID = *snapshot.bundleID;
    const std::string& text = *snapshot.text;

    observeTypingCadence(text, bundleID);
    std::optional<std::string_view> title;
    if (snapshot.windowTitle) title = *snapshot.windowTitle;
    const AllowlistMode mode = store_.allowlist().mode(bundleID, title);
    if (mode == AllowlistMode::disabled) return fullStandDown();
    iconTextFieldFocused_ = true;

    trackFocus(bundleID, text);
    const auto atFocus = textAtFocusByBundle_.find(bundleID);
    const bool untouched = atFocus != textAtFocusByBundle_.end() && atFocus->second == text;

    const std::optional<Rect> caretRect = caretRectFor(snapshot, bundleID);
    std::optional<FontSpec> font = fontFor(snapshot, bundleID);

    if (untouched)
        presenceHideNow();
    else if (snapshot.elementRect)
        presenceShow(*snapshot.elementRect);
    else if (caretRect)
        presenceShow(*caretRect);
    else
        presenceHoldOrHide();

    if (dismissedForText_ && *dismissedForText_ == text) return fullStandDown();
    dismissedForText_.reset();

    refreshCaptureState();
    refreshContextIfNeeded(snapshot, bundleID, mode);

    if (untouched) return untouchedStandDown();

    // The host counts the caret in UTF-16 units, which may fall inside a character or past the text.
    std::string prefix(text::prefixBeforeUtf16Caret(text, *snapshot.caretIndex));
    manageGhostWarmth(prefix);
    const auto caretCharacters = static_cast<std::int64_t>(text::graphemeCount(prefix));
    if (shouldSuppressForCaretContext(text, caretCharacters)) return fullStandDown();

    const auto caretUnits = static_cast<std::int64_t>(text::utf16Length(prefix));
    followGhost(FieldPass{snapshot, bundleID, text, caretUnits, caretCharacters, std::move(prefix), caretRect,
                          std::move(font), mode});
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

void MurmurelleAppDelegate::noteFrontmostForClipboard(const std::optional<std::string>& bundleID) {
    // The stand-downs below return before the context is read: a password copied in a password
    // manager would otherwise be read as soon as the user is back in a field. Once per application
    // in front is enough, the reader keeps it until its next read.
    if (!bundleID || bundleID == clipboardFrontNoted_) return;
    clipboardFrontNoted_ = bundleID;
    enricher_.noteFrontmost(*bundleID);
}

void MurmurelleAppDelegate::hideAndDisarm() {
    overlay_->hide();
    if (interceptor_) interceptor_->setActive(false);
}

void MurmurelleAppDelegate::fullStandDown() {
    overlay_->hide();
    presenceHideNow();
    if (interceptor_) interceptor_->setActive(false);
}

void MurmurelleAppDelegate::gateStandDown() {
    overlay_->hide();
    presenceHoldOrHide();
    if (interceptor_) interceptor_->setActive(false);
}

void MurmurelleAppDelegate::untouchedStandDown() {
    hideAndDisarm();
    predictor_.cancel();
    lastPredictedPrefix_.reset();
    currentTypo_.reset();
}

void MurmurelleAppDelegate::trackFocus(const std::string& bundleID, const std::string& text) {
    if (lastFocusedBundleID_ == bundleID) {
        textAtFocusByBundle_.try_emplace(bundleID, text);
    } else {
        recordRawInputIfAllowed(rawInputText_, rawInputBundleID_);
        textAtFocusByBundle_[bundleID] = text;
        lastFocusedBundleID_ = bundleID;
        if (!partialRemainder_.empty()) {
            recordPartialAcceptanceToHistoryIfAllowed();
            endPartialAcceptance();
        }
        cancelRollingRefill();
        clearGhostAnchor();
    }
    rawInputText_ = text;
    rawInputBundleID_ = bundleID;
}

std::optional<Rect> MurmurelleAppDelegate::caretRectFor(const AXSnapshot& snapshot, const std::string& bundleID) {
    const MonotonicTime now = parts_.clock.monotonicNow();
    if (snapshot.caretRect) {
        lastCaretRectByApp_[bundleID] = *snapshot.caretRect;
        lastCaretRectTimestampByApp_[bundleID] = now;
        return snapshot.caretRect;
    }
    const auto stamp = lastCaretRectTimestampByApp_.find(bundleID);
    if (stamp != lastCaretRectTimestampByApp_.end() && now - stamp->second < recentCaretWindow)
        return lastCaretRectByApp_.at(bundleID);
    return enricher_.resolveCaret(snapshot, [weak = weak()] {
        if (auto self = weak.lock()) self->tickThrottled();
    });
}

std::optional<FontSpec> MurmurelleAppDelegate::fontFor(const AXSnapshot& snapshot, const std::string& bundleID) {
    if (snapshot.caretFont && snapshot.caretFont->familyName && snapshot.caretFont->pointSize) {
        const double size = *snapshot.caretFont->pointSize;
        auto font = overlay_->font(*snapshot.caretFont->familyName, size);
        if (!font) font = overlay_->systemFont(size);
        lastReliableFontByBundle_[bundleID] = *font;
        return font;
    }
    if (const auto metrics = enricher_.calibration(bundleID)) {
        const FontSpec font = overlay_->systemFont(metrics->fontPointSize());
        lastReliableFontByBundle_[bundleID] = font;
        return font;
    }
    const auto known = lastReliableFontByBundle_.find(bundleID);
    if (known == lastReliableFontByBundle_.end()) return std::nullopt;
    return known->second;
}

void MurmurelleAppDelegate::refreshCaptureState() {
    enricher_.isCapturing([weak = weak()](bool capturing) {
        auto self = weak.lock();
        if (!self) return;
        self->iconCapturingNow_ = capturing;
        self->refreshLivingIcon();
    });
}

void MurmurelleAppDelegate::refreshContextIfNeeded(const AXSnapshot& snapshot, const std::string& bundleID,
                                                   AllowlistMode mode) {
    const bool enrichment = store_.enrichmentEnabled.get() && mode != AllowlistMode::suggestionOnly;
    if (!enrichment) {
        cachedEnrichmentPrefix_.clear();
        lastEnrichedVisible_.reset();
        lastEnrichedBundleID_.reset();
        lastEnrichedWindowTitle_.reset();
        return;
    }
    const MonotonicTime now = parts_.clock.monotonicNow();
    const bool sameApp = lastEnrichedBundleID_ == bundleID;
    const bool sameTitle = lastEnrichedWindowTitle_ == snapshot.windowTitle;
    if (sameApp && (sameTitle || now - lastEnrichmentAt_ < titleRefreshInterval)) return;

    lastEnrichedBundleID_ = bundleID;
    lastEnrichedWindowTitle_ = snapshot.windowTitle;
    lastEnrichmentAt_ = now;
    cachedEnrichmentPrefix_.clear();
    lastEnrichedVisible_.reset();

    // The title changed within the application: what was read off its window is stale.
    if (sameApp) enricher_.invalidate();
    const bool captureAllowed = store_.captureEnabled.get() && mode != AllowlistMode::clipboardOnly;
    enricher_.setCaptureEnabled(captureAllowed, nullptr);
    enricher_.snapshot(snapshot.elementRect,
                       [weak = weak()](std::string prefix, std::optional<std::string> visible) {
                           auto self = weak.lock();
                           if (!self) return;
                           self->enricher_.setCaptureEnabled(self->store_.captureEnabled.get(), nullptr);
                           self->cachedEnrichmentPrefix_ = std::move(prefix);
                           self->lastEnrichedVisible_ = std::move(visible);
                       });
}

void MurmurelleAppDelegate::observeTypingCadence(const std::string& text, const std::string& bundleID) {
    const auto count = static_cast<int>(text::graphemeCount(text));
    const MonotonicTime now = parts_.clock.monotonicNow();
    if (cadenceLastBundle_ == bundleID) {
        const int growth = count - cadenceLastLen_;
        if (growth < 0) {
            cadenceLastGrowthAt_ = now;
        } else if (growth > 0) {
            if (cadenceLastGrowthAt_) {
                const auto since = now - *cadenceLastGrowthAt_;
                if (since > std::chrono::nanoseconds::zero() && since < cadenceWindow && growth <= cadenceMaxGrowth)
                    ledger_.recordTyping(growth, std::chrono::duration<double>(since).count());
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
    presence_->hide();
}

bool MurmurelleAppDelegate::shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex) {
    const auto characters = text::graphemes(text);
    if (caretIndex < 0 || static_cast<std::size_t>(caretIndex) >= characters.size()) return false;
    for (auto it = characters.begin() + caretIndex; it != characters.end(); ++it) {
        const auto points = text::codePoints(*it);
        if (points.empty()) continue;
        if (isLineBreak(points.front())) return false;
        if (text::isWhitespaceGrapheme(*it)) continue;
        return true;
    }
    return false;
}

}  // namespace murmurelle
