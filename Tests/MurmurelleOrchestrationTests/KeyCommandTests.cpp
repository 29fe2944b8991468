#include "KeyCommandFixture.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

using namespace std::string_literals;

using KeyCommands = KeyCommandFixture;

TEST_F(KeyCommands, ThreeTabsAcceptAThreeWordGhostWordByWord) {
    showGhost("Bonjour, je", " vous écris demain");

    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour, je vous ");
    EXPECT_EQ(remainder(), "écris demain");
    EXPECT_EQ(app().lastPredictedPrefix(), "Bonjour, je vous ");
    EXPECT_TRUE(h.surfaces.record.ghostVisible);  // the pass goes on showing the remainder
    EXPECT_TRUE(h.keys.active);

    pressAndLand(Key::tab);
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour, je vous écris demain");
    EXPECT_EQ(h.log.count("partial_accept"), 3u);
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
    EXPECT_EQ(predictor().suggestion.get(), "");
    EXPECT_EQ(remainder(), "");
    EXPECT_TRUE(dismissedFor("Bonjour, je vous écris demain"));
    EXPECT_EQ(h.ledger->today().keystrokesSaved, 5 + 5 + 5);  // " vous ", "écris ", "demain"

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].accepted, " vous écris demain");
    EXPECT_EQ(entries[0].contextBefore, "Bonjour, je");
    EXPECT_EQ(entries[0].bundleID, "com.example.notes");
}

// A host slow to take a write: from the Tab until the field is read with the chunk in it, the ghost
// shows what is left of it past the chunk, its keys armed; never the accepted word again, nor the rest
// at the caret before the write. With the anchor (rolling) and without it, the pass follows another road.
TEST_F(KeyCommands, AMiddleTabShowsTheRestPastTheChunkUntilTheFieldIsReadWithIt) {
    const struct {
        const char* name;
        bool rolling;
        std::string text, ghost, chunk, rest;
    } kCases[] = {
        {"rolling", true, "Merci", " pour ton message", " pour ", "ton message"},
        {"rolling off", false, "Bonjour, je", " vous écris demain", " vous ", "écris demain"},
    };
    // Loaded, the model is not asked again for a text the test says it answered; no word is misspelt.
    h.loadSuggestionModel();
    h.store->typoEnabled.set(false);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!c.rolling) h.environment.set("MURMURELLE_ROLLING_OFF", "");
        // Typed into an empty field, then the ghost drawn by a pass.
        h.desktop.setFieldValue(h.field, "");
        h.passes();
        h.desktop.type(c.text);
        h.passes();
        showGhost(c.text, c.ghost);
        app().ghost().notePredictedFor(c.text);
        h.passes();
        ASSERT_EQ(h.surfaces.record.ghostText, c.ghost);
        const Rect caretBefore = h.surfaces.record.ghostShows.back().caretRect;

        const std::size_t fromTab = h.surfaces.record.ghostShows.size();
        pressWithWriteHeld(Key::tab);
        EXPECT_EQ(h.surfaces.record.ghostText, c.rest) << "the rest shows at once";
        EXPECT_TRUE(h.keys.active);
        h.passes(3);  // each waits for the write before it reads
        EXPECT_EQ(fieldText(), c.text);
        h.releaseWrites();
        land();
        h.passes();
        EXPECT_EQ(fieldText(), c.text + c.chunk);
        EXPECT_EQ(h.surfaces.record.ghostText, c.rest);

        bool placedByARead = false;
        const auto& shows = h.surfaces.record.ghostShows;
        for (std::size_t i = fromTab; i < shows.size(); ++i) {
            SCOPED_TRACE(shows[i].text);
            EXPECT_EQ(shows[i].text, c.rest);
            if (shows[i].caretRect == caretBefore)
                EXPECT_EQ(shows[i].afterWritten, c.chunk) << "the rest at the caret before the write";
            else
                placedByARead = true;
        }
        EXPECT_TRUE(placedByARead) << "the read after the write moved the ghost to the caret";
        pressAndLand(Key::esc);
    }
}

TEST_F(KeyCommands, AcceptAllAfterTwoTabsInsertsTheRemainderAndRecordsIt) {
    showGhost("Merci pour", " ton message de ce matin");
    pressAndLand(Key::tab);
    pressAndLand(Key::tab);
    pressAndLand(Key::acceptAll);

    EXPECT_EQ(fieldText(), "Merci pour ton message de ce matin");
    EXPECT_EQ(h.log.count("ghost_accepted_full"), 1u);
    EXPECT_EQ(remainder(), "");
    EXPECT_FALSE(h.keys.active);
    EXPECT_TRUE(dismissedFor("Merci pour ton message de ce matin"));
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].accepted, "de ce matin");
    EXPECT_EQ(entries[0].contextBefore, "Merci pour ton message ");
}

TEST_F(KeyCommands, EscAfterTwoTabsRecordsTheChunksAndForgetsTheCompletions) {
    showGhost("Je te", " rappelle demain matin");
    predictor().cache().store("Je te", " rappelle demain matin");
    h.passes();  // the pass that draws the ghost anchors it
    ASSERT_EQ(app().ghostAnchorFull(), "Je te rappelle demain matin");
    pressAndLand(Key::tab);
    pressAndLand(Key::tab);
    pressAndLand(Key::esc);

    EXPECT_EQ(fieldText(), "Je te rappelle demain ");
    EXPECT_EQ(predictor().cache().size(), 0u);
    EXPECT_EQ(app().ghostAnchorFull(), "");
    EXPECT_EQ(remainder(), "");
    EXPECT_TRUE(dismissedFor("Je te rappelle demain "));
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
    EXPECT_FALSE(h.log.contains("typo_ignored"));
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].accepted, " rappelle demain ");
}

TEST_F(KeyCommands, TabWholeGhostWhenNoChunkCanBeCut) {
    struct Case {
        bool partialAccept;
        const char* ghost;
    };
    for (const auto& c : {Case{false, " vous écris"}, Case{true, " 😀 super"}, Case{true, "   "}}) {
        SCOPED_TRACE(c.ghost);
        h.store->partialAcceptEnabled.set(c.partialAccept);
        const auto events = h.log.count("partial_accept") + h.log.count("ghost_accepted_full");
        showGhost("Salut", c.ghost);
        pressAndLand(Key::tab);
        EXPECT_EQ(fieldText(), std::string("Salut") + c.ghost);
        EXPECT_EQ(h.log.count("partial_accept") + h.log.count("ghost_accepted_full"), events);
        EXPECT_FALSE(h.keys.active);
        EXPECT_TRUE(dismissedFor(fieldText()));
    }
}

TEST_F(KeyCommands, OneCharacterChunkSavesNothingAndTheLastOneIsRecordedOnlyAfterItLanded) {
    h.store->trailingSpaceOnPartial.set(false);
    showGhost("Oui", ", bien");
    pressAndLand(Key::tab);  // ","
    EXPECT_EQ(fieldText(), "Oui,");
    EXPECT_EQ(h.ledger->today().keystrokesSaved, 0);

    pressWithWriteHeld(Key::tab);  // " bien", the last chunk: stood down at once, recorded once written
    EXPECT_FALSE(h.keys.active);
    EXPECT_EQ(remainder(), "");
    EXPECT_TRUE(history().empty());
    h.releaseWrites();
    land();
    EXPECT_EQ(h.ledger->today().keystrokesSaved, 4);
    ASSERT_EQ(history().size(), 1u);
}

TEST_F(KeyCommands, FailedWritesCountRecordAndLogNothing) {
    showGhost("Bonjour", " à tous");
    refuseWrites();
    pressAndLand(Key::acceptAll);
    EXPECT_EQ(fieldText(), "Bonjour");
    EXPECT_FALSE(h.keys.active);  // the ghost is stood down all the same

    // A refused chunk ends the accept: the ghost goes with it, and the next Tab is the host's.
    showGhost("Bonjour", " à tous");
    pressAndLand(Key::tab);  // " à " lands
    refuseWrites();
    pressAndLand(Key::tab);  // "tous", refused
    EXPECT_EQ(fieldText(), "Bonjour à ");
    EXPECT_FALSE(h.keys.active);

    showTypo("Je suis contnet ", "contnet", "content");
    h.desktop.failKeyEventCreation(1);
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Je suis contnet ");
    EXPECT_EQ(h.log.count("typo_accepted"), 0u);

    EXPECT_EQ(h.ledger->today().keystrokesSaved, 2);  // the chunk that landed, and only it
    EXPECT_TRUE(history().empty());                   // an accept one of whose chunks failed is not learnt
}

// A host that takes no accessibility write (no editable text, or a write that changes nothing) gets
// the word as keys; one that takes no keys either gets the user's key back, and the ghost goes.
TEST_F(KeyCommands, AWriteTheHostRefusesGoesInAsKeysOrGivesTheKeyBack) {
    const struct {
        const char* label;
        SelectedTextWrites writes;
        bool keysFail;
        Key key;
        std::string before;
        std::string landed;
    } cases[] = {
        {"a write that changes nothing, accept-all", SelectedTextWrites::acceptWithoutChange, false, Key::acceptAll,
         "Bonjour", " à tous"},
        {"no editable text and no keys, accept-all", SelectedTextWrites::refuse, true, Key::acceptAll, "Salut", ""},
        {"no editable text, Tab", SelectedTextWrites::refuse, false, Key::tab, "Coucou", " à "},
        {"no editable text and no keys, Tab", SelectedTextWrites::refuse, true, Key::tab, "Merci", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t replayed = h.keys.replayed.size();
        const std::size_t refused = h.log.count("accept_write_refused");
        const std::int64_t saved = h.ledger->today().keystrokesSaved;
        showGhost(c.before, " à tous");
        h.desktop.setSelectedTextWrites(hostPid(), c.writes);
        if (c.keysFail) h.desktop.failKeyEventCreation(1);
        pressAndLand(c.key);
        EXPECT_EQ(fieldText(), c.before + c.landed);
        EXPECT_EQ(h.keys.replayed.size(), replayed + (c.keysFail ? 1 : 0)) << "the host gets its key back";
        EXPECT_EQ(h.log.count("accept_write_refused"), refused + (c.keysFail ? 1 : 0));
        if (c.keysFail) {
            EXPECT_FALSE(h.keys.active) << "the ghost stood down";
            EXPECT_EQ(h.ledger->today().keystrokesSaved, saved);
        } else {
            EXPECT_GT(h.ledger->today().keystrokesSaved, saved);
        }
        h.desktop.setSelectedTextWrites(hostPid(), SelectedTextWrites::apply);
        h.desktop.failKeyEventCreation(0);
    }
}

TEST_F(KeyCommands, ControlsNeverReachTheFieldNorTheHistoryWhateverTheGhostCameFrom) {
    const struct {
        const char* label;
        SuggestionSource source;
        Key key;
        std::string before;
        std::string ghost;
        std::string landed;
    } cases[] = {
        {"isolates around a word, word by word", SuggestionSource::history, Key::tab, "Merci \u00e0",
         " \u2066vous\u2069 ", " vous "},
        {"history, reversed by a bidi override", SuggestionSource::history, Key::acceptAll, "Je confirme",
         " la r\u00e9union\u202E de jeudi\u202C", " la r\u00e9union de jeudi"},
        {"model, NUL, bell and an escape sequence", SuggestionSource::llm, Key::acceptAll, "\u00c0 bient\u00f4t,",
         " de\0main\a \x1b[31mmatin"s, " demain matin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        showGhost(c.before, c.ghost, c.source);
        pressAndLand(c.key);
        EXPECT_EQ(fieldText(), c.before + c.landed);
    }
    for (const auto& entry : history()) {
        EXPECT_EQ(entry.accepted.find('\0'), std::string::npos);
        EXPECT_EQ(entry.accepted.find("\u202E"), std::string::npos) << entry.accepted;
        EXPECT_EQ(entry.accepted.find('\x1b'), std::string::npos) << entry.accepted;
    }

    // A spelling suggestion is typed too.
    showTypo("Je suis contnet ", "contnet", "conten\u202Et");
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Je suis content ");
}

TEST_F(KeyCommands, AWriteGoesOnlyIntoTheFieldTheKeyWasPressedIn) {
    // Another application with a field that ends as the notes do, so only the field itself tells them apart.
    const auto other = h.desktop.launch("com.example.chat", "Discussion");
    SimulatedFieldSpec spec;
    spec.value = "Je suis contnet ";
    const auto chat = h.desktop.addField(h.desktop.openWindow(other, "Salon"), spec);
    const auto chatText = [&] { return text::fromUtf16(h.desktop.fieldValue(chat)); };
    // The key's write is on its way when the user clicks into the chat.
    const auto pressThenMoveToChat = [&](Key key) {
        pressWithWriteHeld(key);
        h.desktop.focusField(chat);
        h.desktop.moveCaret(chat, static_cast<std::int64_t>(text::utf16Length(chatText())));
        // A pass sees the chat focused while the write still waits: the accept ends before its answer.
        h.passes();
        h.releaseWrites();
        land();
        EXPECT_EQ(chatText(), "Je suis contnet ");
        h.desktop.focusField(h.field);
    };

    showGhost("On se voit pour la", " r\u00e9union");
    pressThenMoveToChat(Key::acceptAll);
    EXPECT_EQ(fieldText(), "On se voit pour la");

    showGhost("On se voit pour la", " r\u00e9union demain");
    pressThenMoveToChat(Key::tab);  // "réunion "
    EXPECT_EQ(fieldText(), "On se voit pour la");

    showTypo("Je suis contnet ", "contnet", "content");
    pressThenMoveToChat(Key::tab);
    EXPECT_EQ(fieldText(), "Je suis contnet ");
    EXPECT_EQ(h.log.count("typo_accepted"), 0u);

    // Nothing was accepted (what the user typed in the notes is learnt on leaving them, as always).
    EXPECT_EQ(h.ledger->today().keystrokesSaved, 0);
    for (const auto& entry : history()) EXPECT_NE(entry.source, EntrySource::accept) << entry.accepted;
}

TEST_F(KeyCommands, ACaretReportedPastTheEndStandsAtTheEnd) {
    showGhost("Bonjour, je", " vous \u00e9cris demain");
    h.desktop.scriptAttribute(hostPid(), "AXSelectedTextRange", AXRange{99, 0});
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour, je vous ");
    EXPECT_EQ(remainder(), "\u00e9cris demain");
    pressAndLand(Key::tab);
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour, je vous \u00e9cris demain");
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].contextBefore, "Bonjour, je");

    // The Backspaces of a correction count from the end too.
    h.desktop.scriptAttribute(hostPid(), "AXSelectedTextRange", AXRange{99, 0});
    showTypo("Je suis contnet ", "contnet", "content");
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Je suis content ");
    EXPECT_EQ(h.log.count("typo_accepted"), 1u);
}

TEST_F(KeyCommands, ARefusedChunkIsNotLearntHoweverTheAcceptEnds) {
    // Leaving for another application.
    showGhost("Bonjour", " \u00e0 tous les amis");
    refuseWrites();
    pressAndLand(Key::tab);  // " à ", refused
    EXPECT_EQ(fieldText(), "Bonjour");
    h.passes();
    const auto other = h.desktop.launch("com.example.chat", "Discussion");
    h.desktop.focusField(h.desktop.addField(h.desktop.openWindow(other, "Salon"), {}));
    h.passes();
    EXPECT_TRUE(history().empty());

    // Typing away from the ghost, rolling off.
    h.environment.set("MURMURELLE_ROLLING_OFF", "");
    h.desktop.focusField(h.field);
    h.passes();
    showGhost("Merci", " pour ton message");
    refuseWrites();
    pressAndLand(Key::tab);  // " pour ", refused
    h.desktop.type("!");
    h.passes();
    EXPECT_EQ(remainder(), "");
    EXPECT_TRUE(history().empty());

    // The next accept, whose chunks land, is learnt.
    showGhost("Merci!", " Bonne soir\u00e9e");
    pressAndLand(Key::tab);
    h.desktop.type("x");
    h.passes();
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].accepted, " Bonne ");
}

TEST_F(KeyCommands, NothingShownGivesTheKeyBack) {
    h.keys.handler(KeyInterceptor::Press{Key::tab, {}, {}});
    h.main.runUntilIdle();
    EXPECT_EQ(h.keys.replayed.size(), 1u);
    EXPECT_EQ(app().hosts().writesAsked(), 0u);
}

}  // namespace
}  // namespace murmurelle::testing
