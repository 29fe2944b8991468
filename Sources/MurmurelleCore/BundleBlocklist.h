#pragma once

#include <set>
#include <string>

namespace murmurelle {

// The applications where the program neither suggests nor records, by bundle identifier: terminals,
// code editors, password managers and keyrings.
const std::set<std::string>& bundleBlocklist();

}  // namespace murmurelle
