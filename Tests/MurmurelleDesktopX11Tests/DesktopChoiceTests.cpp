/*
 * Checks, from a table, how the desktop backend is picked from the program's arguments and
 * environment. Each row builds its own FakeEnvironment, so no row sees the variables of another or
 * of the machine, and calls DesktopChoice::pick() once for the backend and the error text.
 */
#include "Murmurelle/CompositionRoot.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(DesktopChoice, TheOptionWinsOverTheVariableAndNeitherMakesItAutomatic) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        std::optional<std::string> display;
        // No value means the request must be refused: "wayland" and "X11" are refused rather than
        // turned into automatic.
        std::optional<DesktopBackend> expected;
    } kCases[] = {
        {"nothing asked, no display", {}, std::nullopt, std::nullopt, DesktopBackend::automatic},
        {"nothing asked, an empty display", {}, std::nullopt, "", DesktopBackend::automatic},
        {"nothing asked, a display", {}, std::nullopt, ":0", DesktopBackend::automatic},
        {"the variable", {}, "x11", std::nullopt, DesktopBackend::x11},
        {"the variable, empty", {}, "", ":0", DesktopBackend::automatic},
        {"the option over the variable", {"--desktop=simulated"}, "x11", ":0", DesktopBackend::simulated},
        {"the last option", {"--desktop=simulated", "--desktop=x11"}, std::nullopt, std::nullopt, DesktopBackend::x11},
        {"another argument", {"--verbose"}, std::nullopt, std::nullopt, DesktopBackend::automatic},
        {"an unknown name", {"--desktop=wayland"}, std::nullopt, ":0", std::nullopt},
        {"a name in capitals", {}, "X11", ":0", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment environment;
        // Set only when the row has a value, so an unset variable and an empty one stay separate
        // cases.
        if (c.variable) environment.set(std::string(DesktopChoice::variable), *c.variable);
        if (c.display) environment.set("DISPLAY", *c.display);
        std::string error;
        EXPECT_EQ(DesktopChoice::pick(c.arguments, environment, error), c.expected);
        // An error must come with a refusal and only then.
        EXPECT_EQ(error.empty(), c.expected.has_value()) << error;
    }
}

}  // namespace
}  // namespace murmurelle
