#include "Murmurelle/Orchestration/CaretTally.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace murmurelle {
namespace {

// Each row is what the pass sees after the row before it: the prefix kept from pass to pass must be
// the one the whole text gives, whether the text changed after the caret, at it or before it.
TEST(CaretTally, FindsThePrefixAWalkOverTheWholeTextFinds) {
    const std::string page(3000, 'a');
    const struct {
        const char* why;
        std::string text;
        std::int64_t caret;
    } steps[] = {
        {"first text", "Bonjour", 7},
        {"unchanged", "Bonjour", 7},
        {"a letter typed at the caret", "Bonjour ", 8},
        {"an emoji typed: two units", "Bonjour \U0001F600", 10},
        {"the caret between its halves", "Bonjour \U0001F600", 9},
        {"typed after the caret", "Bonjour \U0001F600 toi", 10},
        {"a letter replaced before the caret, same length", "Bonsoir \U0001F600 toi", 10},
        {"the caret moves back", "Bonsoir \U0001F600 toi", 3},
        {"an accent typed after its letter", "Bonsoir e", 9},
        {"the accent joins it", "Bonsoir e\u0301", 10},
        {"the caret between the letter and its accent", "Bonsoir e\u0301", 9},
        {"the caret past the end", "Bonsoir", 99},
        {"then the text grows", "Bonsoir à tous", 99},
        {"the caret before the start", "Bonsoir", -1},
        {"a long page", page + "fin", 3003},
        {"typed at its end", page + "fin!", 3004},
        {"one letter in its middle", page.substr(0, 1500) + "\u00e9" + page.substr(1500) + "fin!", 3005},
        {"a sequence cut short at the end", "Bonjour \xC3", 9},
        {"then whole", "Bonjour \xC3\xA0", 9},
        {"emptied", "", 0},
        {"typed again", "x", 1},
    };
    CaretTally tally;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        const std::string_view expected = text::prefixBeforeUtf16Caret(step.text, step.caret);
        const CaretTally::Prefix found = tally.locate(step.text, step.caret);
        EXPECT_EQ(found.bytes, expected.size());
        EXPECT_EQ(found.units, text::utf16Length(expected));
    }
}

}  // namespace
}  // namespace murmurelle
