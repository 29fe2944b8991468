#include "MurmurelleInput/TapKeyInterceptor.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace murmurelle {
namespace {

// A binding behind its own lock, held only to copy or store it.
class LockedBinding {
public:
    std::optional<Binding> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(std::optional<Binding> value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Binding> value_;
};

bool matches(const std::optional<Binding>& binding, std::int64_t keyCode, std::uint64_t mods) {
    return binding && binding->code == keyCode && (binding->flagsRaw & keyflag::modifierMask) == mods;
}

}  // namespace

// What the tap's callback reaches, from the tap's thread; everything in it is atomic or behind its own
// lock. The callback holds it weakly (see `shared_`), so a key arriving once the interceptor is gone
// simply passes.
struct TapKeyInterceptor::Shared : std::enable_shared_from_this<Shared> {
    explicit Shared(Handler handler) : handler(std::move(handler)) {}

    KeyTapVerdict handle(KeyTapEventType type, const KeyEvent& event);
    // Sets the tap to the armed flag and checks the flag again afterwards: a disabled notice handled on
    // the tap thread and a disarm on the main thread may cross, and the one that stores last must not
    // leave the tap in the other's state.
    void syncTap(KeyTap& tap) const;
    bool takePendingReplay(std::int64_t keyCode, std::uint64_t mods);

    const Handler handler;
    std::function<void()> refusalNotice;  // set before the tap exists, then only read
    std::atomic<bool> armed{false};
    LockedBinding acceptBinding;
    LockedBinding commitBinding;
    LockedBinding cycleBinding;

    // The tap as the callback may use it; cleared before the tap is destroyed.
    // Recursive: a desktop may hand the held keys on inside releaseHold(), on the releasing thread,
    // and a key handed on comes back through this callback, whose own hold ends the same way.
    std::recursive_mutex tapMutex;
    KeyTap* tap = nullptr;

    // Replayed key-downs that our own tap must let through once each (key code, masked modifiers).
    std::mutex replayMutex;
    std::vector<KeyChord> pendingReplays;
};

void TapKeyInterceptor::Shared::syncTap(KeyTap& target) const {
    bool wanted = armed.load();
    for (;;) {
        target.setEnabled(wanted);
        const bool now = armed.load();
        if (now == wanted) return;
        wanted = now;
    }
}

bool TapKeyInterceptor::Shared::takePendingReplay(std::int64_t keyCode, std::uint64_t mods) {
    std::lock_guard lock(replayMutex);
    const auto it = std::find(pendingReplays.begin(), pendingReplays.end(), KeyChord{keyCode, mods});
    if (it == pendingReplays.end()) return false;
    pendingReplays.erase(it);
    return true;
}

KeyTapVerdict TapKeyInterceptor::Shared::handle(KeyTapEventType type, const KeyEvent& event) {
    if (type == KeyTapEventType::disabledByTimeout || type == KeyTapEventType::disabledByUserInput) {
        // A disarmed interceptor's tap stays off until the next arming.
        std::lock_guard lock(tapMutex);
        if (tap && armed.load()) syncTap(*tap);
        return KeyTapVerdict::pass;
    }
    if (type == KeyTapEventType::keysRefused) {
        if (refusalNotice) refusalNotice();
        return KeyTapVerdict::pass;
    }
    if (type != KeyTapEventType::keyDown || event.type != KeyEvent::Type::keyDown) return KeyTapVerdict::pass;

    const std::int64_t keyCode = event.keyCode;
    const std::uint64_t mods = event.flags & keyflag::modifierMask;
    if (takePendingReplay(keyCode, mods)) return KeyTapVerdict::pass;

    const auto commit = commitBinding.get();
    const auto acceptAll = acceptBinding.get();
    const auto cycleTarget = cycleBinding.get();
    const auto key = resolveKey(keyCode, mods, commit, acceptAll, cycleTarget);
    if (!key || !handler) return KeyTapVerdict::pass;
    const bool writes = *key == Key::tab || *key == Key::acceptAll;
    Press press{*key, event,
                writes ? KeyboardHold([weak = weak_from_this()] {
                    const auto shared = weak.lock();
                    if (!shared) return;
                    std::lock_guard lock(shared->tapMutex);
                    if (shared->tap) shared->tap->releaseHold();
                })
                       : KeyboardHold()};
    if (!handler(press)) return KeyTapVerdict::pass;
    return writes ? KeyTapVerdict::swallowAndHold : KeyTapVerdict::swallow;
}

TapKeyInterceptor::TapKeyInterceptor(KeyTapProvider& taps, SyntheticKeyboard& keyboard, Handler handler)
    : shared_(std::make_shared<Shared>(std::move(handler))), taps_(taps), keyboard_(keyboard) {}

TapKeyInterceptor::~TapKeyInterceptor() {
    MURMURELLE_CHECK_THREAD(thread_);
    {
        std::lock_guard lock(shared_->tapMutex);
        shared_->tap = nullptr;
    }
    tap_.reset();
}

bool TapKeyInterceptor::install() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (tap_) return true;
    std::weak_ptr<Shared> weak = shared_;
    auto tap = taps_.createTap(tapThreadName, [weak](KeyTapEventType type, const KeyEvent& event) {
        const auto shared = weak.lock();
        if (!shared) return KeyTapVerdict::pass;
        return shared->handle(type, event);
    });
    if (!tap) return false;
    tap_ = std::move(tap);
    tap_->setEnabled(false);
    {
        std::lock_guard lock(shared_->tapMutex);
        shared_->tap = tap_.get();
    }
    tellTapTheKeys();
    return true;
}

void TapKeyInterceptor::setActive(bool active) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!tap_) return;
    shared_->armed.store(active);
    if (!active) {
        // A replay the tap never saw (it was posted while disarming) must not let a later key through.
        std::lock_guard lock(shared_->replayMutex);
        shared_->pendingReplays.clear();
    }
    shared_->syncTap(*tap_);
}

void TapKeyInterceptor::setRefusalNotice(std::function<void()> notice) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!tap_) shared_->refusalNotice = std::move(notice);
}

std::vector<KeyInterceptor::Refusal> TapKeyInterceptor::refusedKeys() const {
    MURMURELLE_CHECK_THREAD(thread_);
    std::vector<Refusal> keys;
    if (!tap_) return keys;
    const auto commit = shared_->commitBinding.get();
    const auto acceptAll = shared_->acceptBinding.get();
    const auto cycleTarget = shared_->cycleBinding.get();
    for (const auto& chord : tap_->refusedKeys()) {
        const std::uint64_t mods = chord.flags.value_or(0) & keyflag::modifierMask;
        const auto key = resolveKey(chord.keyCode, mods, commit, acceptAll, cycleTarget);
        if (!key) continue;
        const Refusal refusal{*key, Binding{chord.keyCode, mods}};
        if (std::find(keys.begin(), keys.end(), refusal) == keys.end()) keys.push_back(refusal);
    }
    std::sort(keys.begin(), keys.end(), [](const Refusal& a, const Refusal& b) { return a.key < b.key; });
    return keys;
}

void TapKeyInterceptor::setAcceptAllKey(AcceptAllKey key) {
    MURMURELLE_CHECK_THREAD(thread_);
    shared_->acceptBinding.set(key.binding());
    tellTapTheKeys();
}

void TapKeyInterceptor::setCommitKey(CommitKey key) {
    MURMURELLE_CHECK_THREAD(thread_);
    shared_->commitBinding.set(key.binding());
    tellTapTheKeys();
}

void TapKeyInterceptor::setTargetCycleKey(TargetCycleKey key) {
    MURMURELLE_CHECK_THREAD(thread_);
    shared_->cycleBinding.set(key.binding());
    tellTapTheKeys();
}

// A backend that grabs only chosen keys must know every chord the classification can answer for.
void TapKeyInterceptor::tellTapTheKeys() {
    if (!tap_) return;
    std::vector<KeyChord> chords{{keycode::tab, 0}, {keycode::escape, 0}};
    for (const auto& binding :
         {shared_->commitBinding.get(), shared_->cycleBinding.get(), shared_->acceptBinding.get()}) {
        if (!binding) continue;
        const KeyChord chord{binding->code, binding->flagsRaw & keyflag::modifierMask};
        if (std::find(chords.begin(), chords.end(), chord) == chords.end()) chords.push_back(chord);
    }
    tap_->setInterceptedKeys(std::move(chords));
}

bool TapKeyInterceptor::replay(const KeyEvent& swallowed) {
    if (!tap_) return false;
    // A private source, so that modifiers the user holds by now do not change the key.
    auto down = keyboard_.makeKeyEvent(KeyEventSource::privateState, swallowed.keyCode, true);
    auto up = keyboard_.makeKeyEvent(KeyEventSource::privateState, swallowed.keyCode, false);
    if (!down || !up) return false;
    for (auto* made : {&*down, &*up}) {
        made->event.flags = swallowed.flags;
        made->event.text = swallowed.text;
    }
    // A disarmed tap sees nothing, so only an armed one needs telling to let this key pass.
    if (shared_->armed.load()) {
        std::lock_guard lock(shared_->replayMutex);
        shared_->pendingReplays.push_back({swallowed.keyCode, swallowed.flags & keyflag::modifierMask});
    }
    keyboard_.post(*down);
    keyboard_.post(*up);
    return true;
}

std::optional<KeyInterceptor::Key> TapKeyInterceptor::resolveKey(std::int64_t keyCode, std::uint64_t mods,
                                                                 std::optional<Binding> commit,
                                                                 std::optional<Binding> acceptAll,
                                                                 std::optional<Binding> cycleTarget) {
    if (matches(commit, keyCode, mods)) return Key::commit;
    if (matches(cycleTarget, keyCode, mods)) return Key::cycleTarget;
    if (matches(acceptAll, keyCode, mods)) return Key::acceptAll;
    if (keyCode == keycode::escape && mods == 0) return Key::esc;
    if (keyCode == keycode::tab && mods == 0) return Key::tab;
    return std::nullopt;
}

}  // namespace murmurelle
