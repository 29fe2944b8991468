#include "Murmurelle/Orchestration/GraphemeTally.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurelle {
namespace {

// Each row is a text the pass sees after the one before it: the count kept must be the one a full
// count gives, across the edits that join or split characters (an accent typed after its letter, the
// second half of a flag, CR then LF).
TEST(GraphemeTally, CountsEachEditAsAFullCountWould) {
    const std::string page(3000, 'a');
    const struct {
        const char* why;
        std::string text;
    } steps[] = {
        {"first text", "Bonjour"},
        {"unchanged", "Bonjour"},
        {"a letter typed", "Bonjour "},
        {"an accent joins the letter before it", "Bonjour e\u0301"},
        {"the accent goes", "Bonjour e"},
        {"half a flag", "Bonjour e\U0001F1EB"},
        {"the flag whole", "Bonjour e\U0001F1EB\U0001F1F7"},
        {"a second flag, half of it", "Bonjour e\U0001F1EB\U0001F1F7\U0001F1EB"},
        {"CR", "Bonjour\r"},
        {"CR LF is one character", "Bonjour\r\n"},
        {"typed at the start", "Je dis Bonjour\r\n"},
        {"typed in the middle", "Je te dis Bonjour\r\n"},
        {"a long page", page + "fin"},
        {"one letter in the middle of it", page.substr(0, 1500) + "\u00e9" + page.substr(1500) + "fin"},
        {"a family emoji grows", page + "\U0001F468\u200D\U0001F469"},
        {"and grows again", page + "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"emptied", ""},
        {"typed again", "x"},
    };
    GraphemeTally tally;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        EXPECT_EQ(tally.count(step.text), text::graphemeCount(step.text));
    }
}

}  // namespace
}  // namespace murmurelle
