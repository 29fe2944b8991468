/*
 * Counts changes of the clipboard's owner and reads its text on demand, over two separate
 * connections. The event thread's connection brings the owner notifications, which only move an
 * atomic counter. Text is asked for on a private reader connection by the calling thread, which
 * waits there for the owner's answer, so a slow owner does not hold up the event thread.
 */
#include "MurmurelleDesktopX11/X11Pasteboard.h"

#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace murmurelle {
namespace {

// An owner that has not answered by then is treated as holding no text.
constexpr auto ownerTimeout = std::chrono::milliseconds(500);

// The clipboard converted to `target` on the reader's window: the bytes, or nothing when the owner
// refuses the target, answers in increments or not in time.
std::optional<std::string> convertClipboard(Display* d, Window window, Atom target) {
    const Atom clipboard = x11::atom(d, "CLIPBOARD");
    const Atom property = x11::atom(d, "MURMURELLE_CLIPBOARD");
    // The answer to a request that timed out may have been stored here since, so the property is
    // cleared before it is used again.
    XDeleteProperty(d, window, property);
    XConvertSelection(d, clipboard, target, property, window, CurrentTime);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + ownerTimeout;
    while (true) {
        XEvent event;
        // The queue is looked at before each poll, since an event Xlib has already read no longer
        // makes the socket readable. Another event may end the poll early: one at 120 ms leaves
        // the next poll at most 380 ms.
        if (XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) {
            if (event.xselection.property == None) return std::nullopt;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> bytes;
    // The length counts 32-bit units, so 1 << 24 allows 64 MiB. With format 8 the item count is
    // the number of bytes.
    if (XGetWindowProperty(d, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8 && type != x11::atom(d, "INCR"))
        bytes.emplace(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return bytes;
}

}  // namespace

// Held by the pasteboard and by its event source, so a notification handled while the pasteboard
// is being destroyed still finds the counter.
struct X11Pasteboard::Shared {
    std::atomic<std::int64_t> count{0};  // moved by the event thread

    // Held for a whole read: two readers at once would share one window and property, and could
    // take each other's answers.
    std::mutex readMutex;
    x11::DisplayPtr reader;
    Window readerWindow = 0;
};

std::unique_ptr<X11Pasteboard> X11Pasteboard::open(X11EventThread& events) {
    const auto fixesEvent = events.fixesEventBase();
    if (!fixesEvent) return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->reader = x11::openDisplay();
    if (!shared->reader) return nullptr;
    Display* r = shared->reader.get();
    // Never mapped: it only gives the owner a place to put its answer.
    shared->readerWindow = XCreateSimpleWindow(r, DefaultRootWindow(r), -10, -10, 1, 1, 0, 0, 0);
    auto watch = events.add({
        .start =
            [](Display* d) {
                XFixesSelectSelectionInput(d, DefaultRootWindow(d), x11::atom(d, "CLIPBOARD"),
                                           XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                               XFixesSelectionClientCloseNotifyMask);
            },
        .event =
            [shared, selectionNotify = *fixesEvent + XFixesSelectionNotify](Display*, XEvent& event) {
                if (event.type == selectionNotify) ++shared->count;
            },
        .afterEvents = nullptr,
    });
    return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(shared), std::move(watch)));
}

X11Pasteboard::X11Pasteboard(std::shared_ptr<Shared> shared, Subscription watch)
    : shared_(std::move(shared)), watch_(std::move(watch)) {}

X11Pasteboard::~X11Pasteboard() = default;

std::int64_t X11Pasteboard::changeCount() {
    return shared_->count.load();
}

// Makes up to two conversions of 500 ms each, so a silent owner can block the caller for about a
// second.
std::optional<std::string> X11Pasteboard::plainText() {
    std::lock_guard lock(shared_->readMutex);
    Display* d = shared_->reader.get();
    if (XGetSelectionOwner(d, x11::atom(d, "CLIPBOARD")) == None) return std::nullopt;
    // Password managers mark what they copy; an owner without the mark refuses the target at once.
    if (convertClipboard(d, shared_->readerWindow, x11::atom(d, "x-kde-passwordManagerHint")) == "secret")
        return std::nullopt;
    return convertClipboard(d, shared_->readerWindow, x11::atom(d, "UTF8_STRING"));
}

}  // namespace murmurelle
