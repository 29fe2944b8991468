#include "Murmurelle/Orchestration/AsyncAXClient.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

// The main thread's client over a simulated desktop with one focused field, the AX client's queue
// running on its own thread as in the program.
class AsyncAXClientTest : public ::testing::Test {
protected:
    AsyncAXClientTest() {
        const ProcessId host = desktop.launch("org.example.Notes", "Notes");
        SimulatedFieldSpec spec;
        spec.value = "Bonjour";
        field = desktop.addField(desktop.openWindow(host, "Brouillon"), spec);
        desktop.focusField(field);
        hosts = std::make_unique<AsyncAXClient>(client, main);
        bool checked = false;
        hosts->checkTrust(false, asker.watch(), [&](bool) { checked = true; });
        EXPECT_TRUE(main.runUntil([&] { return checked; }));
    }

    std::optional<AXSnapshot> snapshotNow() {
        std::optional<AXSnapshot> answer;
        bool answered = false;
        hosts->snapshot(asker.watch(), [&](std::optional<AXSnapshot> s) {
            answer = std::move(s);
            answered = true;
        });
        EXPECT_TRUE(main.runUntil([&] { return answered; }));
        return answer;
    }
    HostFieldTarget target() { return *snapshotNow().value().target(); }
    // Every reply of the queue has come back and run.
    bool settled() {
        return main.runUntil([&] { return hosts->asksInFlight() == 0; });
    }
    // Each read of the field asks the desktop for the focused application once.
    int reads() const { return desktop.accessCount("AXFocusedApplication"); }

    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    FakeEnvironment environment;
    AXClient client{desktop.accessibility(), desktop.workspace(), desktop.keyboard(), clock, environment};
    Lifetime asker;
    FieldId field = 0;
    std::unique_ptr<AsyncAXClient> hosts;
};

TEST_F(AsyncAXClientTest, UntilTheFirstTrustCheckAnsweredAndWhileUntrustedNothingIsRead) {
    AsyncAXClient fresh(client, main);
    std::vector<std::optional<AXSnapshot>> answers;
    const int before = reads();
    fresh.snapshot(asker.watch(), [&](std::optional<AXSnapshot> s) { answers.push_back(std::move(s)); });
    ASSERT_TRUE(main.runUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers[0]);
    EXPECT_EQ(reads(), before);

    // Once checked, a permission taken away is seen at the next snapshot, with no check asked again.
    EXPECT_TRUE(snapshotNow());
    desktop.setAccessibilityTrusted(false);
    EXPECT_FALSE(snapshotNow());
}

// A read asked after a write, or asked before it and answered after it was asked, shows the write:
// the pass never takes the field without it for the user's text.
TEST_F(AsyncAXClientTest, EveryReadAnsweredAfterAWriteWasAskedShowsIt) {
    const HostFieldTarget field = target();
    std::vector<std::string> events;
    hosts->snapshot(asker.watch(), [&](std::optional<AXSnapshot> s) { events.push_back("before: " + *s->text); });
    hosts->insertAtCaret(" monde", field, {}, asker.watch(), [&](WriteOutcome outcome) {
        events.push_back(outcome == WriteOutcome::written ? "written" : "not written");
    });
    hosts->snapshot(asker.watch(), [&](std::optional<AXSnapshot> s) { events.push_back("after: " + *s->text); });
    hosts->afterWrites(asker.watch(), [&] { events.push_back("writes answered"); });
    hosts->fieldTextAfterWrites(asker.watch(), [&](std::string text) { events.push_back("text: " + text); });
    ASSERT_TRUE(settled());

    EXPECT_EQ(events, (std::vector<std::string>{"written", "writes answered", "text: Bonjour monde",
                                                "before: Bonjour monde", "after: Bonjour monde"}));
    EXPECT_EQ(hosts->writesAsked(), 1u);
}

// One read of the field on its way: the snapshots asked meanwhile share the next one, which reads the
// field as it is after they were asked.
TEST_F(AsyncAXClientTest, SnapshotsAskedWhileOneIsOnItsWayShareOneLaterRead) {
    const int before = reads();
    std::vector<std::string> answers;
    const auto record = [&](std::optional<AXSnapshot> s) { answers.push_back(s->text.value_or("(none)")); };
    hosts->snapshot(asker.watch(), record);
    desktop.setFieldValue(field, "Bonsoir");
    for (int i = 0; i < 3; ++i) hosts->snapshot(asker.watch(), record);
    ASSERT_TRUE(settled());

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(reads() - before, 2);
    EXPECT_EQ(std::vector<std::string>(answers.begin() + 1, answers.end()), (std::vector<std::string>(3, "Bonsoir")));
}

// An asker that went gets nothing; nor does anybody once the client itself is gone, and the writes
// asked before still land.
TEST_F(AsyncAXClientTest, AReplyAfterItsAskerOrTheClientWentIsDropped) {
    const HostFieldTarget field = target();
    int answered = 0;
    {
        Lifetime gone;
        hosts->snapshot(gone.watch(), [&](std::optional<AXSnapshot>) { ++answered; });
        hosts->boundsForFocusedRange(0, 3, gone.watch(), [&](std::optional<Rect>) { ++answered; });
    }
    hosts->snapshot(asker.watch(), [&](std::optional<AXSnapshot>) { ++answered; });
    ASSERT_TRUE(settled());
    EXPECT_EQ(answered, 1);

    hosts->insertAtCaret(" monde", field, {}, asker.watch(), [&](WriteOutcome) { ++answered; });
    hosts->snapshot(asker.watch(), [&](std::optional<AXSnapshot>) { ++answered; });
    hosts->afterWrites(asker.watch(), [&] { ++answered; });
    hosts.reset();
    bool queueDone = false;
    client.afterAskedSoFar(main, [&] { queueDone = true; });
    ASSERT_TRUE(main.runUntil([&] { return queueDone; }));
    main.runUntilIdle();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(desktop.fieldValue(this->field), u"Bonjour monde");
}

}  // namespace
}  // namespace murmurelle
