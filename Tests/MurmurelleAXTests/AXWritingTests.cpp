/*
 * Checks how the client writes into a host's field, by the host's editable text or by key events,
 * and how it reads back. A typical test takes a snapshot, keeps its target as proof of what was
 * read, asks for a write against that target, then compares the field's value and the posted
 * events with their virtual times. Setting the host's selected-text mode before the write chooses
 * the route that is tested. The later tests cover the asynchronous forms, whose answers arrive on
 * the caller's executor, and the helpers that wait on a queue.
 */
#include "AXTestDesktop.h"
#include "MurmurelleAX/KeyStringChunks.h"
#include "MurmurelleLog/LogCapture.h"
#include "WaitOnQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::AXTestDesktop;
using testing::bundleOnly;
using testing::field;
using testing::password;

// A posted event, as far as these tests look at it: when (after the start), which key, which text.
struct Posted {
    // Microseconds, because the Backspaces of a commit are 1.5 ms apart and would be rounded in
    // milliseconds.
    std::chrono::microseconds at;
    KeyEvent::Type type;
    std::int64_t keyCode;
    std::u16string text;
    bool operator==(const Posted&) const = default;
};

// Takes in everything posted since the desktop was made, not just what came after start. An event
// from before start would show up with a negative time.
std::vector<Posted> timeline(const AXTestDesktop& t, MonotonicTime start) {
    std::vector<Posted> found;
    for (const auto& p : t.desktop.postedKeyEvents())
        found.push_back({std::chrono::duration_cast<std::chrono::microseconds>(p.at - start), p.event.event.type,
                         p.event.event.keyCode, p.event.event.text});
    return found;
}

constexpr auto down = KeyEvent::Type::keyDown;
constexpr auto up = KeyEvent::Type::keyUp;

// The accept's insertion at the caret of the field it was pressed in.
WriteOutcome insertAtCaret(AXTestDesktop& t, const std::string& text) {
    // The snapshot is fresh, so the target matches the field at this moment. Without a target the
    // helper answers fieldChanged itself and the client's insertion is never called; tests of a
    // stale target must therefore call the client directly.
    const auto target = t.client->snapshot().target();
    return target ? t.client->insertAtCaret(text, *target) : WriteOutcome::fieldChanged;
}

TEST(AXInjectTest, InsertsThroughTheHostOrTypesWhenTheHostDoesNotTakeIt) {
    struct Case {
        const char* name;
        SelectedTextWrites writes;
        std::vector<Posted> posted;
    };
    // Both typed cases end with the same pair of events, but an accepted write that changed
    // nothing costs 50 ms more than a refused one (130 against 80), the time spent rereading the
    // field before giving up on the host. An applied write must post no event, or the text would
    // arrive twice.
    const Case cases[] = {
        {"the host applies the write: no event", SelectedTextWrites::apply, {}},
        {"accepted but unchanged: read twice, then typed once the keyboard is back",
         SelectedTextWrites::acceptWithoutChange,
         {{130ms, down, 0, u" monde"}, {130ms, up, 0, u" monde"}}},
        {"refused: typed once the keyboard is back",
         SelectedTextWrites::refuse,
         {{80ms, down, 0, u" monde"}, {80ms, up, 0, u" monde"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXTestDesktop t(field("Bonjour"));
        t.desktop.setSelectedTextWrites(t.host, c.writes);
        const auto start = t.clock.monotonicNow();
        EXPECT_EQ(insertAtCaret(t, " monde"), WriteOutcome::written);
        EXPECT_EQ(t.value(), "Bonjour monde");
        EXPECT_EQ(timeline(t, start), c.posted);
    }
}

TEST(AXInjectTest, APasswordFieldGetsNothingEvenThroughATrailingReplacementOfNothing) {
    AXTestDesktop t(password("secret"));
    // The target is built by hand so that both replacements reach the client whatever a snapshot
    // of a password field offers.
    const auto target = HostFieldTarget{t.host, {}, ""};
    // Any outcome but written will do here, since the helper may stop for lack of a target or the
    // client may refuse.
    EXPECT_NE(insertAtCaret(t, "x"), WriteOutcome::written);
    // With nothing to delete there is no Backspace to hold back, so this shows that the refusal
    // covers the typing as well.
    EXPECT_FALSE(t.client->replaceTrailing(0, "x", target));
    EXPECT_FALSE(t.client->replaceForCommit(6, "x", target));
    EXPECT_TRUE(t.desktop.postedKeyEvents().empty());
    // A count of zero means that the refusal came before the selected text was touched at all.
    EXPECT_EQ(t.desktop.accessCount("AXSelectedText"), 0);
}

TEST(AXInjectTest, WithoutAFocusedApplicationNothingIsInserted) {
    AXTestDesktop t(field("abc"));
    // Taken while the host still runs. After the quit, the helper above could answer fieldChanged
    // without asking the client, and the test would prove nothing.
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    t.desktop.quit(t.host);
    EXPECT_EQ(t.client->insertAtCaret("x", *target), WriteOutcome::fieldChanged);
    EXPECT_TRUE(t.desktop.postedKeyEvents().empty());
}

TEST(AXReplaceTest, TheTrailingReplacementPacesItsBackspacesThenTypes) {
    AXTestDesktop t(field("un cafe:)"));
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    const auto start = t.clock.monotonicNow();
    // Three Backspaces remove ")", ":" and "e", which leaves "un caf" for the "é" to complete.
    EXPECT_TRUE(t.client->replaceTrailing(3, "é", *target));
    EXPECT_EQ(t.value(), "un café");
    // The first Backspace comes after 5 ms and each one is followed by 2 ms; another 5 ms pass
    // before the text, so 5 + 3 × 2 + 5 = 16 ms. Key-down and key-up share one time, since no
    // pause lies between them.
    EXPECT_EQ(timeline(t, start), (std::vector<Posted>{
                                      {5ms, down, 51, u""},
                                      {5ms, up, 51, u""},
                                      {7ms, down, 51, u""},
                                      {7ms, up, 51, u""},
                                      {9ms, down, 51, u""},
                                      {9ms, up, 51, u""},
                                      {16ms, down, 0, u"é"},
                                      {16ms, up, 0, u"é"},
                                  }));
    // Trailing replacements post from the HID system state, while a commit uses a private one, as
    // the next test checks.
    for (const auto& p : t.desktop.postedKeyEvents()) EXPECT_EQ(p.event.source, KeyEventSource::hidSystemState);
}

TEST(AXReplaceTest, ACommitWithNothingToDeleteWaitsTenMillisecondsAndTypesWithoutModifiers) {
    AXTestDesktop t(field(""));
    t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);  // the key events' route
    t.desktop.holdModifiers(keyflag::command | keyflag::shift);
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    const auto start = t.clock.monotonicNow();
    EXPECT_TRUE(t.client->replaceForCommit(0, "Hello", *target));
    EXPECT_EQ(t.value(), "Hello");
    // With no Backspace only the two outer pauses remain: 5 + 5 = 10 ms.
    EXPECT_EQ(timeline(t, start), (std::vector<Posted>{{10ms, down, 0, u"Hello"}, {10ms, up, 0, u"Hello"}}));
    for (const auto& p : t.desktop.postedKeyEvents()) {
        EXPECT_EQ(p.event.source, KeyEventSource::privateState);
        // Command and Shift are held during the whole commit, yet no event may carry them: the
        // host could take the text for a shortcut.
        EXPECT_EQ(p.event.event.flags, 0u);
    }
}

TEST(AXReplaceTest, ACommitReplacesTheWholeReplyCharacterByCharacter) {
    const std::string reply = "Salut 😀, ça va\u0301 ?";
    AXTestDesktop t(field(reply));
    t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    const auto start = t.clock.monotonicNow();
    // Counted in graphemes, which is one Backspace each: this reply has 16, although the emoji and
    // the "a" with its combining accent take two UTF-16 units apiece. Counting units would erase
    // too much in a field with other text before the reply.
    const auto characters = static_cast<std::int64_t>(text::graphemeCount(reply));
    EXPECT_TRUE(t.client->replaceForCommit(characters, "Hi 😀, how are you?", *target));
    EXPECT_EQ(t.value(), "Hi 😀, how are you?");
    const auto posted = timeline(t, start);
    // A down and an up for each of the 16 Backspaces, plus one pair for the text, which is short
    // enough for a single event: 34 in all.
    ASSERT_EQ(posted.size(), 2 * static_cast<std::size_t>(characters) + 2);
    EXPECT_EQ(posted.front().at, 5ms);
    // Index 2 is the second Backspace's key-down, so this checks the commit's pace of 1.5 ms,
    // faster than the 2 ms of a trailing replacement.
    EXPECT_EQ(posted[2].at, 6500us);
    // 5 + 16 × 1.5 + 5 gives 34 ms for the text.
    EXPECT_EQ(posted.back().at, 5ms + characters * 1500us + 5ms);
}

// The focus moved, or the field changed, between the caller's reading and the replacement: nothing is
// erased, nothing typed, one event logged.
TEST(AXReplaceTest, NoBackspaceReachesAFieldOtherThanTheOneReadBefore) {
    struct Case {
        const char* name;
        std::function<void(AXTestDesktop&)> meanwhile;
    };
    // The cases cover each part of what a target vouches for: the application, the field within
    // it, the field's content, and that it can still be read and still has the focus.
    const Case cases[] = {
        {"another application took the focus",
         [](AXTestDesktop& t) {
             const ProcessId other = t.desktop.launch("org.example.Mail", "Mail");
             const auto window = t.desktop.openWindow(other, "Courrier");
             t.desktop.focusField(t.desktop.addField(window, field("Texte d'un autre")));
         }},
        {"another field of the same application",
         [](AXTestDesktop& t) { t.desktop.focusField(t.desktop.addField(t.window, field("Autre champ"))); }},
        {"the user typed on meanwhile", [](AXTestDesktop& t) { t.desktop.type(" encore"); }},
        {"the field cannot be read any more",
         [](AXTestDesktop& t) { t.desktop.failAttribute(t.host, "AXSelectedTextRange", AXError::failure); }},
        {"no field has the focus", [](AXTestDesktop& t) { t.desktop.clearFieldFocus(t.host); }},
    };
    // Both kinds of replacement erase before they type, so both must make the check first. The
    // counts 10 and 7 fit "Ma réponse" whole and its last word, so a replacement that skipped the
    // check would do visible damage.
    for (const bool commit : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (commit ? " (commit)" : " (trailing)"));
            AXTestDesktop t(field("Ma réponse"));
            const auto target = t.client->snapshot().target();
            ASSERT_TRUE(target);
            c.meanwhile(t);
            // Counted after the interruption, because the simulated user's typing may post events
            // of its own.
            const auto postedBefore = t.desktop.postedKeyEvents().size();
            // Capturing starts after the interruption too, so the single entry expected below
            // comes from the replacement.
            LogCapture log;
            const bool done = commit ? t.client->replaceForCommit(10, "My reply", *target)
                                     : t.client->replaceTrailing(7, "answer", *target);
            EXPECT_FALSE(done);
            EXPECT_EQ(t.desktop.postedKeyEvents().size(), postedBefore);
            EXPECT_EQ(log.entries().size(), 1u);
        }
    }
}

TEST(AXReplaceTest, AnEventThatCannotBeMadeLeavesTheFieldAsItWas) {
    // The text's key-up is the last event of each replacement: its failure must not leave the reply erased.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "trailing");
        AXTestDesktop t(field("abc"));
        t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);
        const auto target = t.client->snapshot().target();
        ASSERT_TRUE(target);
        // Three Backspaces make six events and the text makes two, so the eighth is the last one
        // needed.
        t.desktop.failKeyEventCreation(2 * 3 + 2);
        EXPECT_FALSE(commit ? t.client->replaceForCommit(3, "xyz", *target)
                            : t.client->replaceTrailing(3, "xyz", *target));
        EXPECT_EQ(t.value(), "abc");
        // An empty list shows that the events are all created before the first is posted. Creating
        // them one by one while posting would have erased "abc" by the time the failure came.
        EXPECT_TRUE(t.desktop.postedKeyEvents().empty());
    }
    AXTestDesktop t(field("abc"));
    t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);
    t.desktop.failKeyEventCreation(2);
    // The same rule for an insertion: 30 letters need more than one piece, and a failure among
    // their events must keep back every piece, not just the one concerned.
    EXPECT_EQ(insertAtCaret(t, std::string(30, 'x')), WriteOutcome::refused);
    EXPECT_EQ(t.value(), "abc");
    EXPECT_TRUE(t.desktop.postedKeyEvents().empty());
}

TEST(AXReplaceTest, ALongTranslationArrivesWholeOnAHostThatKeepsTwentyUnitsPerEvent) {
    std::string translation;
    // Whole phrases are added until there are at least 300 characters. The mix of joined emoji, a
    // flag and combining accents puts characters of several units near many of the cuts.
    while (text::graphemeCount(translation) < 300)
        translation += "Déjà vu 👩‍👩‍👧 e\u0301t\u00e9 🇫🇷, ";
    AXTestDesktop t(field("Une réponse"));
    // A host that shortens long strings turns any oversized piece into missing text, so the
    // equality below fails if the client sends too much in one event.
    t.desktop.setTruncatesLongKeyStrings(t.host, true);
    t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    EXPECT_TRUE(t.client->replaceForCommit(11, translation, *target));
    EXPECT_EQ(t.value(), translation);

    // The same through the typing route of an insertion.
    AXTestDesktop typed(field(""));
    typed.desktop.setTruncatesLongKeyStrings(typed.host, true);
    typed.desktop.setSelectedTextWrites(typed.host, SelectedTextWrites::refuse);
    EXPECT_EQ(insertAtCaret(typed, translation), WriteOutcome::written);
    EXPECT_EQ(typed.value(), translation);
}

TEST(KeyStringChunksTest, PiecesStayShortAndCutOnlyBetweenCharacters) {
    const std::string family = "👩‍👩‍👧‍👦";  // one character of 11 units
    // Made to put a character across the limit twice: the emoji would bring the first piece from
    // 19 to 21 units, and the second family would bring the next from 15 to 26.
    const std::string text = std::string(19, 'a') + "😀" + "e\u0301" + family + family + std::string(25, 'b');
    const auto chunks = keyStringChunks(text);
    std::u16string joined;
    for (const auto& chunk : chunks) {
        EXPECT_LE(chunk.size(), maxKeyStringUnits);
        // Each piece is whole characters: its own clusters, converted back, are the same text.
        EXPECT_EQ(text::toUtf16(text::fromUtf16(chunk)), chunk);
        joined += chunk;
    }
    EXPECT_EQ(joined, text::toUtf16(text));
    EXPECT_EQ(chunks[0], std::u16string(19, u'a'));
    // The second piece holds 2 units of emoji, 2 of accented "e" and 11 of family, 15 in all.
    EXPECT_EQ(chunks[1], u"😀e\u0301" + text::toUtf16(family)) << "the pair moves whole to the next piece";
    EXPECT_EQ(keyStringChunks("").size(), 0u);
    std::string accents = "e";
    // One "e" with 25 combining accents is a single character of 26 units, longer than the limit.
    // Cutting it would tear accents from their letter, so here the limit gives way, and "ab" and
    // "cd" stay in pieces of their own.
    for (int i = 0; i < 25; ++i) accents += "\u0301";
    const auto alone = keyStringChunks("ab" + accents + "cd");
    ASSERT_EQ(alone.size(), 3u);
    EXPECT_EQ(alone[1].size(), 26u) << "a character longer than a piece travels alone, whole";
}

TEST(AXReplaceTest, HeldModifiersNeverReachTheHost) {
    // The accept-all binding is still held when its text is typed.
    AXTestDesktop t(field("Bonjour"));
    t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);
    t.desktop.holdModifiers(keyflag::command);
    EXPECT_EQ(insertAtCaret(t, " monde"), WriteOutcome::written);
    EXPECT_EQ(t.value(), "Bonjour monde");

    // A new target is needed because the insertion has changed the text that the earlier one
    // described.
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    EXPECT_TRUE(t.client->replaceTrailing(5, "tout le monde", *target));
    EXPECT_EQ(t.value(), "Bonjour tout le monde");
    // Runs over the events of the insertion and of the replacement alike, Backspaces included:
    // Command with Backspace may delete far more than one character.
    for (const auto& p : t.desktop.postedKeyEvents()) EXPECT_EQ(p.event.event.flags, 0u);
}

TEST(AXBoundsTest, TheSpanRectangleIsAskedOnlyForARealSpanAndKeptOnlyWhenPlausible) {
    AXTestDesktop t(field("un mot faux"));
    EXPECT_EQ(t.client->boundsForFocusedRange(-1, 3), std::nullopt);
    EXPECT_EQ(t.client->boundsForFocusedRange(0, 0), std::nullopt);
    // This has to come before the first valid request: it shows that a negative start or an empty
    // length is turned away without even looking for the focused element.
    EXPECT_EQ(t.desktop.accessCount("AXFocusedUIElement"), 0);
    EXPECT_TRUE(t.accessibility.reads("AXBoundsForRange").empty());

    const auto span = t.client->boundsForFocusedRange(3, 3);
    ASSERT_TRUE(span);
    EXPECT_EQ(t.accessibility.rangesRead("AXBoundsForRange"), (std::vector<AXRange>{{3, 3}}));

    struct Case {
        Rect rect;
        bool plausible;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each rectangle sits at a limit: a side of 1 is too small and 2 is enough, a width of 3999
    // passes and 4000 does not, a height of 400 is too much. Infinite and NaN positions are
    // rejected even when the size is fine.
    const Case cases[] = {{{0, 0, 2, 2}, true},      {{0, 0, 1, 20}, false},   {{0, 0, 20, 1}, false},
                          {{0, 0, 4000, 20}, false}, {{0, 0, 3999, 20}, true}, {{0, 0, 20, 400}, false},
                          {{inf, 0, 20, 20}, false}, {{0, NAN, 20, 20}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(AXClient::isPlausibleWordRect(c.rect), c.plausible)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
        // The same rectangle then goes through the whole read, so the check is known to be applied
        // to the host's answer and not just to exist.
        t.accessibility.scriptBounds({3, 3}, c.rect);
        EXPECT_EQ(t.client->boundsForFocusedRange(3, 3).has_value(), c.plausible);
    }
}

}  // namespace
}  // namespace murmurelle

namespace murmurelle {
namespace {

using testing::AXTestDesktop;
using testing::field;

// A two-line reply with a skin-toned emoji, over a reply that has its own accent and emoji: what the
// host's editable text must hold afterwards, with no key pressed (a Return would have split the field).
TEST(AXCommitTest, TheHostsEditableTextTakesTheRewriteAndTheFieldIsReadBack) {
    const std::string reply = "Merci 👍🏽 à vous";
    const std::string rewrite = "Hello,\nthanks 👍🏽 a lot";
    struct Case {
        const char* name;
        SelectedTextWrites writes;
        bool keysExpected;
    };
    const Case cases[] = {
        {"the host applies it", SelectedTextWrites::apply, false},
        {"the host accepts and changes nothing: typed instead", SelectedTextWrites::acceptWithoutChange, true},
        {"the host has no editable text: typed", SelectedTextWrites::refuse, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix stands before the reply and must survive: a wrong count of characters would
        // eat into it or leave some of the reply behind.
        AXTestDesktop t(field("Objet : " + reply));
        t.desktop.setSelectedTextWrites(t.host, c.writes);
        const auto target = t.client->snapshot().target();
        ASSERT_TRUE(target);
        // 14 characters, with the skin-toned emoji counted once although it takes four UTF-16
        // units.
        const auto characters = static_cast<std::int64_t>(text::graphemeCount(reply));
        EXPECT_TRUE(t.client->replaceForCommit(characters, rewrite, *target));
        EXPECT_EQ(t.value(), "Objet : " + rewrite);
        EXPECT_EQ(t.desktop.postedKeyEvents().empty(), !c.keysExpected);
        const auto caret = t.client->snapshot().caretIndex;
        // The caret is counted in UTF-16 units, not characters: 8 for the prefix and 24 for the
        // rewrite, of which the emoji takes 4, so it stands at 32, right after the new text.
        EXPECT_EQ(caret, static_cast<std::int64_t>(text::toUtf16("Objet : " + rewrite).size()));
    }
}

TEST(AXCommitTest, AFieldThatDoesNotHoldTheRewriteAfterwardsIsAFailure) {
    AXTestDesktop t(field("Ma réponse"));
    t.accessibility.dropLineBreaksOnReplace();
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    LogCapture log;
    // The host reports the write as done, so only reading the field back reveals the lost line
    // break. Unlike a field left unchanged, this one has already lost the old reply, and typing
    // after Backspaces counted for that reply would damage it further.
    EXPECT_FALSE(t.client->replaceForCommit(10, "Ligne un\nligne deux", *target));
    EXPECT_EQ(t.value(), "Ligne unligne deux");
    EXPECT_TRUE(t.desktop.postedKeyEvents().empty()) << "no key goes on top of a field in an unknown state";
    ASSERT_EQ(log.entries().size(), 1u);
}

// The main thread's forms: the answer comes as a task on the caller's executor, never inside the call.
TEST(AXAsyncTest, EveryAnswerIsPostedToTheCaller) {
    AXTestDesktop t(field("un mot"));
    std::optional<AXSnapshot> snapshot;
    t.axClient->snapshot(t.main, [&](AXSnapshot s) { snapshot = std::move(s); });
    // The callback cannot have run yet, because tasks on this executor run only when the test
    // drives it.
    EXPECT_FALSE(snapshot);
    ASSERT_TRUE(t.main.runUntil([&] { return snapshot.has_value(); }));
    EXPECT_EQ(snapshot->text, "un mot");

    std::optional<WriteOutcome> inserted;
    std::optional<bool> replaced, committed;
    t.axClient->insertAtCaret(" juste", *snapshot->target(), {}, t.main, [&](WriteOutcome done) { inserted = done; });
    EXPECT_FALSE(inserted);
    ASSERT_TRUE(t.main.runUntil([&] { return inserted.has_value(); }));
    EXPECT_EQ(*inserted, WriteOutcome::written);
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    t.axClient->replaceTrailing(5, "vrai", *target, {}, t.main, [&](bool done) { replaced = done; });
    ASSERT_TRUE(t.main.runUntil([&] { return replaced.has_value(); }));
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(t.value(), "un mot vrai");
    // "un mot vrai" has 11 characters, so the commit replaces the whole field. The target is read
    // again, since the trailing replacement made the previous one stale.
    t.axClient->replaceForCommit(11, "a word", *t.client->snapshot().target(), t.main,
                                 [&](bool done) { committed = done; });
    ASSERT_TRUE(t.main.runUntil([&] { return committed.has_value(); }));
    EXPECT_TRUE(*committed);
    EXPECT_EQ(t.value(), "a word");

    std::vector<std::optional<Rect>> spans;
    // The span of 4 from position 2 covers " mot" and gets a rectangle, while the empty span is
    // refused and gets none.
    t.axClient->boundsForFocusedRange(2, 4, t.main, [&](std::optional<Rect> r) { spans.push_back(r); });
    t.axClient->boundsForFocusedRange(0, 0, t.main, [&](std::optional<Rect> r) { spans.push_back(r); });
    EXPECT_TRUE(spans.empty()) << "even a span refused at once is answered later";
    ASSERT_TRUE(t.main.runUntil([&] { return spans.size() == 2; }));
    // Together with the next check this asks for exactly one rectangle and leaves open which
    // answer comes first.
    EXPECT_TRUE(spans[0] || spans[1]);
    EXPECT_FALSE(spans[0] && spans[1]);
}

// Reads and writes share one queue: a snapshot asked while a rewrite streams its Backspaces waits for
// it and shows the rewritten field, never the halfway one.
TEST(AXAsyncTest, ASnapshotAskedDuringACommitShowsTheCommit) {
    AXTestDesktop t(field("Une longue réponse"));
    // Refusing the host's write forces the key events' route, whose pauses give the test a place
    // to stop the commit halfway.
    t.desktop.setSelectedTextWrites(t.host, SelectedTextWrites::refuse);
    const auto target = t.client->snapshot().target();
    ASSERT_TRUE(target);
    // Armed after the snapshot above and before the commit, so that the commit's own first pause
    // is the one held.
    t.sleeper.holdNextPause();
    std::vector<std::string> answers;
    t.axClient->replaceForCommit(18, "A long reply", *target, t.main,
                                 [&](bool done) { answers.push_back(done ? "committed" : "refused"); });
    // Makes sure that the write has begun before the snapshot is asked for. Without this wait, the
    // test would not show what a read does during a write.
    ASSERT_TRUE(t.sleeper.waitUntilPaused());
    t.axClient->snapshot(t.main, [&](AXSnapshot s) { answers.push_back(s.text.value_or("(none)")); });
    // Expected to run out of time, which is why its result is not checked: it gives a wrongly
    // early answer the chance to arrive.
    t.main.runUntil([&] { return !answers.empty(); }, std::chrono::milliseconds(50));
    EXPECT_TRUE(answers.empty()) << "the read waits behind the write";
    t.sleeper.release();
    ASSERT_TRUE(t.main.runUntil([&] { return answers.size() == 2; }));
    // Both callbacks append to one list, so the comparison checks their order as well as their
    // content.
    EXPECT_EQ(answers, (std::vector<std::string>{"committed", "A long reply"}));
}

TEST(WaitOnQueueTest, AStoppedQueueAnswersEmptyAtOnceInsteadOfNever) {
    SerialQueue queue("test.wait");
    EXPECT_EQ(waitOnQueue(queue, [] { return 7; }), 7);
    // Confirms that the work runs on the queue itself and not on the waiting thread.
    EXPECT_TRUE(waitOnQueue(queue, [&] { return queue.isCurrent(); }));
    queue.stopAndJoin();
    bool ran = false;
    // The queue no longer runs work, so the wait returns an empty value of the work's result type:
    // no value for an optional, an empty string for a string. Callers cannot tell this from work
    // that really returned nothing.
    EXPECT_EQ(waitOnQueue(queue,
                          [&] {
                              ran = true;
                              return std::optional<int>(3);
                          }),
              std::nullopt);
    EXPECT_EQ(waitOnQueue(queue, [] { return std::string("x"); }), "");
    waitOnQueue(queue, [&] { ran = true; });
    // One check covers both tasks that would have set the flag, the one with a result and the one
    // without.
    EXPECT_FALSE(ran);
}

// A reply that a stopped queue drops: the test waiting for it gets an empty one, not a hang.
TEST(WaitOnQueueTest, ADroppedReplyAnswersEmpty) {
    SerialQueue queue("test.reply");
    // waitForReply supplies the executor and the reply; this lambda only passes them on, so the
    // same request can be made before and after the queue stops.
    const auto ask = [&](Executor& caller, Reply<std::string> done) {
        postAndReply(
            queue, caller, [] { return std::string("x"); }, std::move(done));
    };
    // Shows first that the request works on a running queue, so the empty answer after the stop
    // comes from the stop.
    EXPECT_EQ(testing::waitForReply<std::string>(ask), "x");
    queue.stopAndJoin();
    EXPECT_EQ(testing::waitForReply<std::string>(ask), "");
}

}  // namespace
}  // namespace murmurelle
