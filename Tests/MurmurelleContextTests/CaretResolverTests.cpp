/*
 * Checks which caret rectangle CaretResolver picks from an accessibility snapshot, and when it
 * starts a refinement by OCR. resolve() answers at once with the host's caret, an estimate or
 * nothing. For a browser it may also call the locator, whose answer comes back through the main
 * executor and, if it lies in the field, becomes that application's calibration for later
 * estimates. FakeLocator holds requests until the test answers them, and the test advances a fake
 * clock, so overlap and cooldown can be staged exactly.
 */
#include "MurmurelleContext/CaretResolver.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <deque>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

// A locator that answers when the test says so.
class FakeLocator final : public OCRCaretLocating {
public:
    // A request waiting for its answer. replyTo is borrowed, so the executor must still exist when
    // the test answers.
    struct Call {
        Rect elementRect;
        std::string bundleID;
        std::string text;
        std::int64_t caretIndex;
        Executor* replyTo;
        Completion done;
    };

    void locate(Rect elementRect, std::string bundleID, std::string text, std::int64_t caretIndex, Executor& replyTo,
                Completion done) override {
        // calls shrinks as answers go out while started only grows, so the tests compare started
        // before and after a step to see whether it began a refinement.
        calls.push_back({elementRect, std::move(bundleID), std::move(text), caretIndex, &replyTo, std::move(done)});
        ++started;
    }
    void answer(std::optional<OCRCaretResult> result) {
        // With no request pending this fails the test and returns before front() is used on an
        // empty queue.
        ASSERT_FALSE(calls.empty());
        auto call = std::move(calls.front());
        calls.pop_front();
        // Requests are answered oldest first. The reply is posted, not called here, so the
        // resolver learns of it only when the executor runs.
        call.replyTo->post([done = std::move(call.done), result]() mutable { done(result); });
    }

    std::deque<Call> calls;
    int started = 0;
};

// Spans 100 to 500 across and 300 to 380 down; the moves and outside positions in the tests are
// measured from its left and top.
const Rect kField{100, 300, 400, 80};
const CalibratedMetrics kMeasured(18, 4, 25);

OCRCaretResult foundAt(double x, double y) {
    return {Rect{x, y, 1, 20}, kMeasured};
}

class CaretResolverTest : public ::testing::Test {
protected:
    // The default is a browser with everything an estimate needs and no caret rectangle from the
    // host. Tests then change or remove single fields.
    AXSnapshot snapshot(std::string bundleID = "com.brave.Browser", Rect field = kField) {
        AXSnapshot s;
        s.bundleID = std::move(bundleID);
        s.text = "Bonjour à toi";
        s.caretIndex = 11;
        s.elementRect = field;
        return s;
    }
    std::optional<Rect> resolve(const AXSnapshot& s) {
        return resolver->resolve(s, [this] { ++refined; });
    }
    // Answers the running refinement and lets its reply reach the main thread.
    void answer(std::optional<OCRCaretResult> result) {
        locator.answer(result);
        main.runUntilIdle();
    }

    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    CaretEstimator estimator{desktop.textMeasurement()};
    FakeLocator locator;
    // Declared after the objects it is given, so it is destroyed before them. The pointer lets a
    // test destroy it earlier, while a request is still pending.
    std::unique_ptr<CaretResolver> resolver = std::make_unique<CaretResolver>(locator, estimator, main, clock);
    int refined = 0;
};

TEST_F(CaretResolverTest, ChoosesBetweenTheHostsCaretTheEstimateAndTheCalibratedEstimate) {
    const Rect hostCaret{130, 310, 2, 18};
    auto withCaret = snapshot("com.google.Chrome");
    withCaret.caretRect = hostCaret;
    auto noIndex = snapshot();
    noIndex.caretIndex.reset();
    auto noRect = snapshot();
    noRect.elementRect.reset();
    auto noBundle = snapshot();
    noBundle.bundleID.reset();
    auto noText = snapshot();
    noText.text.reset();
    // A caret beyond the text cannot be estimated, but the field can still be read.
    auto beyond = snapshot("com.microsoft.edgemac");
    beyond.caretIndex = 40;
    const auto plainEstimate = estimator.estimateRect(kField, "Bonjour à toi", 11, std::nullopt, std::nullopt);
    ASSERT_TRUE(plainEstimate);

    // The refining cases name four different applications. No request is answered inside the loop,
    // so a second one for the same application would be held back and not counted.
    const struct {
        const char* name;
        AXSnapshot snapshot;
        std::optional<Rect> expected;
        bool refines;
    } kCases[] = {
        {"the host's caret, unchanged, even for a browser", withCaret, hostCaret, false},
        {"no caret index", noIndex, std::nullopt, false},
        {"no element rectangle", noRect, std::nullopt, false},
        {"no bundle identifier", noBundle, std::nullopt, false},
        {"no text", noText, std::nullopt, false},
        {"an application that draws its own caret geometry", snapshot("org.example.Editor"), plainEstimate, false},
        {"a browser, uncalibrated", snapshot(), plainEstimate, true},
        {"a browser, caret beyond the text", beyond, std::nullopt, true},
        {"a browser of a Linux desktop, by its desktop-entry id", snapshot("chromium"), plainEstimate, true},
        {"the same, by the class of its windows", snapshot("Google-chrome"), plainEstimate, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int before = locator.started;
        EXPECT_EQ(resolve(c.snapshot), c.expected);
        EXPECT_EQ(locator.started - before, c.refines ? 1 : 0);
    }
    // The locator was handed what the user sees: the caret after "Bonjour à " counts 11 characters.
    EXPECT_EQ(locator.calls.front().caretIndex, 11);
    EXPECT_EQ(locator.calls.front().elementRect, kField);

    // Once calibrated, the same snapshot is estimated with the measured metrics.
    answer(foundAt(150, 320));
    // The oldest request was that of the first refining case, Brave, so the result is filed under
    // Brave's identifier and Chrome stays uncalibrated.
    EXPECT_EQ(resolver->calibration("com.brave.Browser"), kMeasured);
    EXPECT_EQ(resolve(snapshot()), estimator.estimateRect(kField, "Bonjour à toi", 11, std::nullopt, kMeasured));
    // Shows that the measured metrics change the result; otherwise the check above could pass with
    // the calibration ignored.
    EXPECT_NE(resolve(snapshot()), plainEstimate);
    EXPECT_FALSE(resolver->calibration("com.google.Chrome"));
}

TEST_F(CaretResolverTest, RefinesOncePerApplicationAtATimeThenAfterAMoveOrTheCooldown) {
    resolve(snapshot());
    resolve(snapshot());
    resolve(snapshot("com.google.Chrome"));  // another application refines alongside
    // Three calls start two refinements, because the second call for Brave finds one already
    // running.
    EXPECT_EQ(locator.started, 2);
    EXPECT_TRUE(resolver->isRefining("com.brave.Browser"));

    // A failed refinement of an uncalibrated application is retried at once, without the cooldown.
    answer(std::nullopt);
    EXPECT_FALSE(resolver->isRefining("com.brave.Browser"));
    resolve(snapshot());
    EXPECT_EQ(locator.started, 3);
    answer(std::nullopt);  // Chrome's, answered first
    answer(foundAt(150, 320));
    // Only the successful answer calls back; the two failed ones leave the count alone.
    EXPECT_EQ(refined, 1);

    // Calibrated at left 100, top 300.
    const struct {
        const char* name;
        std::chrono::milliseconds after;
        Rect field;
        bool refines;
    } kCases[] = {
        {"not moved", 1000ms, kField, false},
        {"moved 20 to the right", 0ms, {120, 300, 400, 80}, false},
        {"moved 20.5 to the right", 0ms, {120.5, 300, 400, 80}, true},
        {"moved 21 up", 0ms, {100, 279, 400, 80}, true},
        {"resized only", 0ms, {100, 300, 900, 300}, false},
        {"2.0 s after the last start", 2000ms, kField, false},
        {"just after that", 1ms, kField, true},
    };
    // Time adds up over the cases. The two moves start refinements at 1000 ms, the second without
    // waiting for the cooldown. The wait then counts from that start: at 3000 ms, exactly 2 s
    // later, nothing begins, and at 3001 ms it does. Distance is measured from the calibrated
    // position, not from the field of the previous case, and must exceed 20.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        clock.advance(c.after);
        const int before = locator.started;
        resolve(snapshot("com.brave.Browser", c.field));
        EXPECT_EQ(locator.started - before, c.refines ? 1 : 0);
        // Answering ends the refinement; one still running would hold back the next case.
        if (locator.started > before) answer(std::nullopt);  // the calibration stays, so does its time stamp
    }
    EXPECT_EQ(resolver->calibration("com.brave.Browser"), kMeasured);
    EXPECT_EQ(refined, 1);
}

TEST_F(CaretResolverTest, KeepsOnlyACaretFoundInsideTheField) {
    LogCapture log;
    const CalibratedMetrics other(12, 4, 16);
    resolve(snapshot());
    // 13 points left of the field, within its height: outside.
    answer(foundAt(kField.minX() - 13.5, 320));
    // The caret found is 1 wide, so at 86.5 its middle is 87, 13 left of the field's edge at 100.
    // The second one, at 88.5, has its middle at 89, 11 left, and is kept. The margin allowed thus
    // lies between the two.
    EXPECT_TRUE(log.contains("ocr_caret_outside_field"));
    EXPECT_FALSE(resolver->calibration("com.brave.Browser"));
    EXPECT_EQ(refined, 0);

    // The rejected answer left no calibration, so this call refines again although the clock has
    // not moved.
    resolve(snapshot());
    answer(OCRCaretResult{Rect{kField.minX() - 11.5, 320, 1, 20}, other});  // 11 points left: inside
    EXPECT_EQ(resolver->calibration("com.brave.Browser"), other);
    EXPECT_EQ(refined, 1);
    EXPECT_EQ(log.count("ocr_caret_outside_field"), 1u);
}

TEST_F(CaretResolverTest, DropsTheAnswerOfARefinementOutlivingTheResolver) {
    resolve(snapshot());
    // The request is still pending here. Its completion runs after the resolver is gone and must
    // neither touch it nor call back.
    resolver.reset();
    answer(foundAt(150, 320));
    EXPECT_EQ(refined, 0);
}

TEST_F(CaretResolverTest, TheMasterSwitchStopsEveryRefinement) {
    // The switch is static and outlives this test's resolver, so it has to be turned on again for
    // later tests. A failed EXPECT does not return, so the line that restores it still runs.
    CaretResolver::setOCREnabled(false);
    EXPECT_TRUE(resolve(snapshot()));
    CaretResolver::setOCREnabled(true);
    EXPECT_EQ(locator.started, 0);
}

}  // namespace
}  // namespace murmurelle
