/*
 * Pins the exact text that an EnrichedContext puts in front of a prompt, from an application name,
 * window title, clipboard and visible text, each of them optional. A table pairs each context with
 * its expected prefix, covering absent parts, the length limits and punctuation.
 */
#include "MurmurelleContext/EnrichedContext.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(EnrichedContextTest, Prefix) {
    // "é" takes two bytes in UTF-8, so this is 400 bytes but 200 characters: a limit counted in
    // bytes would cut it.
    const std::string clip200 = repeated("é", 200);
    const std::string clip201 = repeated("é", 201);
    const std::string seen241 = repeated("a", 241);
    // Empty and absent parts are treated alike, and a context with nothing to say gives no blank
    // lines either. The closing full stop is added whatever the text ends with, hence the two
    // after "retour".
    const struct {
        const char* name;
        EnrichedContext context;
        std::string prefix;
    } kCases[] = {
        {"nothing", {}, ""},
        {"only empty texts", {"", "", "", ""}, ""},
        {"clipboard alone",
         {std::nullopt, std::nullopt, "Réunion à 14h", std::nullopt},
         "Clipboard: Réunion à 14h.\n\n"},
        {"a title without a name is left out", {std::nullopt, "Boîte", std::nullopt, std::nullopt}, ""},
        {"name without a title", {"Courrier", "", std::nullopt, std::nullopt}, "App Courrier.\n\n"},
        {"everything",
         {"Gmail", "Inbox (3) - Gmail", "À demain", "Merci pour votre retour."},
         "App Gmail, window \"Inbox (3) - Gmail\". Clipboard: À demain. On screen: Merci pour votre retour..\n\n"},
        {"a clipboard of 200 characters stays whole",
         {std::nullopt, std::nullopt, clip200, std::nullopt},
         "Clipboard: " + clip200 + ".\n\n"},
        {"one of 201 is cut", {std::nullopt, std::nullopt, clip201, std::nullopt}, "Clipboard: " + clip200 + "….\n\n"},
        {"visible text cut at 240",
         {std::nullopt, std::nullopt, std::nullopt, seen241},
         "On screen: " + repeated("a", 240) + "….\n\n"},
        {"nothing escaped", {"A\"B", "t\"i", std::nullopt, std::nullopt}, "App A\"B, window \"t\"i\".\n\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.context.prefix(), c.prefix);
    }
}

}  // namespace
}  // namespace murmurelle
