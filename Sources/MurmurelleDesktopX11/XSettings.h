#pragma once

// The desktop's settings as its settings daemon publishes them to X clients (the XSETTINGS protocol,
// which GTK and Qt read). Not for use outside this folder.

#include "MurmurelleDesktopX11/X11Display.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle::x11 {

// An integer setting ("Gtk/EnableAnimations"); nothing when no daemon runs or it does not set it.
std::optional<std::int32_t> xsettingsInteger(Display* display, std::string_view name);
// The same from the settings' raw property, for tests: `settings` holds _XSETTINGS_SETTINGS as stored.
std::optional<std::int32_t> xsettingsInteger(std::string_view settings, std::string_view name);

}  // namespace murmurelle::x11
