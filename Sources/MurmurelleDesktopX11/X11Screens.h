#pragma once

#include "MurmurellePlatform/Screens.h"

#include <memory>

namespace murmurelle {

// The X screen as one display: the root window's size, and the window manager's work area
// (_NET_WORKAREA) as the visible frame. Monitors of a multi-head screen are not told apart.
class X11Screens final : public Screens {
public:
    static std::unique_ptr<X11Screens> open();
    ~X11Screens() override;

    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;
    // Whether a compositing manager runs (it owns the _NET_WM_CM_S<n> selection): only then are
    // translucent windows blended with what lies under them rather than painted black.
    bool hasCompositor();
    // Whether the user asked the desktop for less motion: GTK's animations switched off, through the
    // settings daemon (XSETTINGS), else GNOME's interface setting where its schema is installed.
    bool prefersReducedMotion();

    struct Connection;

private:
    explicit X11Screens(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace murmurelle
