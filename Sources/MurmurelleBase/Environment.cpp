/*
 * Looks variables up in the process environment or, for tests, in a map guarded by a mutex. Both
 * return copies, and a variable set to an empty string is present, not absent.
 */
#include "MurmurelleBase/Environment.h"

#include <cstdlib>

namespace murmurelle {

const Environment& Environment::process() {
    static ProcessEnvironment environment;
    return environment;
}

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
    // getenv needs a terminated string, which a string_view does not promise.
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FakeEnvironment::set(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    values_[std::move(name)] = std::move(value);
}

void FakeEnvironment::unset(const std::string& name) {
    std::lock_guard lock(mutex_);
    values_.erase(name);
}

}  // namespace murmurelle
