#include <gtest/gtest.h>

// Xlib's macros (None, Bool...) break GoogleTest's headers: Xlib comes last.
#include "MurmurelleDesktopX11/XSettings.h"

namespace murmurelle {
namespace {

// _XSETTINGS_SETTINGS as a settings daemon stores it, in either byte order.
std::string settingsBlob(bool bigEndian, std::int32_t animations) {
    std::string blob;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            blob += char((value >> shift) & 0xFF);
        }
    };
    const auto name = [&](std::string_view text) {
        put(std::uint32_t(text.size()), 2);
        blob += text;
        while (blob.size() % 4) blob += '\0';
    };
    blob += char(bigEndian ? 1 : 0);
    blob += std::string(3, '\0');
    put(7, 4);                      // serial
    put(3, 4);                      // three settings
    blob += char(1), blob += '\0';  // a string
    name("Net/ThemeName");
    put(0, 4);
    put(7, 4), blob += "Adwaita", blob += '\0';
    blob += char(2), blob += '\0';  // a colour
    name("Gtk/Color");
    put(0, 4), put(0, 4), put(0, 4);
    blob += char(0), blob += '\0';  // an integer
    name("Gtk/EnableAnimations");
    put(0, 4);
    put(std::uint32_t(animations), 4);
    return blob;
}

TEST(XSettings, ReadsAnIntegerPastOtherKindsInBothByteOrders) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        EXPECT_EQ(x11::xsettingsInteger(settingsBlob(bigEndian, 0), "Gtk/EnableAnimations"), 0);
        EXPECT_EQ(x11::xsettingsInteger(settingsBlob(bigEndian, 1), "Gtk/EnableAnimations"), 1);
        EXPECT_FALSE(x11::xsettingsInteger(settingsBlob(bigEndian, 0), "Gtk/CursorBlink"));
        EXPECT_FALSE(x11::xsettingsInteger(settingsBlob(bigEndian, 0), "Net/ThemeName"));  // not an integer
    }
    // Cut anywhere, it answers nothing rather than read past its end.
    const std::string whole = settingsBlob(false, 0);
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(x11::xsettingsInteger(std::string_view(whole).substr(0, length), "Gtk/EnableAnimations"))
            << length;
}

}  // namespace
}  // namespace murmurelle
