#include "MurmurelleDesktopX11/XSettings.h"

#include <cstring>

namespace murmurelle::x11 {
namespace {

std::size_t padded(std::size_t length) {
    return (length + 3) & ~std::size_t(3);
}

}  // namespace

std::optional<std::int32_t> xsettingsInteger(std::string_view settings, std::string_view name) {
    if (settings.size() < 12) return std::nullopt;
    const bool bigEndian = settings[0] == 1;
    std::size_t at = 0;
    bool broken = false;
    const auto take = [&](std::size_t bytes) -> std::uint32_t {
        if (at + bytes > settings.size()) {
            broken = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto byte = std::uint8_t(settings[at + (bigEndian ? i : bytes - 1 - i)]);
            value = (value << 8) | byte;
        }
        at += bytes;
        return value;
    };
    at = 8;  // byte order, three pad bytes, the serial
    const std::uint32_t count = take(4);
    for (std::uint32_t i = 0; i < count && !broken; ++i) {
        const auto type = std::uint8_t(take(1));
        take(1);
        const std::size_t nameLength = take(2);
        if (broken || at + padded(nameLength) > settings.size()) return std::nullopt;
        const std::string_view settingName = settings.substr(at, nameLength);
        at += padded(nameLength);
        take(4);  // the serial of its last change
        if (type == 0) {
            const auto value = std::int32_t(take(4));
            if (!broken && settingName == name) return value;
        } else if (type == 1) {
            const std::size_t length = take(4);
            at += padded(length);
        } else if (type == 2) {
            at += 8;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> xsettingsInteger(Display* display, std::string_view name) {
    ErrorTrap trap(display);
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    const Window owner = XGetSelectionOwner(display, atom(display, selection.c_str()));
    if (owner == None) return std::nullopt;
    const auto settings = textProperty(display, owner, "_XSETTINGS_SETTINGS");
    if (!settings || trap.failed()) return std::nullopt;
    return xsettingsInteger(*settings, name);
}

}  // namespace murmurelle::x11
