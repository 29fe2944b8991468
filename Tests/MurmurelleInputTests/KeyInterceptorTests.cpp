/*
 * Runs the tap-based key interceptor against a simulated desktop and checks which keys it takes
 * from the focused application and which it leaves alone. A key press goes through the tap to the
 * interceptor, which offers it to the fixture's handler if it is armed and the key matches a
 * binding; the handler's answer decides whether the key is swallowed or reaches the field. Install
 * has to come before arming. The second fixture adds the way back: the handler queues the key for
 * the main executor, which may replay it into the application.
 */
#include "MurmurelleInput/TapKeyInterceptor.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace murmurelle {
namespace {

using Key = KeyInterceptor::Key;

// The switch has no default, so a compiler can warn when a Key is added; the return after it
// covers a value outside the enumeration.
std::string describe(Key key) {
    switch (key) {
        case Key::tab: return "tab";
        case Key::esc: return "esc";
        case Key::acceptAll: return "acceptAll";
        case Key::commit: return "commit";
        case Key::cycleTarget: return "cycleTarget";
    }
    return "?";
}

// A notes application with a focused text area, the interceptor on the desktop's tap, and a handler
// that records what it is offered (from whichever thread the desktop delivers on).
class KeyInterceptorTest : public ::testing::Test {
protected:
    // The handler goes through the virtual onKey so that a derived fixture can replace it. It
    // first runs when a test presses a key, by which time the whole object is built.
    KeyInterceptorTest()
        : main(clock),
          desktop(main, clock),
          interceptor(desktop.keyTaps(), desktop.keyboard(), [this](const auto& press) { return onKey(press); }) {
        notes = desktop.launch("com.example.notes", "Notes");
        const auto window = desktop.openWindow(notes, "Brouillon");
        field = desktop.addField(window, SimulatedFieldSpec{});
        desktop.focusField(field);
        main.runUntilIdle();
    }

    // The hold a key may start ends with the key's handling here, as a write for it would end it.
    virtual bool onKey(const KeyInterceptor::Press& press) {
        std::lock_guard lock(mutex);
        // The hold is left out of the record: a copy kept in offered would go on holding back the
        // keys typed next.
        offered.push_back({press.key, press.event, {}});
        // Called with mutex locked, and std::mutex is not recursive: keep must neither call
        // takeOffered nor press a key that would be offered.
        if (keep) keep(press);
        return swallow;
    }

    // Empties the record as it hands it over, so each call covers only the presses since the last
    // one.
    std::vector<KeyInterceptor::Press> takeOffered() {
        std::lock_guard lock(mutex);
        return std::exchange(offered, {});
    }

    // The bindings are set before arming, so the first key after it already meets the right ones.
    // Needs a successful install first, or the arming is lost.
    void armWith(AcceptAllKey accept, CommitKey commit, TargetCycleKey cycle) {
        interceptor.setAcceptAllKey(accept);
        interceptor.setCommitKey(commit);
        interceptor.setTargetCycleKey(cycle);
        interceptor.setActive(true);
    }

    // Carries the text of a tab, so that a Tab let through leaves a mark in the field that tests
    // can count.
    KeyDelivery pressTab() { return desktop.pressKey(keycode::tab, 0, u"\t"); }

    FakeClock clock;
    ManualExecutor main;
    SimulatedDesktop desktop;
    std::mutex mutex;
    std::vector<KeyInterceptor::Press> offered;
    bool swallow = true;
    std::function<void(const KeyInterceptor::Press&)> keep;  // under `mutex`
    // Declared after what the handler uses: members are destroyed in reverse order, so the
    // interceptor goes before the record, the mutex and the desktop.
    TapKeyInterceptor interceptor;
    ProcessId notes = 0;
    FieldId field = 0;
};

// Each row arms three choices and presses one key, then expects either one offer and a swallowed
// key, or no offer and delivery to the notes application. cmdRight does not match Command with
// Shift, which leaves that combination free for cmdShiftRight.
TEST_F(KeyInterceptorTest, EachBindingMatchesItsKeyWithExactlyItsModifiers) {
    ASSERT_TRUE(interceptor.install());
    constexpr auto shift = keyflag::shift, control = keyflag::control, option = keyflag::option,
                   command = keyflag::command;
    // The rightArrow choice requires flags of 0 and must still match a press with these bits, so
    // they have to be left out of the comparison.
    constexpr auto arrowBits = keyflag::numericPad | keyflag::function;
    struct Row {
        AcceptAllKey accept;
        CommitKey commit;
        TargetCycleKey cycle;
        std::int64_t keyCode;
        std::uint64_t flags;
        std::optional<Key> expected;
    };
    const AcceptAllKey::Value noAccept = AcceptAllKey::disabled;
    const CommitKey::Value noCommit = CommitKey::disabled;
    const TargetCycleKey::Value noCycle = TargetCycleKey::disabled;
    const Row rows[] = {
        // Tab and Esc, with no modifier only; caps lock is no modifier.
        {noAccept, noCommit, noCycle, keycode::tab, 0, Key::tab},
        {noAccept, noCommit, noCycle, keycode::tab, keyflag::capsLock, Key::tab},
        {noAccept, noCommit, noCycle, keycode::tab, shift, std::nullopt},
        {AcceptAllKey::shiftTab, noCommit, noCycle, keycode::tab, shift, Key::acceptAll},
        {AcceptAllKey::shiftTab, noCommit, noCycle, keycode::tab, 0, Key::tab},
        {noAccept, noCommit, noCycle, keycode::escape, 0, Key::esc},
        {noAccept, noCommit, noCycle, keycode::escape, keyflag::capsLock, Key::esc},
        {noAccept, noCommit, noCycle, keycode::escape, shift, std::nullopt},
        {noAccept, noCommit, noCycle, keycode::escape, control, std::nullopt},
        {noAccept, noCommit, noCycle, keycode::escape, option, std::nullopt},
        {noAccept, noCommit, noCycle, keycode::escape, command, std::nullopt},
        // The right arrow under each choice; arrows carry the numeric-pad and function bits.
        {AcceptAllKey::rightArrow, noCommit, noCycle, keycode::rightArrow, arrowBits, Key::acceptAll},
        {AcceptAllKey::rightArrow, noCommit, noCycle, keycode::rightArrow, arrowBits | control, std::nullopt},
        {AcceptAllKey::cmdRight, noCommit, noCycle, keycode::rightArrow, arrowBits, std::nullopt},
        {AcceptAllKey::cmdRight, noCommit, noCycle, keycode::rightArrow, arrowBits | command, Key::acceptAll},
        {AcceptAllKey::cmdRight, noCommit, noCycle, keycode::rightArrow, arrowBits | command | shift, std::nullopt},
        {AcceptAllKey::cmdRight, noCommit, TargetCycleKey::cmdShiftRight, keycode::rightArrow,
         arrowBits | command | shift, Key::cycleTarget},
        {AcceptAllKey::rightArrow, noCommit, TargetCycleKey::ctrlRight, keycode::rightArrow, arrowBits | control,
         Key::cycleTarget},
        {AcceptAllKey::rightArrow, noCommit, TargetCycleKey::optionRight, keycode::rightArrow, arrowBits | option,
         Key::cycleTarget},
        {AcceptAllKey::rightArrow, noCommit, TargetCycleKey::optionRight, keycode::rightArrow,
         arrowBits | option | shift, std::nullopt},
        // Return: accept-all and commit stay apart.
        {AcceptAllKey::returnKey, CommitKey::cmdReturn, noCycle, keycode::returnKey, 0, Key::acceptAll},
        {AcceptAllKey::returnKey, CommitKey::cmdReturn, noCycle, keycode::returnKey, command, Key::commit},
        {AcceptAllKey::returnKey, CommitKey::cmdReturn, noCycle, keycode::returnKey, command | keyflag::capsLock,
         Key::commit},
        {AcceptAllKey::rightArrow, CommitKey::cmdReturn, noCycle, keycode::returnKey, 0, std::nullopt},
        {AcceptAllKey::rightArrow, CommitKey::cmdReturn, noCycle, keycode::returnKey, command | shift, std::nullopt},
        {AcceptAllKey::rightArrow, CommitKey::cmdShiftReturn, noCycle, keycode::returnKey, command | shift,
         Key::commit},
        {AcceptAllKey::rightArrow, CommitKey::cmdShiftReturn, noCycle, keycode::returnKey, command, std::nullopt},
        {AcceptAllKey::rightArrow, CommitKey::optionReturn, noCycle, keycode::returnKey, option, Key::commit},
        // A disabled choice binds nothing.
        {noAccept, noCommit, noCycle, keycode::returnKey, command, std::nullopt},
        {noAccept, noCommit, noCycle, keycode::rightArrow, arrowBits, std::nullopt},
        {noAccept, noCommit, noCycle, keycode::rightArrow, arrowBits | control, std::nullopt},
        // Any other key passes.
        {AcceptAllKey::rightArrow, CommitKey::cmdReturn, TargetCycleKey::ctrlRight, keycode::leftArrow, arrowBits,
         std::nullopt},
    };
    for (const auto& row : rows) {
        armWith(row.accept, row.commit, row.cycle);
        const auto delivery = desktop.pressKey(row.keyCode, row.flags);
        const auto seen = takeOffered();
        const std::string label = std::string(toString(row.accept)) + "/" + std::string(toString(row.commit)) + "/" +
                                  std::string(toString(row.cycle)) + " key " + std::to_string(row.keyCode) + " flags " +
                                  std::to_string(row.flags);
        if (row.expected) {
            // Stops the test if nothing was offered, since the next lines read seen[0].
            ASSERT_EQ(seen.size(), 1u) << label;
            EXPECT_EQ(describe(seen[0].key), describe(*row.expected)) << label;
            // The event keeps its flags as pressed, caps lock and arrow bits included, even though
            // matching ignores them.
            EXPECT_EQ(seen[0].event.flags, row.flags) << label;
            EXPECT_TRUE(delivery.swallowed) << label;
        } else {
            // The message is built only when the check fails, and seen then has a first element to
            // describe.
            EXPECT_TRUE(seen.empty()) << label << ": offered " << describe(seen[0].key);
            EXPECT_FALSE(delivery.swallowed) << label;
            EXPECT_EQ(delivery.deliveredTo, notes) << label;
        }
    }
}

// The old binding has to stop and the new one start without another setActive. Two offers remain
// in the end: the bare arrow under the first binding and Command with the arrow under the second.
TEST_F(KeyInterceptorTest, ABindingChangedWhileArmedTakesEffectAtOnce) {
    ASSERT_TRUE(interceptor.install());
    armWith(AcceptAllKey::rightArrow, CommitKey::disabled, TargetCycleKey::disabled);
    EXPECT_TRUE(desktop.pressKey(keycode::rightArrow).swallowed);

    interceptor.setAcceptAllKey(AcceptAllKey::cmdRight);
    EXPECT_FALSE(desktop.pressKey(keycode::rightArrow).swallowed);
    EXPECT_TRUE(desktop.pressKey(keycode::rightArrow, keyflag::command).swallowed);

    interceptor.setAcceptAllKey(AcceptAllKey::disabled);
    EXPECT_FALSE(desktop.pressKey(keycode::rightArrow, keyflag::command).swallowed);
    EXPECT_EQ(takeOffered().size(), 2u);
}

// The two tabs in the field come from before arming and after disarming. Esc is pressed without
// text, so letting it through adds nothing.
TEST_F(KeyInterceptorTest, OnlyAnArmedInterceptorSwallows) {
    ASSERT_TRUE(interceptor.install());
    EXPECT_FALSE(pressTab().swallowed) << "installed, not yet armed";

    interceptor.setActive(true);
    EXPECT_TRUE(pressTab().swallowed);
    EXPECT_TRUE(desktop.pressKey(keycode::escape).swallowed);

    interceptor.setActive(false);
    EXPECT_FALSE(pressTab().swallowed);
    EXPECT_FALSE(desktop.pressKey(keycode::escape).swallowed);

    EXPECT_EQ(takeOffered().size(), 2u);
    EXPECT_EQ(desktop.fieldValue(field), u"\t\t");
}

// Tab and the accept-all key start a write: what the user types on waits for it, in order, while Esc
// and the commit key hold nothing back.
TEST_F(KeyInterceptorTest, AKeyThatWritesHoldsTheKeysTypedAfterItUntilItsWriteEnds) {
    struct Case {
        const char* name;
        std::int64_t keyCode;
        std::uint64_t flags;
        bool holds;
    };
    const Case cases[] = {
        {"Tab", keycode::tab, 0, true},
        {"accept all", keycode::rightArrow, keyflag::command, true},
        {"Esc", keycode::escape, 0, false},
        {"commit", keycode::returnKey, keyflag::command, false},
    };
    ASSERT_TRUE(interceptor.install());
    armWith(AcceptAllKey::cmdRight, CommitKey::cmdReturn, TargetCycleKey::disabled);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setFieldValue(field, "");
        KeyboardHold kept;
        {
            std::lock_guard lock(mutex);
            offered.clear();
        }
        // The handler keeps the press, as the write for it does.
        keep = [&](const KeyInterceptor::Press& press) { kept = press.hold; };
        EXPECT_TRUE(desktop.pressKey(c.keyCode, c.flags).swallowed);
        // Cleared before the second Tab: in the Esc and commit rows that Tab would otherwise put a
        // hold of its own into kept, and kept.holds() below would be true.
        keep = nullptr;
        // A second Tab among the held keys starts a hold of its own as it is handed on, which its
        // handling ends at once.
        desktop.type("a");
        // While keys are held this Tab only waits its turn, so either answer is accepted; with
        // nothing held it must be swallowed at once.
        EXPECT_TRUE(pressTab().swallowed || c.holds);
        desktop.type("b");
        EXPECT_EQ(kept.holds(), c.holds);
        // With a hold the field is still empty. Without one, a and b have already arrived and the
        // Tab between them was swallowed.
        EXPECT_EQ(desktop.fieldValue(field), c.holds ? u"" : u"ab");
        // Hands on a, Tab and b in that order. The interceptor is still armed and swallows the
        // Tab, so the text becomes "ab" with no tab in it. In the rows without a hold this changes
        // nothing.
        kept.release();
        EXPECT_EQ(desktop.fieldValue(field), u"ab") << "each key once, in order";
        // Goes straight through, which shows that neither the first hold nor that of the second
        // Tab is still in force.
        desktop.type("c");
        EXPECT_EQ(desktop.fieldValue(field), u"abc");
    }
}

// setActive is not remembered while there is no tap, so a caller has to install first and arm
// afterwards.
TEST_F(KeyInterceptorTest, ArmingBeforeInstallIsForgotten) {
    interceptor.setActive(true);
    ASSERT_TRUE(interceptor.install());
    EXPECT_FALSE(pressTab().swallowed);
    EXPECT_TRUE(takeOffered().empty());
}

// Being offered a key does not take it; the handler's return value does. On false the field gets
// the Tab, after a single offer.
TEST_F(KeyInterceptorTest, AHandlerThatDeclinesLetsTheKeyThrough) {
    swallow = false;
    ASSERT_TRUE(interceptor.install());
    interceptor.setActive(true);
    EXPECT_FALSE(pressTab().swallowed);
    EXPECT_EQ(takeOffered().size(), 1u);
    EXPECT_EQ(desktop.fieldValue(field), u"\t");
}

// Each notice comes twice, so that a tap which recovers only the first time fails. Nothing re-arms
// the interceptor in between: it has to switch the tap on again by itself. Disarming and arming
// must still work afterwards.
TEST_F(KeyInterceptorTest, TheTapComesBackAfterEachDisabledNoticeWhileArmed) {
    ASSERT_TRUE(interceptor.install());
    interceptor.setActive(true);
    for (const auto notice : {KeyTapEventType::disabledByTimeout, KeyTapEventType::disabledByUserInput,
                              KeyTapEventType::disabledByTimeout, KeyTapEventType::disabledByUserInput}) {
        desktop.disableKeyTaps(notice);
        EXPECT_TRUE(pressTab().swallowed) << static_cast<int>(notice);
    }
    interceptor.setActive(false);
    EXPECT_FALSE(pressTab().swallowed);
    interceptor.setActive(true);
    EXPECT_TRUE(pressTab().swallowed);
}

// After a refusal the interceptor stays idle: arming it swallows nothing, and replay returns false
// without posting. The same object can still be installed later, once the desktop allows taps.
TEST_F(KeyInterceptorTest, ARefusedTapLeavesEveryKeyToTheHostAndIsLogged) {
    desktop.setRefusesKeyTaps(true);
    LogCapture log;
    EXPECT_FALSE(installKeyInterceptor(interceptor));
    EXPECT_EQ(log.count("key_interceptor_install_failed"), 1u);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, LogLevel::warn);
    EXPECT_EQ(log.entries()[0].module, LogModule::input);

    interceptor.setActive(true);
    EXPECT_FALSE(pressTab().swallowed);
    EXPECT_FALSE(interceptor.replay(KeyEvent{KeyEvent::Type::keyDown, keycode::tab, 0, u"\t"}));
    EXPECT_TRUE(desktop.postedKeyEvents().empty());

    // A fresh capture, because log already contains the entry of the refused attempt.
    LogCapture quiet;
    desktop.setRefusesKeyTaps(false);
    EXPECT_TRUE(installKeyInterceptor(interceptor));
    EXPECT_FALSE(quiet.contains("key_interceptor_install_failed"));
}

// The totals must add up however the threads interleave: a press is either swallowed and offered
// once, or leaves one tab in the field. With 150 of 400 swallowed, there would be 150 offers and
// 250 tabs. Neither accept-all key set in the loop matches a bare Tab, so only the arming decides.
TEST_F(KeyInterceptorTest, KeysFromAnotherThreadWhileTheMainThreadRearmsAreEachSwallowedOrDelivered) {
    ASSERT_TRUE(interceptor.install());
    constexpr int presses = 400;
    int swallowed = 0;
    // Only this thread writes swallowed, and it is read after join, so it needs no lock. The
    // handler may run here as well, which is why offered is kept under mutex.
    std::thread user([&] {
        for (int i = 0; i < presses; ++i) swallowed += pressTab().swallowed ? 1 : 0;
    });
    for (int i = 0; i < presses; ++i) {
        interceptor.setActive(i % 2 == 0);
        interceptor.setAcceptAllKey(i % 3 == 0 ? AcceptAllKey::shiftTab : AcceptAllKey::rightArrow);
    }
    user.join();
    EXPECT_EQ(takeOffered().size(), static_cast<std::size_t>(swallowed));
    EXPECT_EQ(desktop.fieldValue(field).size(), static_cast<std::size_t>(presses - swallowed));
}

// The application's handler: queue the key for the main thread, swallow it, and on the main thread
// give it back when there is no longer a ghost to act on.
class KeyReplayTest : public KeyInterceptorTest {
protected:
    // Install comes before setActive, as an earlier arming would be lost. The monitor does not see
    // swallowed keys, so reachedHost holds only those that got past the tap.
    KeyReplayTest() {
        monitor = desktop.keyMonitor().observeKeyDowns([this](const KeyEvent& event) { reachedHost.push_back(event); });
        interceptor.install();
        interceptor.setCommitKey(CommitKey::cmdReturn);
        interceptor.setActive(true);
    }

    // Returns true whatever swallow says: the tap needs its answer now, before the main executor
    // has looked. The task takes its own copy of the press, because the reference is good only for
    // this call.
    bool onKey(const KeyInterceptor::Press& press) override {
        KeyInterceptorTest::onKey(press);
        main.post([this, press] {
            // Read when the task runs, not when the key is pressed, so a test can still change it
            // before it drains main.
            if (ghostVanished) {
                if (disarmFirst) interceptor.setActive(false);
                replayed = interceptor.replay(press.event);
            }
        });
        return true;
    }

    bool ghostVanished = true;
    bool disarmFirst = false;
    // Empty until a replay is tried, which tells a key that was not replayed from a replay that
    // failed.
    std::optional<bool> replayed;
    std::vector<KeyEvent> reachedHost;
    // Declared last and so ended first, because its callback appends to reachedHost.
    Subscription monitor;
};

// The press is swallowed at once and the field stays empty until main runs; the replay then posts
// a key down and a key up. The posted key passes the same armed tap, so the interceptor must
// recognise it and let it by without an offer, or it would be swallowed and replayed again and
// again.
TEST_F(KeyReplayTest, ASwallowedKeyWithNothingToActOnReachesTheFieldOnce) {
    EXPECT_TRUE(pressTab().swallowed);
    EXPECT_EQ(desktop.fieldValue(field), u"") << "swallowed until the main thread looked";
    main.runUntilIdle();

    EXPECT_EQ(replayed, true);
    EXPECT_EQ(desktop.fieldValue(field), u"\t");
    EXPECT_EQ(takeOffered().size(), 1u) << "the replayed key was not offered again";
    ASSERT_EQ(reachedHost.size(), 1u);
    EXPECT_EQ(reachedHost[0].keyCode, keycode::tab);
    const auto posted = desktop.postedKeyEvents();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].event.event.type, KeyEvent::Type::keyDown);
    EXPECT_EQ(posted[1].event.event.type, KeyEvent::Type::keyUp);

    // Let through once only: the next Tab is ours again.
    ghostVanished = false;
    // The pass was used up by the replayed Tab. This one is offered and swallowed, and with
    // ghostVanished false nothing gives it back, so the field keeps one tab.
    EXPECT_TRUE(pressTab().swallowed);
    main.runUntilIdle();
    EXPECT_EQ(desktop.fieldValue(field), u"\t");
    EXPECT_EQ(takeOffered().size(), 1u);
}

TEST_F(KeyReplayTest, TheReplayCarriesTheSwallowedModifiersAndNotTheOnesHeldSince) {
    desktop.type("salut");
    main.runUntilIdle();
    // Drops the key-downs of the typed word, so that the replayed key is the only one counted
    // below.
    reachedHost.clear();
    EXPECT_TRUE(desktop.pressKey(keycode::returnKey, keyflag::command | keyflag::capsLock).swallowed);
    // Shift goes down between the press and its replay. The replayed flags must still be those of
    // the press, without the shift bit.
    desktop.holdModifiers(keyflag::shift);
    main.runUntilIdle();

    EXPECT_EQ(replayed, true);
    ASSERT_EQ(reachedHost.size(), 1u);
    EXPECT_EQ(reachedHost[0].keyCode, keycode::returnKey);
    EXPECT_EQ(reachedHost[0].flags, keyflag::command | keyflag::capsLock);
    EXPECT_EQ(desktop.fieldValue(field), u"salut") << "a shortcut types nothing";
    EXPECT_EQ(takeOffered().size(), 1u);
}

// A replay works while disarmed, but the posted Tab may then pass without the interceptor seeing
// it. A pass left waiting for it would let the next Tab through after arming; that Tab has to be
// swallowed, and the field keeps its single tab.
TEST_F(KeyReplayTest, AReplayAfterDisarmingLeavesNothingBehindForTheNextArming) {
    disarmFirst = true;
    EXPECT_TRUE(pressTab().swallowed);
    main.runUntilIdle();
    EXPECT_EQ(replayed, true);
    EXPECT_EQ(desktop.fieldValue(field), u"\t");

    ghostVanished = false;
    interceptor.setActive(true);
    EXPECT_TRUE(pressTab().swallowed);
    EXPECT_EQ(desktop.fieldValue(field), u"\t");
}

// If the event cannot be made, replay returns false and the swallowed key is lost, so the field
// stays empty. The pass for a replayed key must not stay set after this failure either, or the
// second Tab would slip through to the field.
TEST_F(KeyReplayTest, AKeyThatCannotBeRemadeIsReportedAndNothingIsPosted) {
    desktop.failKeyEventCreation(1);
    EXPECT_TRUE(pressTab().swallowed);
    main.runUntilIdle();
    EXPECT_EQ(replayed, false);
    EXPECT_TRUE(desktop.postedKeyEvents().empty());

    // Nothing was left waiting to be let through either.
    ghostVanished = false;
    EXPECT_TRUE(pressTab().swallowed);
    EXPECT_EQ(desktop.fieldValue(field), u"");
}

}  // namespace
}  // namespace murmurelle
