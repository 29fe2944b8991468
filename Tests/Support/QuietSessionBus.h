#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace murmurelle::testing {

// Writes into `folder` the configuration of a session bus for tests: it listens in `folder` and starts
// no service by itself. The machine's standard session bus would start any service installed for it
// (a keyring daemon asking to be unlocked, among others) the first time a test names it; the tests
// start what they need themselves. `activatable` names the machine's service files (in
// /usr/share/dbus-1/services) that the bus may still start. Returns the file's path, for
// `dbus-daemon --config-file`.
std::string writeQuietSessionBusConfig(const std::filesystem::path& folder,
                                       const std::vector<std::string>& activatable = {});

}  // namespace murmurelle::testing
