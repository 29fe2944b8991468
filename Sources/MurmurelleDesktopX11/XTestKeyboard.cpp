#include "MurmurelleDesktopX11/XTestKeyboard.h"

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/KeyMapping.h"
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

// A host rereads the keymap some time after it changed: keys tapped sooner type the old binding.
// 10 ms a character was exact; a batch never waits less than 40 ms.
constexpr auto settlePerCharacter = 10ms;
constexpr auto settlePerBatch = 40ms;
constexpr std::size_t spareKeycodesWanted = 8;

std::u32string codePoints(std::u16string_view text) {
    std::u32string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;
        }
        result += c;
    }
    return result;
}

}  // namespace

struct XTestKeyboard::State {
    // A keycode no key uses, and the keysym we last bound to it.
    struct Spare {
        KeyCode code;
        KeySym bound = NoSymbol;
    };

    x11::DisplayPtr display_;
    std::mutex mutex_;
    // Keys a thread that must not wait found the connection busy for (a text being typed holds it
    // across its settle delays): sent in order by whoever holds it next, before it lets go.
    std::mutex deferredMutex_;
    std::deque<KeyEvent> deferred_;
    std::vector<Spare> spares_;
    // Spares are taken in turn and stay bound until their turn comes again: a loaded host may read a
    // key well after its tap, and must still find it bound to what we tapped.
    std::size_t nextSpare_ = 0;

    ~State();
    void tapCharactersLocked(std::u32string_view characters);
    void pressModifiersLocked(unsigned int state, bool down);
    void sendKeyLocked(const KeyEvent& event);
    void sendDeferredLocked();
    // Sends the deferred keys, then lets the connection go; again if one came meanwhile.
    void sendDeferredAndUnlock(std::unique_lock<std::mutex>& lock);
    bool isSpare(KeyCode code) const;
    const Spare* spareBoundTo(KeySym keysym) const;
};

XTestKeyboard::State::~State() {
    if (!display_) return;
    bool changed = false;
    for (auto& spare : spares_) {
        if (spare.bound == NoSymbol) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_.get(), spare.code, 2, none, 1);
        changed = true;
    }
    if (changed) XSync(display_.get(), False);
}

bool XTestKeyboard::State::isSpare(KeyCode code) const {
    for (const auto& spare : spares_)
        if (spare.code == code) return true;
    return false;
}

const XTestKeyboard::State::Spare* XTestKeyboard::State::spareBoundTo(KeySym keysym) const {
    for (const auto& spare : spares_)
        if (spare.bound == keysym) return &spare;
    return nullptr;
}

std::unique_ptr<XTestKeyboard> XTestKeyboard::open() {
    auto display = x11::openDisplay();
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return nullptr;
    auto state = std::make_unique<State>();
    state->display_ = std::move(display);
    auto& display_ = state->display_;
    auto& spares_ = state->spares_;
    int low = 0, high = 0;
    XDisplayKeycodes(display_.get(), &low, &high);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display_.get(), KeyCode(low), high - low + 1, &perKeycode);
    for (int code = high; map && code >= low && spares_.size() < spareKeycodesWanted; --code) {
        bool unused = true;
        for (int i = 0; i < perKeycode; ++i)
            if (map[(code - low) * perKeycode + i] != NoSymbol) unused = false;
        if (unused) spares_.push_back({KeyCode(code)});
    }
    if (map) XFree(map);
    return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(std::move(state)));
}

XTestKeyboard::XTestKeyboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
XTestKeyboard::~XTestKeyboard() = default;

std::optional<SyntheticKeyEvent> XTestKeyboard::makeKeyEvent(KeyEventSource source, std::int64_t keyCode,
                                                             bool keyDown) {
    if (!x11::keysymOfKeyCode(keyCode) && keyCode != 0) return std::nullopt;
    SyntheticKeyEvent made;
    made.source = source;
    made.event.type = keyDown ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    made.event.keyCode = keyCode;
    if (source == KeyEventSource::hidSystemState) {
        std::unique_lock lock(state_->mutex_);
        XkbStateRec state;
        if (XkbGetState(state_->display_.get(), XkbUseCoreKbd, &state) == Success)
            made.event.flags = x11::flagsOfState(state.mods) & keyflag::modifierMask;
        state_->sendDeferredAndUnlock(lock);
    }
    return made;
}

void XTestKeyboard::State::pressModifiersLocked(unsigned int state, bool down) {
    Display* display = display_.get();
    const std::pair<unsigned int, KeySym> modifiers[] = {
        {ShiftMask, XK_Shift_L}, {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}, {Mod4Mask, XK_Super_L}};
    for (const auto& [mask, keysym] : modifiers) {
        if (!(state & mask)) continue;
        if (const KeyCode code = XKeysymToKeycode(display, keysym)) XTestFakeKeyEvent(display, code, down, CurrentTime);
    }
}

void XTestKeyboard::State::sendKeyLocked(const KeyEvent& event) {
    const auto keysym = x11::keysymOfKeyCode(event.keyCode);
    if (!keysym) return;
    Display* display = display_.get();
    const KeyCode code = XKeysymToKeycode(display, *keysym);
    if (!code) return;
    const unsigned int modifiers = x11::stateOfFlags(event.flags);
    const bool down = event.type == KeyEvent::Type::keyDown;
    // Modifiers stay down only around the key's press, so a lost key-up cannot leave one held.
    if (down) pressModifiersLocked(modifiers, true);
    XTestFakeKeyEvent(display, code, down, CurrentTime);
    if (down) pressModifiersLocked(modifiers, false);
    XSync(display, False);
}

void XTestKeyboard::State::sendDeferredLocked() {
    while (true) {
        KeyEvent next;
        {
            std::lock_guard deferred(deferredMutex_);
            if (deferred_.empty()) return;
            next = std::move(deferred_.front());
            deferred_.pop_front();
        }
        sendKeyLocked(next);
    }
}

void XTestKeyboard::State::sendDeferredAndUnlock(std::unique_lock<std::mutex>& lock) {
    while (true) {
        sendDeferredLocked();
        lock.unlock();
        {
            std::lock_guard deferred(deferredMutex_);
            if (deferred_.empty()) return;
        }
        // A key deferred after the last look: its poster found the connection still held.
        if (!lock.try_lock()) return;  // the new holder sends it
    }
}

void XTestKeyboard::post(const SyntheticKeyEvent& made) {
    const KeyEvent& event = made.event;
    if (!event.text.empty()) {
        // The text is what the host must receive: the key code only says which key would carry it.
        if (event.type == KeyEvent::Type::keyDown) typeText(event.text);
        return;
    }
    std::unique_lock lock(state_->mutex_, std::defer_lock);
    if (ScopedDisallowWaits::waitsAllowed()) {
        lock.lock();
    } else if (!lock.try_lock()) {
        // The main thread replaying a key never waits behind a text being typed: the key goes after it.
        {
            std::lock_guard deferred(state_->deferredMutex_);
            state_->deferred_.push_back(event);
        }
        // The holder may have let go before the key was queued, and looked already.
        if (!lock.try_lock()) return;
        state_->sendDeferredAndUnlock(lock);
        return;
    }
    // Keys deferred before this one go first.
    state_->sendDeferredLocked();
    state_->sendKeyLocked(event);
    state_->sendDeferredAndUnlock(lock);
}

void XTestKeyboard::typeText(std::u16string_view text) {
    const auto characters = codePoints(text);
    std::unique_lock lock(state_->mutex_);
    state_->tapCharactersLocked(characters);
    state_->sendDeferredAndUnlock(lock);
}

void XTestKeyboard::State::tapCharactersLocked(std::u32string_view characters) {
    Display* display = display_.get();
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    std::size_t i = 0;
    while (i < characters.size()) {
        const char32_t c = characters[i];
        if (c == U'\n' || c == U'\t') {
            const KeyCode code = XKeysymToKeycode(display, c == U'\n' ? XK_Return : XK_Tab);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            ++i;
            continue;
        }
        const KeySym keysym = x11::keysymOfCharacter(c);
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (code && !isSpare(code)) {
            // Level 0 or 1 of its key: with Shift for the second.
            const bool shifted =
                XkbKeycodeToKeysym(display, code, 0, 0) != keysym && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
            const bool plain = XkbKeycodeToKeysym(display, code, 0, 0) == keysym;
            if (plain || shifted) {
                if (shifted && shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
                XTestFakeKeyEvent(display, code, True, CurrentTime);
                XTestFakeKeyEvent(display, code, False, CurrentTime);
                if (shifted && shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
                ++i;
                continue;
            }
        }
        if (spares_.empty()) {
            ++i;  // nowhere to bind it: the character cannot be typed
            continue;
        }
        // A batch of characters the keymap lacks, each on a spare keycode: the one already bound to it,
        // else the next in turn that this batch does not use.
        std::vector<KeyCode> taps;
        std::vector<KeyCode> usedInBatch;
        bool rebound = false;
        const auto takeSpare = [&](KeySym sym) -> std::optional<KeyCode> {
            if (const Spare* bound = spareBoundTo(sym)) {
                if (std::find(usedInBatch.begin(), usedInBatch.end(), bound->code) == usedInBatch.end())
                    usedInBatch.push_back(bound->code);
                return bound->code;
            }
            for (std::size_t tried = 0; tried < spares_.size(); ++tried) {
                Spare& spare = spares_[nextSpare_++ % spares_.size()];
                if (std::find(usedInBatch.begin(), usedInBatch.end(), spare.code) != usedInBatch.end()) continue;
                usedInBatch.push_back(spare.code);
                spare.bound = sym;
                KeySym both[2] = {sym, sym};
                XChangeKeyboardMapping(display, spare.code, 2, both, 1);
                rebound = true;
                return spare.code;
            }
            return std::nullopt;  // every spare already holds a character of this batch
        };
        while (i < characters.size()) {
            if (characters[i] == U'\n' || characters[i] == U'\t') break;
            const KeySym sym = x11::keysymOfCharacter(characters[i]);
            const KeyCode existing = XKeysymToKeycode(display, sym);
            if (existing && !isSpare(existing)) break;
            const auto spare = takeSpare(sym);
            if (!spare) break;
            taps.push_back(*spare);
            ++i;
        }
        if (taps.empty()) {
            ++i;  // its key needs a level we do not press (AltGr): bind it on a spare
            if (const auto spare = takeSpare(keysym)) taps.push_back(*spare);
        }
        const auto settle = std::max<std::chrono::milliseconds>(settlePerBatch, settlePerCharacter * taps.size());
        if (rebound) {
            XSync(display, False);
            std::this_thread::sleep_for(settle);
        }
        for (const KeyCode spare : taps) {
            XTestFakeKeyEvent(display, spare, True, CurrentTime);
            XTestFakeKeyEvent(display, spare, False, CurrentTime);
        }
        XSync(display, False);
        std::this_thread::sleep_for(settle);
    }
    XSync(display, False);
}

}  // namespace murmurelle
