#pragma once

#include "MurmurelleDesktopX11/X11EventThread.h"
#include "MurmurellePlatform/Pasteboard.h"

#include <memory>

namespace murmurelle {

// The X CLIPBOARD selection. The change count moves on every change of the selection's owner, which
// XFixes reports, and every copy makes one (a copy of the same text too). Text is asked of the owner
// as UTF8_STRING; without a clipboard manager it is gone once its owner exits. Text that its owner
// marks as a password manager's ("secret" under the x-kde-passwordManagerHint target) reads as none. Selections sent in
// increments (INCR, beyond about 256 kB) are not read.
class X11Pasteboard final : public Pasteboard {
public:
    // Nothing when no X server answers or it lacks XFixes.
    static std::unique_ptr<X11Pasteboard> open(X11EventThread& events);
    ~X11Pasteboard() override;

    std::int64_t changeCount() override;
    std::optional<std::string> plainText() override;

    struct Shared;

private:
    X11Pasteboard(std::shared_ptr<Shared> shared, Subscription watch);
    std::shared_ptr<Shared> shared_;
    Subscription watch_;  // the event thread's source
};

}  // namespace murmurelle
