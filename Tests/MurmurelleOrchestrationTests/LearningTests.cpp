/*
 * Runs a simulated desktop and app to pin down which typed texts and accepted suggestions enter
 * the history, in what shape, and what then reaches the predictor's snapshot, the engine's corpus
 * and the n-gram model. Text comes in by two roads: typed into another application's field that is
 * then left, or handed straight to the learning object as an accept. Each fixture test must call
 * launch() before either. The history and the n-gram model answer through callbacks on h.main, so
 * the helpers run that loop until the answer has come.
 */
#include "AppHarness.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

// For tests that hand entries straight to the predictor: nothing here passes through the store or
// its rules.
TypingHistoryEntry entry(std::string accepted, std::string context = {}) {
    TypingHistoryEntry made;
    made.accepted = std::move(accepted);
    made.contextBefore = std::move(context);
    made.source = EntrySource::prose;
    return made;
}

class LearningTest : public ::testing::Test {
protected:
    // The environment is set before build(), and the store's settings between build() and
    // launch(), so the app starts with them already in place. Personalisation has to be on, or
    // nothing would be recorded.
    void launch() {
        h.environment.set("MURMURELLE_AX_PUSH_OFF", "");
        h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
        h.build();
        h.store->typoEnabled.set(false);
        h.store->personalizationEnabled.set(true);
        h.launch();
        h.passes();
    }

    // The user types `text` into a field of `bundleID`, then goes back to the notes.
    void typeAndLeave(const std::string& bundleID, const std::string& text) {
        const auto pid = h.desktop.launch(bundleID, bundleID);
        h.desktop.focusField(h.desktop.addField(h.desktop.openWindow(pid, "Fenêtre"), {}));
        // One pass after each step, so the app sees the empty field, then the text in it, then the
        // focus gone. The last one matters most, since typed text is recorded on leaving the
        // field.
        h.passes();
        h.desktop.type(text);
        h.passes();
        h.desktop.focusField(h.field);
        h.passes();
    }

    std::vector<TypingHistoryEntry> history() {
        std::optional<std::vector<TypingHistoryEntry>> entries;
        h.store->history().allEntries(h.main, [&](auto all) { entries = std::move(all); });
        h.main.runUntil([&] { return entries.has_value(); });
        return entries.value_or(std::vector<TypingHistoryEntry>{});
    }

    std::vector<std::string> accepted(const std::vector<TypingHistoryEntry>& entries) {
        std::vector<std::string> texts;
        for (const auto& entry : entries) texts.push_back(entry.accepted);
        return texts;
    }

    // No answer reads as "not empty", so a test that expects an empty model cannot pass on
    // silence.
    bool ngramEmpty() {
        std::optional<bool> empty;
        h.app->predictor().ngramModel().isEmpty(h.main, [&](bool answer) { empty = answer; });
        h.main.runUntil([&] { return empty.has_value(); });
        return empty.value_or(false);
    }

    AppHarness h;
};

TEST_F(LearningTest, RawInputIsRecordedOnLeavingAFieldUnderEveryCondition) {
    launch();
    typeAndLeave("com.example.mail", "Bonjour");       // 7 characters
    // Length is counted after trimming: 12 characters typed, 8 kept, which is enough where the 7
    // of "Bonjour" are not.
    typeAndLeave("com.example.mail", "  Bonjour!  ");  // 8 once trimmed
    typeAndLeave("com.example.chat", "  Bonjour!  ");  // the last recorded text, whatever the application
    // These three texts are long enough and repeat nothing, so neither rule above accounts for
    // their absence: the application does.
    typeAndLeave("com.lcl", "Mon code client est celui-ci");
    typeAndLeave("com.bnpparibas.mobile", "Virement pour le loyer");
    typeAndLeave("org.keepassxc.KeePassXC", "Notes du coffre-fort");
    // 14 repeats of 23 characters make 322, or 321 once trimmed. The last 200 start at offset 121,
    // which is the "p" of "pour", so this cut already stands at a word's start and the plain
    // suffix is expected.
    std::string longText;
    while (longText.size() < 300) longText += "Merci pour votre aide. ";
    typeAndLeave("com.example.docs", longText);

    const auto entries = history();
    ASSERT_EQ(accepted(entries),
              (std::vector<std::string>{"Bonjour!", std::string(text::graphemeSuffix(text::trimmed(longText), 200))}));
    EXPECT_EQ(entries[0].source, EntrySource::prose);
    EXPECT_EQ(entries[0].contextBefore, "");
    EXPECT_EQ(entries[0].bundleID, "com.example.mail");
    EXPECT_EQ(entries[0].midWordContinuation, std::nullopt);
    EXPECT_EQ(h.log.count("raw_input_recorded"), 2u);
}

// The last characters of a long text, and the context before an accept, begin at a word: cut inside
// one, their first piece ("rme que la") would come back as a ghost of no word.
TEST_F(LearningTest, ARecordAndItsContextBeginAtAWordsStart) {
    launch();
    // 13 repeats of 24 characters make 311 once trimmed, so the last 200 start at offset 111, on
    // the final "e" of "confirme". The record must drop that "e" and begin at "que la".
    std::string longText;
    while (longText.size() < 300) longText += "Je vous confirme que la ";
    typeAndLeave("com.example.docs", longText);
    std::string longPrefix;
    while (longPrefix.size() < 120) longPrefix += "nous avons bien reçu votre ";
    // The prefix is 5 repeats of 27 characters, 135 in all; its last 80 start at "ous avons", so
    // the context begins at "avons". "colis" has 5 characters: the minimum length for typed text
    // does not hold for accepts.
    h.app->learning().recordAcceptanceToHistoryIfAllowed("colis", longPrefix, "com.example.mail");

    const auto entries = history();
    ASSERT_EQ(entries.size(), 2u);
    const std::string cut(text::graphemeSuffix(text::trimmed(longText), 200));
    // Guards the premise: with a cut at a word's start, the expectation below would wrongly drop a
    // whole word.
    ASSERT_FALSE(cut.starts_with("Je ") || cut.starts_with("vous ") || cut.starts_with("confirme ") ||
                 cut.starts_with("que ") || cut.starts_with("la "))
        << "the text's cut falls inside a word: " << cut;
    EXPECT_EQ(entries[0].accepted, cut.substr(cut.find(' ') + 1));
    const std::string context(text::graphemeSuffix(longPrefix, 80));
    EXPECT_EQ(entries[1].contextBefore, context.substr(context.find(" ") + 1));
}

TEST_F(LearningTest, WhatTheUserTypedIsKeptWithoutControlsAndAPasswordAloneNotAtAll) {
    launch();
    using namespace std::string_literals;
    // The s suffix keeps the text past the NUL; a plain literal would end at "Rendez-vous". The
    // escape sequence must go whole, "[2J" included, not just its first byte.
    typeAndLeave("com.example.mail", "Rendez-vous\0 \u202Ejeudi\u202C \x1b[2Jmatin"s);
    typeAndLeave("com.example.mail", "Soleil2024!");  // a password typed in a field that shows it
    typeAndLeave("com.example.mail", "Mon mot de passe est faux");
    // The leading space of an accept survives, unlike that of typed text, which is trimmed.
    h.app->learning().recordAcceptanceToHistoryIfAllowed(" \u2067\u0007demain", "Je viens\u2066", "com.example.mail");

    const auto entries = history();
    ASSERT_EQ(accepted(entries),
              (std::vector<std::string>{"Rendez-vous jeudi matin", "Mon mot de passe est faux", " demain"}));
    EXPECT_EQ(entries[2].contextBefore, "Je viens");
}

TEST_F(LearningTest, NothingIsRecordedWithPersonalisationOffAndRawInputOnlyWhenAllowed) {
    launch();
    h.store->personalizationEnabled.set(false);
    typeAndLeave("com.example.mail", "Bonjour à tous");
    h.app->learning().recordAcceptanceToHistoryIfAllowed(" à tous", "Bonjour", "com.example.mail");
    EXPECT_TRUE(history().empty());

    h.store->personalizationEnabled.set(true);
    // This switch stops typed text alone; the accept below is still recorded.
    h.store->storeWithoutAccepted.set(false);
    typeAndLeave("com.example.mail", "Merci beaucoup");
    EXPECT_TRUE(history().empty());
    h.app->learning().recordAcceptanceToHistoryIfAllowed("beaucoup pour tout", "Merci ", "com.example.mail");
    EXPECT_EQ(accepted(history()), std::vector<std::string>{"beaucoup pour tout"});
}

TEST_F(LearningTest, WholeAcceptsAreRecordedButNotDictionaryCompletions) {
    launch();
    // The source is read from the predictor when the accept is recorded, so it is set before each
    // call.
    h.app->predictor().suggestionSource.set(SuggestionSource::wordComplete);
    h.app->learning().recordAcceptanceToHistoryIfAllowed("ordinateur", "Mon ", "com.example.mail");
    EXPECT_TRUE(history().empty());

    h.app->predictor().suggestionSource.set(SuggestionSource::llm);
    // The context keeps just the current sentence, so "Merci. " is dropped. "env" followed by
    // "oie" makes it a mid-word continuation.
    h.app->learning().recordAcceptanceToHistoryIfAllowed("oie le dossier demain", "Merci. Je vous env",
                                                         "com.example.mail");
    // Accepts obey the application rule too, so this one leaves the count at one.
    h.app->learning().recordAcceptanceToHistoryIfAllowed("le dossier", "Merci. Je vous envoie", "com.lcl.banque");
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].contextBefore, "Je vous env");
    EXPECT_EQ(entries[0].midWordContinuation, true);
    EXPECT_EQ(entries[0].source, EntrySource::accept);
    ASSERT_EQ(h.app->predictor().historySnapshot().size(), 1u);
}

// Both sides of the join must be word characters, and the apostrophe of "aujourd'" counts as one.
// A space or an empty string on either side makes it false.
TEST(LearningMidWord, ContinuesOnlyFromAWordCharacterIntoOne) {
    EXPECT_TRUE(deriveMidWordContinuation("Je vous env", "oie"));
    EXPECT_TRUE(deriveMidWordContinuation("aujourd'", "hui"));
    EXPECT_FALSE(deriveMidWordContinuation("Je vous ", "envoie"));
    EXPECT_FALSE(deriveMidWordContinuation("", "envoie"));
    EXPECT_FALSE(deriveMidWordContinuation("Merci", " beaucoup"));
    EXPECT_FALSE(deriveMidWordContinuation("Merci", ""));
}

TEST_F(LearningTest, WhatTheStoreRefusesNeverReachesThePersonalData) {
    launch();
    typeAndLeave("com.example.mail", "Xk4lQ9wQ8qD8pT5xW6qVk");  // reads like a password
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(h.app->predictor().historySnapshot().empty());
    EXPECT_TRUE(h.engine->corpus.empty());

    // An ordinary sentence gets through by the same road, which shows that the emptiness above
    // came from the refusal.
    typeAndLeave("com.example.mail", "Je passe demain matin");
    ASSERT_EQ(h.app->predictor().historySnapshot().size(), 1u);
    EXPECT_EQ(h.engine->corpus, std::vector<std::string>{"Je passe demain matin"});
}

TEST_F(LearningTest, RebuildReadsTheWholeHistoryAndAnIngestKeepsTheNewest200) {
    launch();
    h.loadSuggestionModel();
    auto& predictor = h.app->predictor();
    std::vector<TypingHistoryEntry> entries;
    // Entries go in oldest first, the odd ones with a context.
    for (int i = 0; i < 300; ++i) entries.push_back(entry("texte numéro " + std::to_string(i), i % 2 ? "Bonjour" : ""));
    bool rebuilt = false;
    predictor.rebuildPersonalization(entries, [&] { rebuilt = true; });
    h.main.runUntil([&] { return rebuilt; });
    ASSERT_EQ(predictor.historySnapshot().size(), 300u);
    // The snapshot is turned newest first, while the rebuilt corpus keeps the order given and
    // joins context and text with a space.
    EXPECT_EQ(predictor.historySnapshot().front().accepted, "texte numéro 299");
    ASSERT_EQ(h.engine->corpus.size(), 300u);
    EXPECT_EQ(h.engine->corpus[0], "texte numéro 0");
    EXPECT_EQ(h.engine->corpus[1], "Bonjour texte numéro 1");
    EXPECT_FALSE(ngramEmpty());

    bool ingested = false;
    predictor.ingestAccepted(entry("le tout dernier"), h.store->history().generation(), [&] { ingested = true; });
    h.main.runUntil([&] { return ingested; });
    ASSERT_EQ(predictor.historySnapshot().size(), 200u);
    EXPECT_EQ(predictor.historySnapshot().front().accepted, "le tout dernier");
    // The new entry takes one of the 200 places, leaving 199 for numbers 299 down to 101.
    EXPECT_EQ(predictor.historySnapshot().back().accepted, "texte numéro 101");
    EXPECT_EQ(h.engine->corpus.front(), "le tout dernier");
}

TEST_F(LearningTest, ClearingWhileAnEntryIsOnItsWayKeepsItOutOfThePersonalData) {
    launch();
    h.loadSuggestionModel();
    h.app->predictor().suggestionSource.set(SuggestionSource::llm);
    h.app->learning().recordAcceptanceToHistoryIfAllowed("à demain pour la réunion", "Bonjour Paul, ",
                                                         "com.example.mail");
    // What the history menu's clear does, asked before the store answered the recording.
    bool cleared = false;
    // The rebuild from nothing is nested in the clear's callback, so it runs once the store has
    // been emptied.
    h.store->history().clear(h.main, [&] { h.app->predictor().rebuildPersonalization({}, [&] { cleared = true; }); });
    h.main.runUntil([&] { return cleared; });
    // Lets whatever the earlier recording still has pending arrive; checked sooner, a late entry
    // could slip in unseen.
    h.main.runUntilIdle();

    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(h.app->predictor().historySnapshot().empty());
    EXPECT_TRUE(h.app->predictor().learnedLexicon().isEmpty());
    EXPECT_TRUE(h.engine->corpus.empty());
    EXPECT_TRUE(ngramEmpty());

    // After the clear, recording works again.
    h.app->learning().recordAcceptanceToHistoryIfAllowed("à demain pour la réunion", "Bonjour Paul, ",
                                                         "com.example.mail");
    h.main.runUntilIdle();
    EXPECT_EQ(h.app->predictor().historySnapshot().size(), 1u);
}

}  // namespace
}  // namespace murmurelle::testing
