/*
 * Follows a ghost through the policy engine: a model chunk is judged against the text before the
 * caret and against the ghost on display, and the reason and a log event are checked. Judging and
 * showing are separate steps, so a test first applies a ghost to have something held, then offers
 * a chunk. The engine keeps the held text, source, score, tail and time of display until the
 * lifecycle ends. A fake clock sets how long a ghost was up, which decides how its end is logged.
 */
#include "MurmurelleCore/SuggestionPolicyEngine.h"

#include "PolicyTestSupport.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleLog/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using Kind = LifecycleEndReason::Kind;

// Adds a controllable clock and environment and a log capture to the fixed word list of the base
// class. Scores in these tests are three factors multiplied together.
class SuggestionPolicyEngineTest : public PolicyTest {
protected:
    // Shows `text` as the predictor would, with the score it was admitted with.
    void show(const std::string& text, SuggestionSource source, Score score, const std::string& tail) {
        // Goes past the gate, so a test can hold a ghost with any score, even one the gate would
        // refuse.
        engine_.applyGhost(text, source, score, tail);
    }

    FakeClock clock_;
    FakeEnvironment environment_;
    // Built from the clock and environment above it, so it must stay declared after them: members
    // are constructed in order of declaration.
    SuggestionPolicyEngine engine_{4, spelling_, clock_, environment_};
    LogCapture log_;
};

TEST_F(SuggestionPolicyEngineTest, GateAdmitsAOneWordChunkAndRefusesANineWordOne) {
    const auto admitted = engine_.onLLMChunk("bonjour", "Je dis ");
    ASSERT_TRUE(admitted);
    // 0.6 × 1 × 0.6 = 0.36, which passes the gate; the nine-word chunk below comes to 0.18 and
    // does not.
    EXPECT_EQ(*admitted, (GhostUpdate{"bonjour", SuggestionSource::llm, {0.6f, 1.0f, 0.6f}}));
    EXPECT_EQ(engine_.lastGateReason(), "shown");

    EXPECT_FALSE(engine_.onLLMChunk("un deux trois quatre cinq six sept huit neuf", "Je dis "));
    EXPECT_EQ(engine_.lastGateReason(), "gate_block 0.18");
    // The log carries the score in hundredths, 0.18 as 18.
    EXPECT_EQ(log_.lastCount("ghost_gate_block"), 18);

    // A ghost that cannot follow the tail scores 0.
    EXPECT_FALSE(engine_.onLLMChunk("*gras*", "Je dis "));
    EXPECT_EQ(engine_.lastGateReason(), "gate_block 0.00");
    EXPECT_EQ(log_.lastCount("ghost_gate_block"), 0);
    // The engine only judges: nothing is shown until the predictor says so.
    EXPECT_EQ(engine_.currentGhost(), "");
    EXPECT_FALSE(engine_.shownAt());
}

// When the caret is inside a word, the typed part and the start of the chunk must make a known
// word, unless what is typed is already whole. A healed event counts the joined word, so "bonj" +
// "our" logs 7. A block counts the characters of the refused chunk, so " à tous" logs 7 as well,
// though it is 8 bytes in UTF-8.
TEST_F(SuggestionPolicyEngineTest, MidWordAdmissionKeepsTheTypedWordWhole) {
    const struct {
        const char* tail;
        const char* chunk;
        bool admitted;
        const char* event;
        std::int64_t count;
    } kCases[] = {
        {"Je dis bonj", "our à tous", true, "ghost_midword_healed", 7},   // ‘bonjour’ is a word
        {"Je dis bonj", " à tous", false, "ghost_midword_llm_block", 7},  // would leave ‘bonj’ broken
        {"Je dis bonj", "ou", false, "ghost_midword_llm_block", 2},
        {"le", " chat", true, nullptr, 0},  // ‘le’ is whole: a new word may start
        {"le", "s chats", true, "ghost_midword_healed", 3},
        {"le", ",", false, "ghost_midword_llm_block", 1},
        {"pour", "quoi", true, nullptr, 0},                   // four letters and a word: anything goes
        {"rdv le 1", "5h", true, "ghost_midword_healed", 3},  // numbers heal as letters do
    };
    // The last row joins "1" and "5h", and the shared word list has no "15h".
    spelling_.addWords("fr", {"15h"});
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.tail) + " + " + c.chunk);
        log_.clear();
        // No ghost is applied in this test, so the replacement rules play no part in the outcome.
        const auto update = engine_.onLLMChunk(c.chunk, c.tail);
        EXPECT_EQ(update.has_value(), c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(engine_.lastGateReason(), "midword_block");
        }
        if (c.event) {
            EXPECT_EQ(log_.lastCount(c.event), c.count);
        } else {
            EXPECT_FALSE(log_.contains("ghost_midword_healed") || log_.contains("ghost_midword_llm_block"));
        }
    }
}

TEST_F(SuggestionPolicyEngineTest, ShownGhostIsKeptUnderTheReplacementBar) {
    // Two words from the model: 0.6 × 1 × 1.
    show("au cinéma", SuggestionSource::cache, {0.7f, 1.0f, 1.0f}, "Je vais ");
    // The held ghost sets a bar of 0.70 × 1.15 = 0.805, well above 0.60.
    EXPECT_FALSE(engine_.onLLMChunk("à pied", "Je vais "));
    EXPECT_EQ(engine_.lastGateReason(), "keep_under_bar new=0.60 held=0.70\u2190cache");
    // The count is the length of the ghost that stays, "au cinéma", not of the refused chunk.
    EXPECT_EQ(log_.lastCount("ghost_keep_under_bar"), 9);

    // Around the bar of 1.15 times the held value: 0.52 × 1.15 = 0.598, 0.53 × 1.15 = 0.6095.
    show("au cinéma", SuggestionSource::cache, {0.53f, 1.0f, 1.0f}, "Je vais ");
    EXPECT_FALSE(engine_.onLLMChunk("à pied", "Je vais "));
    show("au cinéma", SuggestionSource::cache, {0.52f, 1.0f, 1.0f}, "Je vais ");
    EXPECT_TRUE(engine_.onLLMChunk("à pied", "Je vais "));
    EXPECT_EQ(engine_.lastGateReason(), "shown");

    // A strong history match is never outscored by the model.
    show("au cinéma", SuggestionSource::history, {0.92f, 1.0f, 1.0f}, "Je vais ");
    // 0.92 × 1.15 = 1.058, more than even a perfect score of 1.
    EXPECT_FALSE(engine_.onLLMChunk("à pied", "Je vais "));
    EXPECT_EQ(engine_.lastGateReason(), "keep_under_bar new=0.60 held=0.92\u2190corpus");
    // A one-word history ghost is: 0.6 ≥ 0.45 × 1.15.
    show("demain", SuggestionSource::history, {0.75f, 1.0f, 0.6f}, "Je vais ");
    // The held value is 0.75 × 0.6 = 0.45 and the bar 0.5175, so two words from the model pass.
    EXPECT_TRUE(engine_.onLLMChunk("à pied", "Je vais "));
}

// Each replaced row gets through by a rule other than the score. A ghost is stale when the tail
// still starts with the one it was shown for and the letters typed since differ from it: after "Je
// vais ", typing "à" does not match the "a" of "au cinéma", while "AU" does because case is
// ignored. With "Tu vas à" the old tail no longer fits, so nothing can be said about divergence
// and the score decides.
TEST_F(SuggestionPolicyEngineTest, ReplacementRulesBesidesTheScore) {
    const struct {
        const char* name;
        const char* shown;
        SuggestionSource source;
        const char* shownTail;
        const char* chunk;
        const char* tail;
        bool replaced;
    } kCases[] = {
        // The model agrees with a one- or two-letter history completion and says more.
        {"micro agrees", "s", SuggestionSource::history, "chat", "s noirs", "chat", true},
        {"micro differs", "s", SuggestionSource::history, "chat", "ons noirs", "chat", false},
        {"micro only from history", "s", SuggestionSource::cache, "chat", "s noirs", "chat", false},
        // A completed word always gives way to the model.
        {"word completion", "our", SuggestionSource::wordComplete, "Je dis bonj", "our à tous", "Je dis bonj", true},
        // The model's own ghost grew.
        {"model grew", "à demain", SuggestionSource::llm, "Merci, ", "à demain soir", "Merci, ", true},
        {"model changed", "à demain", SuggestionSource::llm, "Merci, ", "à bientôt", "Merci, ", false},
        {"cache does not grow", "à demain", SuggestionSource::cache, "Merci, ", "à demain soir", "Merci, ", false},
        // The user typed past the ghost in another direction.
        {"stale", "au cinéma", SuggestionSource::cache, "Je vais ", " demain", "Je vais à", true},
        {"typed along", "au cinéma", SuggestionSource::cache, "Je vais ", " cinéma ce soir", "Je vais au", false},
        {"typed along, case ignored", "au cinéma", SuggestionSource::cache, "Je vais ", "cinéma ce soir", "Je vais AU ",
         false},
        {"other field", "au cinéma", SuggestionSource::cache, "Je vais ", " demain", "Tu vas à", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Held high enough that the score alone never replaces it (0.6 < 0.6 × 1.15).
        show(c.shown, c.source, {0.6f, 1.0f, 1.0f}, c.shownTail);
        EXPECT_EQ(engine_.onLLMChunk(c.chunk, c.tail).has_value(), c.replaced);
        // rfind at position 0 is a starts-with test, needed because the refusal reason goes on
        // with the two scores. It also makes sure a refused chunk was stopped by the bar and not
        // by the gate or the mid-word check.
        EXPECT_EQ(engine_.lastGateReason().rfind(c.replaced ? "shown" : "keep_under_bar", 0), 0u)
            << engine_.lastGateReason();
    }
}

TEST_F(SuggestionPolicyEngineTest, QuickReplacementIsLoggedAsParasite) {
    // A held value of 0.45 lets the model's two words through, so the time on display is the only
    // thing that varies between the three parts.
    show("demain", SuggestionSource::history, {0.75f, 1.0f, 0.6f}, "Je vais ");
    clock_.advance(300ms);
    ASSERT_TRUE(engine_.onLLMChunk("à pied", "Je vais "));
    EXPECT_EQ(log_.lastCount("ghost_classified_parasite"), 300);

    log_.clear();
    // Shown again to restart the display time, as an admitted chunk is not applied by the engine.
    show("demain", SuggestionSource::history, {0.75f, 1.0f, 0.6f}, "Je vais ");
    clock_.advance(799ms);
    ASSERT_TRUE(engine_.onLLMChunk("à pied", "Je vais "));
    EXPECT_EQ(log_.lastCount("ghost_classified_parasite"), 799);

    log_.clear();
    show("demain", SuggestionSource::history, {0.75f, 1.0f, 0.6f}, "Je vais ");
    // The limit is exclusive: 799 ms is logged and 800 ms is not.
    clock_.advance(800ms);
    ASSERT_TRUE(engine_.onLLMChunk("à pied", "Je vais "));
    EXPECT_FALSE(log_.contains("ghost_classified_parasite"));
}

// The count is the time on display, except for a partial acceptance, which logs the number it was
// given. Esc and typing past are logged from 200 ms on, because a shorter display says little
// about the ghost. Divergence works the other way round and is logged at 500 ms but not at 600. An
// explicit replacedByOther has no 800 ms limit, unlike a replacement found while judging a chunk:
// 2500 ms is still logged.
TEST_F(SuggestionPolicyEngineTest, EachEndOfAGhostIsClassified) {
    const struct {
        LifecycleEndReason reason;
        std::chrono::milliseconds shownFor;
        const char* event;  // nullptr: no event
        std::int64_t count;
    } kCases[] = {
        {LifecycleEndReason::acceptedPartial(2), 1500ms, "ghost_classified_acceptable", 2},
        {LifecycleEndReason::of(Kind::acceptedFull), 1200ms, "ghost_classified_correct", 1200},
        {LifecycleEndReason::of(Kind::dismissedByEsc), 150ms, nullptr, 0},
        {LifecycleEndReason::of(Kind::dismissedByEsc), 200ms, "ghost_classified_useless", 200},
        {LifecycleEndReason::of(Kind::typedPastWithoutOverlap), 199ms, nullptr, 0},
        {LifecycleEndReason::of(Kind::typedPastWithoutOverlap), 450ms, "ghost_classified_useless", 450},
        {LifecycleEndReason::of(Kind::typedDiverged), 500ms, "ghost_classified_bad", 500},
        {LifecycleEndReason::of(Kind::typedDiverged), 600ms, nullptr, 0},
        {LifecycleEndReason::of(Kind::replacedByOther), 2500ms, "ghost_classified_parasite", 2500},
        {LifecycleEndReason::of(Kind::replacedByOtherStable), 100ms, nullptr, 0},
        {LifecycleEndReason::of(Kind::modelSwap), 100ms, nullptr, 0},
        {LifecycleEndReason::of(Kind::focusChange), 100ms, nullptr, 0},
        {LifecycleEndReason::of(Kind::blocklist), 100ms, nullptr, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.reason.kind) << " after " << c.shownFor.count() << " ms");
        log_.clear();
        // Comes after the log is cleared, so the entry counts below also prove that applying a
        // ghost logs nothing itself.
        show("au cinéma", SuggestionSource::cache, {0.7f, 1.0f, 1.0f}, "Je vais ");
        clock_.advance(c.shownFor);
        engine_.endLifecycle(c.reason);
        if (c.event) {
            EXPECT_EQ(log_.entries().size(), 1u);
            EXPECT_EQ(log_.lastCount(c.event), c.count);
        } else {
            EXPECT_TRUE(log_.entries().empty());
        }
        // Logged or not, the ghost is gone.
        EXPECT_EQ(engine_.currentGhost(), "");
        EXPECT_EQ(engine_.currentSource(), SuggestionSource::none);
        EXPECT_EQ(engine_.currentScore(), Score{});
        EXPECT_FALSE(engine_.shownAt());
    }
}

TEST_F(SuggestionPolicyEngineTest, EndingWithoutAGhostDoesNothing) {
    // The refused chunk leaves a gate reason but no ghost. Ending must then log nothing and leave
    // that reason in place.
    engine_.onLLMChunk("un deux trois quatre cinq six sept huit neuf", "Je dis ");
    log_.clear();
    engine_.endLifecycle(LifecycleEndReason::of(Kind::replacedByOther));
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(engine_.lastGateReason(), "gate_block 0.18");
}

// Measured on the wall clock, the ghost would have ended almost two hours before it appeared. The
// monotonic clock gives the true 300 ms.
TEST_F(SuggestionPolicyEngineTest, ElapsedTimeIgnoresChangesOfTheSystemClock) {
    show("au cinéma", SuggestionSource::cache, {0.7f, 1.0f, 1.0f}, "Je vais ");
    clock_.shiftWallClock(-2h);  // the user sets the clock back while the ghost is shown
    clock_.advance(300ms);
    engine_.endLifecycle(LifecycleEndReason::of(Kind::acceptedFull));
    EXPECT_EQ(log_.lastCount("ghost_classified_correct"), 300);
}

TEST_F(SuggestionPolicyEngineTest, StateAcrossApplyBeginPredictAndReset) {
    show("au cinéma", SuggestionSource::cache, {0.7f, 1.0f, 1.0f}, "Je vais ");
    EXPECT_EQ(engine_.shownAt(), clock_.monotonicNow());
    show("au cinéma ce soir", SuggestionSource::llm, {0.6f, 1.0f, 1.0f}, "Je vais ");
    // Applying a ghost over a held one records the source of the one it pushes out.
    EXPECT_EQ(engine_.lastReplacedSource(), SuggestionSource::cache);

    // A new prediction turns whole continuations from history or a cache into the model's own.
    // Word completions and learned words keep their label, so their own replacement rules still
    // apply to them.
    const struct {
        SuggestionSource before, after;
    } kRelabels[] = {
        {SuggestionSource::history, SuggestionSource::llm},
        {SuggestionSource::cache, SuggestionSource::llm},
        {SuggestionSource::undoCache, SuggestionSource::llm},
        {SuggestionSource::llm, SuggestionSource::llm},
        {SuggestionSource::wordComplete, SuggestionSource::wordComplete},
        {SuggestionSource::learnedWord, SuggestionSource::learnedWord},
    };
    for (const auto& c : kRelabels) {
        SCOPED_TRACE(std::string(tag(c.before)));
        show("au cinéma", c.before, {0.7f, 1.0f, 1.0f}, "Je vais ");
        engine_.beginPredict();
        EXPECT_EQ(engine_.currentSource(), c.after);
        EXPECT_EQ(engine_.currentGhost(), "au cinéma");  // text and score stay
        EXPECT_EQ(engine_.currentScore(), (Score{0.7f, 1.0f, 1.0f}));
    }
    // Carried over as the model's own, a cached ghost now gives way when the model's text grows from it.
    show("au cinéma", SuggestionSource::cache, {0.7f, 1.0f, 1.0f}, "Je vais ");
    // The chunk scores 0.6 against a bar of 0.7 × 1.15 = 0.805, and growing from the held text
    // counts only when the source is the model. After beginPredict() the source is the model, and
    // the same chunk passes.
    EXPECT_FALSE(engine_.onLLMChunk("au cinéma ce soir", "Je vais "));
    engine_.beginPredict();
    EXPECT_TRUE(engine_.onLLMChunk("au cinéma ce soir", "Je vais "));

    engine_.endLifecycle(LifecycleEndReason::of(Kind::focusChange));
    // The last row of the loop held a learned word, and the cached ghost shown after it pushed
    // that out.
    EXPECT_EQ(engine_.lastReplacedSource(), SuggestionSource::learnedWord);  // kept by an ending
    engine_.reset();
    EXPECT_EQ(engine_.lastReplacedSource(), SuggestionSource::none);
    // A reset clears the replaced source but not the gate reason, which still comes from the last
    // admitted chunk.
    EXPECT_EQ(engine_.lastGateReason(), "shown");
}

}  // namespace
}  // namespace murmurelle
