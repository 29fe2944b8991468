#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// Reads environment variables. Callers read at every use and never cache, so a value set while the
// program runs takes effect at the next use.
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(std::string_view name) const = 0;

    // The real process environment.
    static const Environment& process();
};

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

// A scripted environment for tests; safe to change from the test thread while others read it.
class FakeEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
    void set(std::string name, std::string value);
    void unset(const std::string& name);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace murmurelle
