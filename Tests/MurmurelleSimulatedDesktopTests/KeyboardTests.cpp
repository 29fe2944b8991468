/*
 * Sends keys into the simulated desktop, as presses and as posted synthetic events, and checks who
 * receives them. An enabled tap is asked first and may swallow a key-down; what it passes edits
 * the focused field and reaches the global monitor. The tap is called at once, during the press,
 * while accessibility notices and monitor callbacks wait for the main executor, which a test must
 * run before it looks at them.
 */
#include "DesktopFixture.h"

#include <atomic>

namespace murmurelle {
namespace {

using Keyboard = DesktopTest;

TEST_F(Keyboard, TypingEditsTheFieldAndNotifiesOnTheMainExecutor) {
    observe(notes);
    desktop.type("ab");
    EXPECT_TRUE(notices.empty()) << "notifications wait for the main executor";
    main.runUntilIdle();
    EXPECT_EQ(focusedValue(), u"ab");
    EXPECT_EQ(focusedSelection(), (AXRange{2, 0}));
    // Each letter gives its own pair, value first and selection second, so two letters make four
    // notices.
    EXPECT_EQ(notices, (std::vector<std::string>{"AXValueChanged", "AXSelectedTextChanged", "AXValueChanged",
                                                 "AXSelectedTextChanged"}));

    // A dropped observer hears nothing more, even of changes already queued.
    desktop.type("c");
    observer.reset();
    main.runUntilIdle();
    EXPECT_EQ(notices.size(), 4u);
}

TEST_F(Keyboard, ArmedTapSwallowsOrPassesEachKey) {
    // An empty `intercepted` list means that the tap is asked about every key. A chord without
    // flags matches its key whatever modifiers are down, while one with flags needs those.
    struct Case {
        const char* name;
        bool enabled;
        KeyTapVerdict verdict;
        std::vector<KeyChord> intercepted;
        bool expectSeen;
        std::u16string expectValue;
    };
    const std::vector<Case> cases = {
        {"armed, swallows", true, KeyTapVerdict::swallow, {}, true, u""},
        {"armed, passes", true, KeyTapVerdict::pass, {}, true, u"x"},
        {"disarmed", false, KeyTapVerdict::swallow, {}, false, u"x"},
        {"armed, other keys intercepted", true, KeyTapVerdict::swallow, {{keycode::tab, std::nullopt}}, false, u"x"},
        {"armed, this key with any flags", true, KeyTapVerdict::swallow, {{0, std::nullopt}}, true, u""},
        {"armed, this key with Command only", true, KeyTapVerdict::swallow, {{0, keyflag::command}}, false, u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one field, so the text left by the previous case has to go first.
        desktop.setFieldValue(field, "");
        int seen = 0;
        auto tap = desktop.keyTaps().createTap("keytap", [&](KeyTapEventType type, const KeyEvent& event) {
            EXPECT_EQ(type, KeyTapEventType::keyDown);
            EXPECT_EQ(event.type, KeyEvent::Type::keyDown) << "key-ups never reach the tap";
            ++seen;
            return c.verdict;
        });
        ASSERT_NE(tap, nullptr);
        tap->setInterceptedKeys(c.intercepted);
        tap->setEnabled(c.enabled);
        // Key 0 is pressed with Caps Lock on: the chord without flags matches it, the Command one
        // does not. A key that matches no chord goes to the field without the callback being
        // asked.
        const auto delivery = desktop.pressKey(0, keyflag::capsLock, u"x");
        EXPECT_EQ(seen, c.expectSeen ? 1 : 0);
        // The verdict counts only when the tap was asked: the disarmed case would swallow, yet its
        // key is delivered.
        EXPECT_EQ(delivery.swallowed, c.expectSeen && c.verdict == KeyTapVerdict::swallow);
        EXPECT_EQ(desktop.fieldValue(field), c.expectValue);
    }
}

TEST_F(Keyboard, SyntheticEventsPassThroughTheTapToo) {
    std::vector<std::int64_t> seen;
    auto tap = desktop.keyTaps().createTap("keytap", [&](KeyTapEventType, const KeyEvent& event) {
        seen.push_back(event.keyCode);
        return event.keyCode == keycode::tab ? KeyTapVerdict::swallow : KeyTapVerdict::pass;
    });
    tap->setEnabled(true);
    auto& keyboard = desktop.keyboard();
    for (const auto& [code, text] :
         std::vector<std::pair<std::int64_t, std::u16string>>{{keycode::tab, u"\t"}, {0, u"é"}}) {
        auto down = keyboard.makeKeyEvent(KeyEventSource::privateState, code, true);
        auto up = keyboard.makeKeyEvent(KeyEventSource::privateState, code, false);
        ASSERT_TRUE(down && up);
        // Text is set on the key-down alone, and that is enough for the field to receive it.
        down->event.text = text;
        keyboard.post(*down);
        keyboard.post(*up);
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{keycode::tab, 0}));
    EXPECT_EQ(focusedValue(), u"é");
    // Both downs and both ups are recorded as posted, even the swallowed Tab and the key-ups that
    // the tap was not told about.
    EXPECT_EQ(desktop.postedKeyEvents().size(), 4u);
}

TEST_F(Keyboard, BackspaceRemovesOneGraphemeCluster) {
    struct Case {
        const char* name;
        std::string value;
        AXRange selection;
        std::u16string expect;
    };
    // Selections count UTF-16 units. The family is four emoji of 2 units and three joiners, 11 in
    // all, so after "a" the caret is at 12; the flag is two symbols of 2 units, which puts it at 5
    // after "x". One backspace must take the whole cluster, as half of one would leave broken
    // text. A non-empty selection is removed instead: {1, 3} takes "onj" out of "bonjour".
    const std::vector<Case> cases = {
        {"family emoji", "a\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", {12, 0}, u"a"},
        {"combining accent", "ne\u0301", {3, 0}, u"n"},
        {"flag", "x\U0001F1EB\U0001F1F7", {5, 0}, u"x"},
        {"CR LF", "a\r\nb", {3, 0}, u"ab"},
        {"selection", "bonjour", {1, 3}, u"bour"},
        {"caret at start", "abc", {0, 0}, u"abc"},
        {"caret mid-text", "abc", {2, 0}, u"ac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setFieldValue(field, c.value);
        desktop.select(field, c.selection);
        auto backspace = desktop.keyboard().makeKeyEvent(KeyEventSource::hidSystemState, keycode::backspace, true);
        ASSERT_TRUE(backspace);
        desktop.keyboard().post(*backspace);
        EXPECT_EQ(focusedValue(), c.expect);
    }
}

TEST_F(Keyboard, UnicodeEventInsertsAtTheCaretAndATruncatingHostKeepsTwentyUnits) {
    desktop.setFieldValue(field, "ac");
    // The caret stands between "a" and "c", so "b" lands there and the caret moves on to 2.
    desktop.moveCaret(field, 1);
    desktop.pressKey(0, 0, u"b");
    EXPECT_EQ(focusedValue(), u"abc");
    EXPECT_EQ(focusedSelection(), (AXRange{2, 0}));

    const std::u16string longText = u"0123456789abcdefghijKLMNOP";
    desktop.setFieldValue(field, "");
    desktop.pressKey(0, 0, longText);
    EXPECT_EQ(focusedValue(), longText);

    // The text has 26 units. A truncating host keeps the first 20, up to "j", and drops the rest
    // without any error; the same press above went in whole.
    desktop.setTruncatesLongKeyStrings(notes, true);
    desktop.setFieldValue(field, "");
    desktop.pressKey(0, 0, longText);
    EXPECT_EQ(focusedValue(), longText.substr(0, 20));
}

TEST_F(Keyboard, ShortcutsAndArrowsTypeNothing) {
    desktop.setFieldValue(field, "abc");
    // The event carries the text "a", but with Command down it counts as a shortcut and the field
    // ignores it.
    desktop.pressKey(0, keyflag::command, u"a");
    EXPECT_EQ(focusedValue(), u"abc");
    // The caret starts after "abc" at 3; two steps left bring it to 1 and one step right to 2.
    desktop.pressKey(keycode::leftArrow);
    desktop.pressKey(keycode::leftArrow);
    EXPECT_EQ(focusedSelection(), (AXRange{1, 0}));
    desktop.pressKey(keycode::rightArrow);
    EXPECT_EQ(focusedSelection(), (AXRange{2, 0}));
}

TEST_F(Keyboard, SharedSourceCarriesHeldModifiersAndPrivateSourceDoesNot) {
    // An event from the shared source starts with the Command flag being held, which would make
    // its text a shortcut. One from the private source starts with no flags.
    desktop.holdModifiers(keyflag::command);
    EXPECT_EQ(desktop.keyboard().makeKeyEvent(KeyEventSource::hidSystemState, 0, true)->event.flags, keyflag::command);
    EXPECT_EQ(desktop.keyboard().makeKeyEvent(KeyEventSource::privateState, 0, true)->event.flags, 0u);
}

TEST_F(Keyboard, EventCreationFailsOnRequest) {
    // The number picks which creation fails, counted from here: the second gives nothing, while
    // the first and third succeed.
    desktop.failKeyEventCreation(2);
    auto& keyboard = desktop.keyboard();
    EXPECT_TRUE(keyboard.makeKeyEvent(KeyEventSource::privateState, 0, true));
    EXPECT_FALSE(keyboard.makeKeyEvent(KeyEventSource::privateState, 0, true));
    EXPECT_TRUE(keyboard.makeKeyEvent(KeyEventSource::privateState, 0, true));
}

TEST_F(Keyboard, DisabledNoticeSwitchesTheTapOffUntilEnabledAgain) {
    std::vector<KeyTapEventType> told;
    auto tap = desktop.keyTaps().createTap("keytap", [&](KeyTapEventType type, const KeyEvent&) {
        told.push_back(type);
        return KeyTapVerdict::swallow;
    });
    tap->setEnabled(true);
    // The callback hears of the switch-off through the same path as keys, but its verdict has no
    // bearing on it.
    desktop.disableKeyTaps(KeyTapEventType::disabledByTimeout);
    EXPECT_FALSE(tap->isEnabled());
    // The tap is off, so this key reaches the field despite the swallowing callback and adds
    // nothing to `told`.
    desktop.type("a");
    EXPECT_EQ(focusedValue(), u"a");
    // Nothing turns the tap on again by itself; its owner has to do so after each such notice.
    tap->setEnabled(true);
    desktop.disableKeyTaps(KeyTapEventType::disabledByUserInput);
    EXPECT_EQ(told,
              (std::vector<KeyTapEventType>{KeyTapEventType::disabledByTimeout, KeyTapEventType::disabledByUserInput}));
}

TEST_F(Keyboard, RefusedTapIsNotMade) {
    // A refusal shows as a null pointer, so callers must test the result before they enable the
    // tap.
    desktop.setRefusesKeyTaps(true);
    EXPECT_EQ(
        desktop.keyTaps().createTap("keytap", [](KeyTapEventType, const KeyEvent&) { return KeyTapVerdict::pass; }),
        nullptr);
}

TEST_F(Keyboard, GlobalMonitorSeesPassedKeysOnlyOnTheMainExecutor) {
    std::vector<std::u16string> seen;
    auto subscription =
        desktop.keyMonitor().observeKeyDowns([&](const KeyEvent& event) { seen.push_back(event.text); });
    auto tap = desktop.keyTaps().createTap("keytap", [](KeyTapEventType, const KeyEvent& event) {
        return event.text == u"s" ? KeyTapVerdict::swallow : KeyTapVerdict::pass;
    });
    tap->setEnabled(true);
    // The tap passes "p" and swallows "s", so the monitor is told of "p" alone, and only once the
    // executor runs.
    desktop.type("ps");
    EXPECT_TRUE(seen.empty());
    main.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"p"}));

    // Keys typed into this program's own windows are not another application's.
    desktop.focusApp(desktop.ownPid());
    desktop.type("q");
    subscription.reset();
    main.runUntilIdle();
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace murmurelle
