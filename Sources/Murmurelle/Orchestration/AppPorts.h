#pragma once

#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleInput/CalibratedMetrics.h"
#include "MurmurelleInput/KeyInterceptor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// The program's keys that the desktop would not let it take, as the status menu and the preferences
// tell them; main thread.
using RefusedKeys = Observable<std::vector<KeyInterceptor::Refusal>>;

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
