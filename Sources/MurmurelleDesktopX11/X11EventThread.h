#pragma once

#include "MurmurelleBase/Observable.h"

#include <functional>
#include <memory>
#include <optional>

struct _XDisplay;
union _XEvent;

namespace murmurelle {

// The one thread that watches the X server for the desktop's services (the workspace, the clipboard,
// the key monitor, the key taps): each adds a source, whose functions run on this thread alone, and
// posts what it sees to its own clients. The sources share one connection, but for those that need
// one of their own (a key tap). The extensions the sources need are asked once, before the thread
// starts, so a service knows at once whether it can work.
class X11EventThread {
public:
    struct Source {
        std::function<void(_XDisplay*)> start;            // once, inside add(), before any event reaches it
        std::function<void(_XDisplay*, _XEvent&)> event;  // every event (a generic event's data fetched)
        std::function<void(_XDisplay*)> afterEvents;      // after each run of events that were waiting
    };

    // Nothing when no X server answers.
    static std::unique_ptr<X11EventThread> open();
    // Stops and joins the thread; the sources still added are destroyed on it.
    ~X11EventThread();
    X11EventThread(const X11EventThread&) = delete;
    X11EventThread& operator=(const X11EventThread&) = delete;

    // Any thread. The source starts on the calling thread, holding the connection's lock, so that what
    // it selects holds when add() returns; then its events run on the thread until the handle goes, and
    // its functions (and what they hold) are destroyed there: the handle may go while one is handled.
    [[nodiscard]] Subscription add(Source source);
    // As add(), on a connection of the source's own, whose events it alone sees: a key grab belongs
    // to its client (the server refuses it to any other and freezes the keyboard for that one), so
    // each key tap grabs on its own. These connections are served before the shared one, and closed
    // once their source is gone, which drops what they held on the server. Nothing when the server
    // refuses another connection.
    [[nodiscard]] std::optional<Subscription> addWithOwnConnection(Source source);
    // Any thread, for as long as anyone holds it: the sources' afterEvents run soon (a source has a
    // change to apply). Does nothing once the thread has ended.
    std::function<void()> waker() const;

    // The first event number of XFixes, and the opcode of XInput 2; nothing where the server lacks one.
    std::optional<int> fixesEventBase() const { return fixesEventBase_; }
    std::optional<int> xinputOpcode() const { return xinputOpcode_; }

    struct Core;

private:
    explicit X11EventThread(std::shared_ptr<Core> core);

    std::shared_ptr<Core> core_;
    std::optional<int> fixesEventBase_;
    std::optional<int> xinputOpcode_;
};

}  // namespace murmurelle
