#pragma once

#include "AppHarness.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murmurelle {

namespace testing {

// The application on the simulated desktop with its writes into the host held on a queue of the
// test's, so that a test decides when they land; personalisation on.
class KeyCommandFixture : public ::testing::Test {
protected:
    using Key = KeyInterceptor::Key;

    // `beforeLaunch` adjusts the harness before the object is made.
    explicit KeyCommandFixture(const std::function<void(AppHarness&)>& beforeLaunch = {}) {
        if (beforeLaunch) beforeLaunch(h);
        h.launch();
        h.store->personalizationEnabled.set(true);
        // One pass over the empty field first: the focus is known before a test writes its text, so
        // that text counts as typed, and the first pass a key command meets is no change of focus.
        h.passes();
    }

    MurmurelleAppDelegate& app() { return *h.app; }
    PredictorViewModel& predictor() { return h.app->predictor(); }

    // What a pass leaves when it shows `ghost` at the end of the field holding `text`.
    void showGhost(const std::string& text, const std::string& ghost, SuggestionSource source = SuggestionSource::llm) {
        h.desktop.setFieldValue(h.field, text);
        h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(text)));
        predictor().suggestion.set(ghost);
        predictor().predictedForPrefix.set(text);
        predictor().suggestionSource.set(source);
        h.surfaces.record.ghostVisible = true;
        h.keys.active = true;
    }

    // The field holding `text`, which ends with the misspelt `word` and a blank, and the correction a
    // pass offers for it.
    void showTypo(const std::string& text, const std::string& word, const std::string& correction) {
        h.store->typoEnabled.set(true);
        h.spellChecker.addWords("fr", {"Je", "suis"});
        for (const char* language : {"fr", "en"}) h.spellChecker.setGuesses(language, word, {correction});
        // Typed into an empty field: a text shorter than the last one would read as Backspaces.
        predictor().suggestion.set("");
        h.desktop.setFieldValue(h.field, "");
        h.passes();
        h.desktop.setFieldValue(h.field, text);
        h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(text)));
        h.passes();
        ASSERT_TRUE(app().currentTypo());
        ASSERT_EQ(app().currentTypo()->original, word);
    }
    // What the ghost's part keeps of the field.
    const std::string& remainder() { return app().ghost().partial().remainder; }
    bool dismissedFor(const std::string& text) { return app().ghost().dismissedFor(text); }

    // The key as the interceptor's thread hands it over; the command runs on the main thread once the
    // field it was pressed in has been read; its writes land on the AX client's queue, and their
    // answers run on the main thread once `land()` waits for them.
    void press(Key key) {
        h.keys.handler(KeyInterceptor::Press{key, {}, {}});
        h.settleReads();
    }
    // The key's read answers, then the AX client's queue is held, as a slow host holds it: the key's
    // write waits behind the hold until `h.releaseWrites()`.
    void pressWithWriteHeld(Key key) {
        ASSERT_TRUE(h.holdWrites());
        h.keys.handler(KeyInterceptor::Press{key, {}, {}});
        h.main.runUntilIdle();             // the key asks its read, behind the hold
        ASSERT_TRUE(h.holdWritesAgain());  // the read runs; what the key asks in its answer waits
        h.settleReads();
    }
    void land() { ASSERT_TRUE(h.settle()); }
    void pressAndLand(Key key) {
        press(key);
        land();
    }

    std::string fieldText() const { return text::fromUtf16(h.desktop.fieldValue(h.field)); }
    TypingHistoryStore::Entries history() {
        TypingHistoryStore::Entries entries;
        bool done = false;
        h.store->history().allEntries(h.main, [&](TypingHistoryStore::Entries e) {
            entries = std::move(e);
            done = true;
        });
        h.main.runUntil([&] { return done; });
        return entries;
    }
    // A host whose field takes no write: the accessibility write is refused and no key can be made.
    void refuseWrites() {
        h.desktop.setSelectedTextWrites(hostPid(), SelectedTextWrites::refuse);
        h.desktop.failKeyEventCreation(1);
    }
    ProcessId hostPid() { return *h.fieldSnapshot().pid; }

    AppHarness h;
};

}  // namespace testing
}  // namespace murmurelle
