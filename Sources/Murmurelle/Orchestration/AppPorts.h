#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleInput/CalibratedMetrics.h"
#include "MurmurelleInput/KeyBindings.h"
#include "MurmurellePlatform/KeyEvent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// The suggestion keys as the application object sees them: the key interceptor behind a seam of the
// few calls the orchestration makes, so that the object is built the same way over any desktop.
class KeyCommandInterceptor {
public:
    enum class Key { tab, esc, acceptAll, commit, cycleTarget };
    struct Press {
        Key key = Key::tab;
        KeyEvent event;  // as the tap saw it, for giving it back to the host
    };
    // Runs on the tap's thread; true swallows the key.
    using Handler = std::function<bool(const Press& press)>;

    // The configurable keys, as the settings give them; Tab and Esc are fixed.
    struct Bindings {
        AcceptAllKey acceptAll;
        CommitKey commit;
        TargetCycleKey cycleTarget;
    };

    // A key that another program holds (a window manager's binding), so that pressing it never
    // reaches us, with the binding it was asked with.
    struct Refusal {
        Key key = Key::tab;
        Binding binding;
        bool operator==(const Refusal&) const = default;
    };

    virtual ~KeyCommandInterceptor() = default;
    // Told, on whichever thread the desktop tells it (it must only post), when `refusedKeys` changed;
    // set before install.
    virtual void setRefusalNotice(std::function<void()> notice) = 0;
    virtual std::vector<Refusal> refusedKeys() const = 0;
    virtual bool install() = 0;
    // Armed, the keys are taken from the host; only while a ghost or a correction shows.
    virtual void setActive(bool active) = 0;
    virtual void bindKeys(const Bindings& bindings) = 0;
    // Gives a swallowed key back to the host; false when nothing could be posted.
    virtual bool replay(const KeyEvent& swallowed) = 0;
};

// The program's keys that the desktop would not let it take, as the status menu and the preferences
// tell them; main thread.
using RefusedKeys = Observable<std::vector<KeyCommandInterceptor::Refusal>>;

// The screen context as far as start-up and the settings drive it: the capture switch, the
// recognition languages and the screen-recording permission.
class ScreenContextControl {
public:
    virtual ~ScreenContextControl() = default;
    virtual void setCaptureEnabled(bool enabled, UniqueFunction<void()> done) = 0;
    virtual void setOCRLanguages(std::vector<std::string> languages) = 0;
    virtual bool hasCapturePermission() = 0;
    // Asks the desktop for the permission; `done` on the main thread once it answered.
    virtual void forcePermissionPrompt(UniqueFunction<void()> done) = 0;

    // What the pass asks of the context enricher, each answer on the main thread.
    virtual void isCapturing(UniqueFunction<void(bool)> done) = 0;
    // Forgets the recognised screen text of every application.
    virtual void invalidate() = 0;
    // The application in front, also when the pass stands down for it: what a password manager or a
    // bank put on the clipboard is then never read, even once the user is back elsewhere.
    virtual void noteFrontmost(const std::string& bundleID) = 0;
    // The context of the frontmost application: the prompt's prefix and the recognised screen text.
    using ContextDone = UniqueFunction<void(std::string prefix, std::optional<std::string> visible)>;
    virtual void snapshot(std::optional<Rect> focusedFieldRect, ContextDone done) = 0;

    // Where the caret is when the host does not say: an estimate now, and `onRefined` once on the main
    // thread when a better position became known (the next call returns it).
    virtual std::optional<Rect> resolveCaret(const AXSnapshot& snapshot, UniqueFunction<void()> onRefined) = 0;
    virtual std::optional<CalibratedMetrics> calibration(const std::string& bundleID) = 0;
};

}  // namespace murmurelle
