#pragma once

#include "AppHarness.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murmurelle {

// The per-field state that the main-loop pass sets and the key commands read.
struct KeyCommandTestAccess {
    static void offerTypo(MurmurelleAppDelegate& app, TypoSuggestion typo, std::string trailing) {
        app.ghost_.currentTypo_ = std::move(typo);
        app.ghost_.currentTypoTrailing_ = std::move(trailing);
    }
    static const std::optional<TypoSuggestion>& typo(const MurmurelleAppDelegate& app) { return app.ghost_.currentTypo_; }
    static const std::optional<std::string>& dismissed(const MurmurelleAppDelegate& app) {
        return app.ghost_.dismissedForText_;
    }
    static const std::string& remainder(const MurmurelleAppDelegate& app) { return app.ghost_.partial_.remainder; }
    static const std::optional<std::string>& lastPredicted(const MurmurelleAppDelegate& app) {
        return app.ghost_.lastPredictedPrefix_.text();
    }
    static void anchor(MurmurelleAppDelegate& app, std::string base, std::string full, std::string bundle) {
        // The anchor keeps the character counts of its two texts beside them, as the pass sets them.
        app.ghost_.ghostAnchorBaseCount_ = text::graphemeCount(base);
        app.ghost_.ghostAnchorFullCount_ = text::graphemeCount(full);
        app.ghost_.ghostAnchorBase_ = std::move(base);
        app.ghost_.ghostAnchorFull_.set(std::move(full));
        app.ghost_.ghostAnchorBundle_ = std::move(bundle);
    }
    static const std::string& anchorFull(const MurmurelleAppDelegate& app) { return app.ghost_.ghostAnchorFull_.text(); }
};

namespace testing {

// The application on the simulated desktop with its writes into the host held on a queue of the
// test's, so that a test decides when they land; personalisation on.
class KeyCommandFixture : public ::testing::Test {
protected:
    using Access = KeyCommandTestAccess;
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
    void showGhost(const std::string& text, const std::string& ghost,
                   SuggestionSource source = SuggestionSource::llm) {
        h.desktop.setFieldValue(h.field, text);
        h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(text)));
        predictor().suggestion.set(ghost);
        predictor().predictedForPrefix.set(text);
        predictor().suggestionSource.set(source);
        h.surfaces.record.ghostVisible = true;
        h.keys.active = true;
    }

    // The key as the interceptor's thread hands it over; the command runs on the main thread once the
    // field it was pressed in has been read; its writes land on the AX client's write queue, and their
    // answers run on the main thread once `land()` waits for them.
    void press(Key key) {
        h.keys.handler(KeyInterceptor::Press{key, {}});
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
    ProcessId hostPid() { return *h.axClient->snapshot().pid; }

    AppHarness h;
};

}  // namespace testing
}  // namespace murmurelle
