#pragma once

#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleInput/KeyBindings.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "MurmurellePlatform/KeyTap.h"
#include "MurmurellePlatform/SyntheticKeyboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murmurelle {

// Catches the suggestion keys (Tab, Esc and the three configurable bindings) before the host sees
// them, but only while armed: outside a shown suggestion the tap is off and every key passes.
//
// Threads: construction, install, setActive and the binding setters belong to the main thread. The
// handler runs on the tap's thread (or whichever thread the desktop delivers the key on), never while
// a lock of ours is held, and must return at once: a slow callback gets the tap switched off. replay
// may be called from any thread.
class KeyInterceptor final {
public:
    enum class Key { tab, esc, acceptAll, commit, cycleTarget };

    // A key the handler is offered: what it means, and the event as the tap saw it, kept so that the
    // key can be given back to the host with `replay` if, once swallowed, it turns out to have nothing
    // to act on.
    struct Press {
        Key key = Key::tab;
        KeyEvent event;
    };

    // True: swallow the key.
    using Handler = std::function<bool(const Press& press)>;

    // A key that another program holds, and the binding it was asked with.
    struct Refusal {
        Key key = Key::tab;
        Binding binding;
        bool operator==(const Refusal&) const = default;
    };

    KeyInterceptor(KeyTapProvider& taps, SyntheticKeyboard& keyboard, Handler handler);
    ~KeyInterceptor();
    KeyInterceptor(const KeyInterceptor&) = delete;
    KeyInterceptor& operator=(const KeyInterceptor&) = delete;

    // Creates the tap, disabled, and tells it which keys it may have to swallow. False when the system
    // refuses a tap; the interceptor then stays inert. A second call does nothing and answers true if
    // a tap exists.
    bool install();
    // Without a tap, does nothing (not even remember the flag).
    void setActive(bool active);

    // Told when the keys that another program holds (see refusedKeys) changed, on the tap's thread or
    // whichever the desktop tells it on: it must only post. Set before install.
    void setRefusalNotice(std::function<void()> notice);
    // The keys the tap cannot take, because another program holds them (a window manager's own
    // binding): pressing them never reaches us. By what they mean, in the order of Key; none without a tap.
    std::vector<Refusal> refusedKeys() const;

    void setAcceptAllKey(AcceptAllKey key);
    void setCommitKey(CommitKey key);
    void setTargetCycleKey(TargetCycleKey key);

    // Gives a swallowed key back to the host: posts its key-down (with the flags and text it had) and a
    // key-up. Our own tap lets that one key-down through if it sees it while armed, so the host
    // receives it exactly once instead of having it swallowed again. False when nothing was posted (no
    // tap, or the events could not be made).
    bool replay(const KeyEvent& swallowed);

    static constexpr const char* tapThreadName = "app.tessaravin.keytap";

private:
    struct Shared;

    void tellTapTheKeys();

    // The classification; first match wins: commit, cycle target, accept all, then Esc and Tab with no
    // modifier. `mods` is already masked to the modifier bits.
    static std::optional<Key> resolveKey(std::int64_t keyCode, std::uint64_t mods, std::optional<Binding> commit,
                                         std::optional<Binding> acceptAll, std::optional<Binding> cycleTarget);

    // Owned jointly with the tap's callback, which runs on another thread while the main thread may be
    // destroying the interceptor: a WeakPtr answers only on its owner's thread, so the callback holds a
    // std::weak_ptr and keeps the state alive, through a lock, for as long as it runs.
    std::shared_ptr<Shared> shared_;
    KeyTapProvider& taps_;
    SyntheticKeyboard& keyboard_;
    std::unique_ptr<KeyTap> tap_;
    ThreadChecker thread_;  // the main thread's
};

// Installs the interceptor at launch; a refusal is logged as the warning "key_interceptor_install_failed"
// and the program goes on without key commands.
bool installKeyInterceptor(KeyInterceptor& interceptor);

}  // namespace murmurelle
