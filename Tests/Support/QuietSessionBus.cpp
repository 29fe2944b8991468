/*
 * Prepares a folder from which a private session bus can run: the chosen service files are copied
 * into a subfolder, and the configuration names that subfolder as its one service directory, so
 * the copies decide what the bus can start.
 */
#include "QuietSessionBus.h"

#include <fstream>

namespace murmurelle::testing {

std::string writeQuietSessionBusConfig(const std::filesystem::path& folder,
                                       const std::vector<std::string>& activatable) {
    namespace fs = std::filesystem;
    const auto services = folder / "bus-services";
    std::error_code ignored;
    fs::create_directories(services, ignored);
    // A service file that is missing or can't be copied is passed over: the bus then can't start
    // that service, but the configuration is still written.
    for (const auto& name : activatable)
        fs::copy_file(fs::path("/usr/share/dbus-1/services") / name, services / name,
                      fs::copy_options::overwrite_existing, ignored);
    const auto file = folder / "session-bus.conf";
    std::ofstream out(file);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << folder.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>"
        << services.string()
        << "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // `out` closes as the function returns, so the text is on file before the caller starts a
    // daemon with it.
    return file.string();
}

}  // namespace murmurelle::testing
