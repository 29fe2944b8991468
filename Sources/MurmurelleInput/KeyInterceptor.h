#pragma once

#include "MurmurelleInput/KeyBindings.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "MurmurellePlatform/KeyboardHold.h"

#include <functional>
#include <vector>

namespace murmurelle {

// Catches the suggestion keys (Tab, Esc and the three configurable bindings) before the host sees
// them, but only while armed: outside a shown suggestion every key passes. The application drives it
// through this interface alone, so that it is built the same way over any desktop; `TapKeyInterceptor`
// is the one on a desktop's key taps.
//
// Threads: install, setActive and the binding setters belong to the main thread. The handler runs on
// the tap's thread (or whichever thread the desktop delivers the key on) and must return at once.
// replay may be called from any thread.
class KeyInterceptor {
public:
    enum class Key { tab, esc, acceptAll, commit, cycleTarget };

    // A key the handler is offered: what it means, and the event as the tap saw it, kept so that the
    // key can be given back to the host with `replay` if, once swallowed, it turns out to have nothing
    // to act on.
    // Tab and the accept-all key hold the keyboard's later keys back from the host (`hold`), so that
    // the text they write lands before what the user types on: whoever writes for the key ends the
    // hold once the text is in, or before typing keys of its own, and the last copy's end ends it.
    struct Press {
        Key key = Key::tab;
        KeyEvent event;
        KeyboardHold hold;
    };

    // True: swallow the key.
    using Handler = std::function<bool(const Press& press)>;

    // A key that another program holds (a window manager's own binding), so that pressing it never
    // reaches us, and the binding it was asked with.
    struct Refusal {
        Key key = Key::tab;
        Binding binding;
        bool operator==(const Refusal&) const = default;
    };

    virtual ~KeyInterceptor() = default;

    // Creates the tap, disabled, and tells it which keys it may have to swallow. False when the system
    // refuses a tap; the interceptor then stays inert. A second call does nothing and answers true if
    // a tap exists.
    virtual bool install() = 0;
    // Armed, the keys are taken from the host; only while a ghost or a correction shows. Without a
    // tap, does nothing (not even remember the flag).
    virtual void setActive(bool active) = 0;

    // Told when the keys that another program holds (see refusedKeys) changed, on the tap's thread or
    // whichever the desktop tells it on: it must only post. Set before install.
    virtual void setRefusalNotice(std::function<void()> notice) = 0;
    // The keys the tap cannot take: pressing them never reaches us. By what they mean, in the order of
    // Key; none without a tap.
    virtual std::vector<Refusal> refusedKeys() const = 0;

    // Each effective from the next key; a disabled choice clears its binding.
    virtual void setAcceptAllKey(AcceptAllKey key) = 0;
    virtual void setCommitKey(CommitKey key) = 0;
    virtual void setTargetCycleKey(TargetCycleKey key) = 0;

    // Gives a swallowed key back to the host: its key-down (with the flags and text it had) and a
    // key-up, which the interceptor lets through once instead of swallowing it again. False when
    // nothing was posted (no tap, or the events could not be made).
    virtual bool replay(const KeyEvent& swallowed) = 0;
};

// Installs the interceptor at launch; a refusal is logged as the warning "key_interceptor_install_failed"
// and the program goes on without key commands.
bool installKeyInterceptor(KeyInterceptor& interceptor);

}  // namespace murmurelle
