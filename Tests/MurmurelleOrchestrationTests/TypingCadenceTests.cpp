#include "Murmurelle/Orchestration/TypingCadence.h"

#include "StoreTestFolder.h"

#include "Murmurelle/Stores/UsageLedger.h"

#include <gtest/gtest.h>

#include <string>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;

AXSnapshot field(std::string text, std::optional<std::int64_t> offset = std::nullopt) {
    AXSnapshot snapshot;
    snapshot.text = std::move(text);
    snapshot.textOffset = offset;
    return snapshot;
}

// Each row is a pass after the row before it: only a few characters more, soon after the last growth
// in the same application, are typing.
TEST(TypingCadence, CountsOnlyTheFewCharactersTypedSoonAfterTheLastOnes) {
    StoreTestFolder folder;
    FakeClock clock;
    UsageLedger ledger(folder / "usage-ledger.json", clock);
    TypingCadence cadence(clock, ledger);
    const struct {
        const char* why;
        std::chrono::milliseconds after;
        const char* bundle;
        AXSnapshot snapshot;
        std::int64_t chars;
        double millis;
    } passes[] = {
        {"the first field seen", 0ms, "notes", field("B"), 0, 0},
        {"a key", 100ms, "notes", field("Bo"), 1, 100},
        {"a character, not a byte", 150ms, "notes", field("Boé"), 2, 250},
        {"nothing typed", 100ms, "notes", field("Boé"), 2, 250},
        {"a key after a pass without one", 100ms, "notes", field("Boéo"), 3, 450},
        {"a paste", 100ms, "notes", field("Boéo tout le monde !"), 3, 450},
        {"a key after a pause", 3s, "notes", field("Boéo tout le monde !!"), 3, 450},
        {"then a key soon after it", 200ms, "notes", field("Boéo tout le monde !!!"), 4, 650},
        {"another application", 100ms, "chat", field("x"), 4, 650},
        {"a key there", 100ms, "chat", field("xy"), 5, 750},
        {"a deletion", 100ms, "chat", field("x"), 5, 750},
        {"a key after the deletion", 100ms, "chat", field("xz"), 6, 850},
        // The stretch read around the caret slid along by the key: its units before stand for characters.
        {"a key in a long field", 100ms, "chat", field("za", 1), 7, 950},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.why);
        clock.advance(pass.after);
        cadence.observe(pass.snapshot, pass.bundle);
        EXPECT_EQ(ledger.cadenceTypedChars(), pass.chars);
        EXPECT_NEAR(ledger.cadenceTypedMillis(), pass.millis, 0.001);
    }
}

}  // namespace
}  // namespace murmurelle::testing
