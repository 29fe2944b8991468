/*
 * Carries simulated key events from their making to the focused text field. A posted event is
 * recorded and then goes through deliverKey, where a running hold can queue it, a key held
 * elsewhere can take it or a tap can swallow it. What is left edits the active application's
 * focused field and goes to the key monitors. The state's mutex guards the shared data but is
 * dropped around tap callbacks and monitors, which may call back in.
 */
#include "MurmurelleSimulatedDesktop/SimulatedServices.h"

#include <algorithm>

namespace murmurelle {
namespace {

// Hosts known to keep only this much of one event's string.
constexpr std::size_t truncatedKeyStringLength = 20;

// A chord without flags accepts any modifiers, while flags of 0 accept only a press with none.
// Bits outside the modifier mask are ignored on both sides.
bool matches(const KeyChord& chord, const KeyEvent& event) {
    if (chord.keyCode != event.keyCode) return false;
    return !chord.flags || (*chord.flags & keyflag::modifierMask) == (event.flags & keyflag::modifierMask);
}

// Two chords that a press can match both of: the same key, and modifiers that are equal or left open.
bool overlap(const KeyChord& a, const KeyChord& b) {
    if (a.keyCode != b.keyCode) return false;
    return !a.flags || !b.flags || (*a.flags & keyflag::modifierMask) == (*b.flags & keyflag::modifierMask);
}

// Owns the tap's shared part, to which the desktop keeps only a weak reference, and refers to the
// desktop weakly. Once the desktop is gone, setters do nothing and getters answer false or an
// empty list.
class SimulatedKeyTap final : public KeyTap {
public:
    SimulatedKeyTap(std::weak_ptr<SimulatedDesktop::State> state, std::shared_ptr<SimulatedTapShared> tap)
        : state_(std::move(state)), tap_(std::move(tap)) {}
    ~SimulatedKeyTap() override {
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            tap_->enabled = false;
        }
    }

    void setEnabled(bool enabled) override {
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            tap_->enabled = enabled;
        }
    }
    bool isEnabled() const override {
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            return tap_->enabled;
        }
        return false;
    }
    void setInterceptedKeys(std::vector<KeyChord> keys) override {
        auto state = state_.lock();
        if (!state) return;
        bool changed = false;
        {
            std::lock_guard lock(state->mutex);
            tap_->interceptedKeys = std::move(keys);
            changed = state->refreshRefusedLocked(*tap_);
        }
        // Called after the lock is released, because the callback may ask for refusedKeys(), which
        // takes the same non-recursive mutex.
        if (changed) tap_->callback(KeyTapEventType::keysRefused, KeyEvent{});
    }
    std::vector<KeyChord> refusedKeys() const override {
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            return tap_->refusedKeys;
        }
        return {};
    }
    void releaseHold() override {
        if (auto state = state_.lock()) state->releaseHeldKeys();
    }

private:
    std::weak_ptr<SimulatedDesktop::State> state_;
    std::shared_ptr<SimulatedTapShared> tap_;
};

}  // namespace

bool SimulatedDesktop::State::refreshRefusedLocked(SimulatedTapShared& tap) const {
    std::vector<KeyChord> refused;
    for (const auto& wanted : tap.interceptedKeys)
        if (std::any_of(keysHeldElsewhere.begin(), keysHeldElsewhere.end(),
                        [&](const KeyChord& held) { return overlap(held, wanted); }))
            refused.push_back(wanted);
    if (refused == tap.refusedKeys) return false;
    tap.refusedKeys = std::move(refused);
    return true;
}

void SimulatedDesktop::State::releaseHeldKeys() {
    std::vector<KeyEvent> waiting;
    {
        std::lock_guard lock(mutex);
        // Set even when no hold is running: a tap may release from within its own callback, before
        // deliverKey has acted on the verdict.
        holdReleased = true;
        if (!holdingKeys) return;
        holdingKeys = false;
        waiting.swap(keysOnHold);
    }
    // Each event takes the full route again, so a tap can swallow a replayed key and start a new
    // hold, after which the remaining events queue up again in order.
    for (const auto& event : waiting) deliverKey(event);
}

KeyDelivery SimulatedDesktop::State::deliverKey(const KeyEvent& event) {
    {
        std::lock_guard lock(mutex);
        if (holdingKeys) {
            keysOnHold.push_back(event);
            return {};
        }
        // A new key-down forgets any earlier release, so only a release made from here on cancels
        // a hold this key asks for.
        if (event.type == KeyEvent::Type::keyDown) holdReleased = false;
    }
    if (event.type == KeyEvent::Type::keyDown) {
        {
            // The program that holds the key takes it before anyone else sees it.
            std::lock_guard lock(mutex);
            if (std::any_of(keysHeldElsewhere.begin(), keysHeldElsewhere.end(),
                            [&](const KeyChord& held) { return matches(held, event); }))
                return {};
        }
        // Newest tap first, as each one is inserted at the head. The callbacks run without the lock:
        // they may read the desktop.
        std::vector<std::shared_ptr<SimulatedTapShared>> watching;
        {
            std::lock_guard lock(mutex);
            std::erase_if(taps, [](const auto& weak) { return weak.expired(); });
            for (const auto& weak : taps) {
                auto tap = weak.lock();
                if (!tap || !tap->enabled) continue;
                const auto& keys = tap->interceptedKeys;
                // An empty list means the tap sees every key-down that gets this far; otherwise at
                // least one chord must match.
                if (!keys.empty() &&
                    std::none_of(keys.begin(), keys.end(), [&](const KeyChord& c) { return matches(c, event); }))
                    continue;
                watching.push_back(std::move(tap));
            }
        }
        std::sort(watching.begin(), watching.end(),
                  [](const auto& a, const auto& b) { return a->sequence > b->sequence; });
        for (const auto& tap : watching) {
            const KeyTapVerdict verdict = tap->callback(KeyTapEventType::keyDown, event);
            if (verdict == KeyTapVerdict::pass) continue;
            if (verdict == KeyTapVerdict::swallowAndHold) {
                // The swallowed key's own key-up is held too, as a server holds it.
                std::lock_guard lock(mutex);
                // False if releaseHold ran since this key-down arrived, so a release that beats
                // the verdict does not leave later keys waiting for another one.
                holdingKeys = !holdReleased;
            }
            return {true, std::nullopt};
        }
    }

    std::lock_guard lock(mutex);
    if (!activePid) return {};
    const ProcessId target = *activePid;
    const auto* app = appLocked(target);
    if (!app) return {};
    if (event.type == KeyEvent::Type::keyDown) {
        if (const auto fieldId = focusedFieldOfLocked(target)) applyKeyLocked(fields.at(*fieldId), *app, event);
        // Monitors hear only keys that go to other applications, not to the desktop's own.
        if (target != ownPid) {
            for (const auto& [id, monitor] : keyMonitors) {
                std::weak_ptr<State> weak = shared_from_this();
                mainExecutor.post([weak, id, event] {
                    auto state = weak.lock();
                    if (!state) return;
                    std::function<void(const KeyEvent&)> call;
                    {
                        std::lock_guard relock(state->mutex);
                        // Looked up again by id, since the subscription may have ended between
                        // posting and running. The copy lets the monitor run unlocked, so it can
                        // unsubscribe itself.
                        const auto it = state->keyMonitors.find(id);
                        if (it == state->keyMonitors.end()) return;
                        call = it->second;
                    }
                    call(event);
                });
            }
        }
    }
    return {false, target};
}

// The order of the tests matters: backspace and the arrows act whatever the modifiers, while
// Command or Control stops everything below, Return included. Return ignores the event's text and
// adds a newline only in an AXTextArea.
void SimulatedDesktop::State::applyKeyLocked(SimulatedField& field, const SimulatedApp& app, const KeyEvent& event) {
    auto& text = field.text;
    const auto editsBefore = text.edits();
    const auto selectionBefore = text.selection();

    if (event.keyCode == keycode::backspace) {
        text.backspace();
    } else if (event.keyCode == keycode::leftArrow) {
        text.moveCaretLeft();
    } else if (event.keyCode == keycode::rightArrow) {
        text.moveCaretRight();
    } else if ((event.flags & (keyflag::command | keyflag::control)) != 0) {
        // A shortcut: hosts type nothing for it.
    } else if (event.keyCode == keycode::returnKey) {
        if (field.spec.role == "AXTextArea") text.insert(u"\n");
    } else if (!event.text.empty()) {
        std::u16string typed = event.text;
        // Counted in UTF-16 units: a string of 25 keeps its first 20, and one of exactly 20 is
        // untouched.
        if (app.truncatesLongKeyStrings && typed.size() > truncatedKeyStringLength)
            typed.resize(truncatedKeyStringLength);
        text.insert(typed);
    }
    notifyEditLocked(field, text.edits() != editsBefore, !(text.selection() == selectionBefore));
}

std::optional<SyntheticKeyEvent> SimulatedKeyboard::makeKeyEvent(KeyEventSource source, std::int64_t keyCode,
                                                                 bool keyDown) {
    std::lock_guard lock(state_->mutex);
    // A one-shot countdown: set to 2, the first call leaves 1 and succeeds, the second reaches 0
    // and fails, and later calls succeed because 0 means off.
    if (state_->keyEventsUntilFailure > 0 && --state_->keyEventsUntilFailure == 0) return std::nullopt;
    SyntheticKeyEvent made;
    made.source = source;
    made.event.type = keyDown ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    made.event.keyCode = keyCode;
    made.event.flags = source == KeyEventSource::hidSystemState ? state_->heldModifiers : 0;
    return made;
}

void SimulatedKeyboard::post(const SyntheticKeyEvent& event) {
    {
        std::lock_guard lock(state_->mutex);
        // Recorded before delivery, so swallowed and held keys are listed too. The lock must end
        // with this block, as deliverKey takes it itself.
        state_->posted.push_back({state_->clock.monotonicNow(), event});
    }
    state_->deliverKey(event.event);
}

// Returns null when taps are refused or the callback is empty. A new tap starts disabled and sees
// no keys until setEnabled(true); its higher sequence number puts it ahead of older taps.
std::unique_ptr<KeyTap> SimulatedKeyboard::createTap(std::string threadName, KeyTapCallback callback) {
    std::lock_guard lock(state_->mutex);
    if (state_->refusesKeyTaps || !callback) return nullptr;
    auto shared = std::make_shared<SimulatedTapShared>();
    shared->threadName = std::move(threadName);
    shared->callback = std::move(callback);
    shared->sequence = state_->nextSequence++;
    state_->taps.push_back(shared);
    return std::make_unique<SimulatedKeyTap>(state_, std::move(shared));
}

Subscription SimulatedKeyboard::observeKeyDowns(std::function<void(const KeyEvent&)> observer) {
    return state_->subscribe(&SimulatedDesktop::State::keyMonitors, std::move(observer));
}

}  // namespace murmurelle
