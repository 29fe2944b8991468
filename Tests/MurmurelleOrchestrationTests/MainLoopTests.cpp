#include "AppHarness.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

// The application launched over the harness's notes field, with passes only from the 50 ms timer
// (no host push, no instant paint), so that a test counts them exactly.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.environment.set("MURMURELLE_AX_PUSH_OFF", "");
        h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
        h.build();
        h.store->typoEnabled.set(false);  // the typing aids have tests of their own
        h.launch();
        h.passes();  // the field's text at focus: the empty text
    }

    struct Host {
        ProcessId pid;
        WindowId window;
        FieldId field;
    };
    Host openField(const std::string& bundleID, const std::string& title, SimulatedFieldSpec spec = {}) {
        const auto pid = h.desktop.launch(bundleID, bundleID);
        const auto window = h.desktop.openWindow(pid, title);
        const auto field = h.desktop.addField(window, std::move(spec));
        h.desktop.focusField(field);
        return {pid, window, field};
    }

    MurmurelleAppDelegate& app() { return *h.app; }
    SurfaceRecord& windows() { return h.surfaces.record; }

    AppHarness h;
};

TEST_F(MainLoopTest, BlocklistedApplicationKeepsTheBadgeForSixPassesThenHidesIt) {
    h.desktop.type("Bonjour");
    h.passes();
    ASSERT_TRUE(windows().presenceVisible);
    const Rect where = *windows().presenceAt;

    openField("com.apple.keychainaccess", "Mots de passe");
    for (int pass = 1; pass <= 6; ++pass) {
        h.passes();
        EXPECT_TRUE(windows().presenceVisible) << pass;
        EXPECT_EQ(windows().presenceAt, where) << pass;
        EXPECT_FALSE(h.keys.active);
        EXPECT_FALSE(windows().ghostVisible);
    }
    h.passes();
    EXPECT_FALSE(windows().presenceVisible);
}

TEST_F(MainLoopTest, BlocklistHoldsTheSameKindsOfApplicationsOnThisDesktop) {
    // The password managers and terminals of this desktop, by desktop-entry id and by window class, are
    // never followed: no badge, no prediction, nothing learnt of what is typed there.
    h.store->personalizationEnabled.set(true);
    const char* const ids[] = {// Password managers.
                               "org.keepassxc.KeePassXC", "keepassxc", "KeePassXC", "keepass2", "KeePass2", "bitwarden",
                               "Bitwarden", "com.bitwarden.desktop", "1password", "1Password", "enpass", "Enpass",
                               // Terminals, the list the emoji shortcodes stand down for too.
                               "org.gnome.Terminal", "gnome-terminal", "Gnome-terminal", "org.gnome.Ptyxis",
                               "org.kde.konsole", "konsole", "xfce4-terminal", "Xfce4-terminal", "alacritty",
                               "com.gexperts.Tilix", "Terminator", "XTerm", "UXTerm", "URxvt", "xterm", "kitty",
                               "tilix", "terminator", "foot"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        openField(id, id);
        h.desktop.type("ssh admin@serveur-principal");
        h.passes(3);
        EXPECT_FALSE(windows().presenceVisible);
        EXPECT_FALSE(windows().ghostVisible);
        EXPECT_FALSE(h.keys.active);
        EXPECT_FALSE(app().lastPredictedPrefix());
    }
    openField("com.example.notes2", "Notes");
    h.passes(2);
    bool read = false;
    h.store->history().allEntries(h.main, [&](TypingHistoryStore::Entries entries) {
        EXPECT_TRUE(entries.empty()) << entries.front().accepted;
        read = true;
    });
    h.main.runUntil([&] { return read; });
}

TEST_F(MainLoopTest, TheContextHearsOfEachApplicationInFrontEvenWhenThePassStandsDownForIt) {
    openField("org.keepassxc.KeePassXC", "Coffre");
    h.passes(3);
    openField("com.example.mail", "Courrier");
    h.passes(2);
    EXPECT_EQ(h.screenContext.frontmostNoted,
              (std::vector<std::string>{"com.example.notes", "org.keepassxc.KeePassXC", "com.example.mail"}));
}

TEST_F(MainLoopTest, PasswordAndSearchFieldsAndOwnWindowsStandDown) {
    SimulatedFieldSpec password;
    password.subrole = "AXSecureTextField";
    password.secure = true;
    openField("com.example.mail", "Connexion", password);
    h.desktop.type("motdepasse");
    h.passes(2);
    EXPECT_FALSE(app().lastPredictedPrefix());
    EXPECT_FALSE(app().statusItem().textFieldFocused());

    h.desktop.focusField(h.field);
    h.desktop.type("Bonjour");
    h.passes();
    EXPECT_TRUE(app().statusItem().textFieldFocused());
    windows().ownWindowActive = true;
    h.passes();
    EXPECT_FALSE(windows().presenceVisible);  // a full stand-down hides the badge at once
    EXPECT_FALSE(app().statusItem().textFieldFocused());
}

TEST_F(MainLoopTest, SwitchedOffTheProgramTouchesNothing) {
    h.desktop.type("Bonjour");
    h.passes();
    ASSERT_TRUE(windows().presenceVisible);
    h.store->enabled.set(false);
    h.desktop.type(" à");
    h.passes(3);
    // Switching off hides the badge once; the passes after it show nothing again.
    EXPECT_FALSE(windows().presenceVisible);
    EXPECT_EQ(windows().presenceShows, 1);
    EXPECT_EQ(app().lastPredictedPrefix(), "Bonjour");  // the job scheduled before still ran; no other
}

TEST_F(MainLoopTest, TypingCadenceCountsSteadyGrowthOnly) {
    const auto typed = [&] { return h.ledger->cadenceTypedChars(); };
    h.desktop.type("a");
    h.passes();
    EXPECT_EQ(typed(), 1);  // one character in 50 ms

    h.desktop.type("bcdefgh");  // seven at once: a paste, not typing
    h.passes();
    EXPECT_EQ(typed(), 1);

    h.passes(41);  // a pause of more than 2 s
    h.desktop.type("i");
    h.passes();
    EXPECT_EQ(typed(), 1);

    h.passes(41);
    h.desktop.pressKey(keycode::backspace);  // a deletion restarts the window
    h.passes();
    h.desktop.type("j");
    h.passes();
    EXPECT_EQ(typed(), 2);
    EXPECT_DOUBLE_EQ(h.ledger->cadenceTypedMillis(), 100);
}

// A document far longer than what the pass reads around the caret: the ghost comes from the text
// before the caret and follows the keys as in a line, and the typing speed still counts each key.
TEST_F(MainLoopTest, ALongDocumentIsFollowedFromTheTextAroundTheCaret) {
    std::string document;
    while (document.size() < 300 * 1024) document += "Bonjour Paul, je reviens vers vous demain matin. ";
    document += "Je vous propose";
    h.desktop.setFieldValue(h.field, document);
    h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(document)));
    h.passes(2);  // the prediction the new text asks for has answered

    const AXSnapshot field = h.fieldSnapshot();
    ASSERT_TRUE(field.isReadAroundCaret());
    EXPECT_EQ(field.textLength, static_cast<std::int64_t>(text::utf16Length(document)));
    EXPECT_EQ(*field.textOffset + *field.caretIndex, *field.textLength);
    EXPECT_GE(field.textBeforeCaret()->size(), std::size_t(AXClient::unitsReadBeforeCaret));
    EXPECT_LT(field.textBeforeCaret()->size(), std::size_t(AXClient::unitsReadBeforeCaret + AXClient::stretchStep));
    EXPECT_TRUE(document.ends_with(*field.textBeforeCaret()));

    h.app->predictor().suggestion.set(" de nous voir jeudi");
    h.app->predictor().predictedForPrefix.set(*field.textBeforeCaret());
    h.passes();
    EXPECT_EQ(windows().ghostText, " de nous voir jeudi");
    for (const std::string key : {" ", "d", "e"}) {
        h.desktop.type(key);
        h.passes();
    }
    EXPECT_EQ(windows().ghostText, " nous voir jeudi");
    EXPECT_EQ(h.ledger->cadenceTypedChars(), 3) << "one key a pass, though the stretch read slides along";
}

TEST_F(MainLoopTest, TitleChangeRefreshesTheContextOnlyTwoSecondsAfterTheLastRefresh) {
    const auto mail = openField("com.example.mail", "Brouillon");
    h.passes();  // a new application: refreshed at once
    ASSERT_EQ(h.screenContext.contextRequests.size(), 2u);
    h.screenContext.answerContexts("App Notes.\n\n");
    EXPECT_EQ(app().cachedEnrichmentPrefix(), "App Notes.\n\n");

    const auto window = mail.window;
    h.passes(28);
    h.desktop.setWindowTitle(window, "Réponse");
    h.passes(2);  // 1.5 s after the refresh
    EXPECT_EQ(h.screenContext.contextRequests.size(), 2u);
    EXPECT_EQ(h.screenContext.invalidations, 0);
    EXPECT_EQ(app().cachedEnrichmentPrefix(), "App Notes.\n\n");

    h.passes(10);  // 2 s
    EXPECT_EQ(h.screenContext.contextRequests.size(), 3u);
    EXPECT_EQ(h.screenContext.invalidations, 1);
    EXPECT_EQ(app().cachedEnrichmentPrefix(), "");  // emptied until the refresh answers
    h.screenContext.answerContexts("App Notes, window \"Réponse\".\n\n", "Bonjour Paul");
    EXPECT_EQ(app().cachedEnrichmentPrefix(), "App Notes, window \"Réponse\".\n\n");

    // Capture is asked for the field's rule during the refresh and set back to the setting after it.
    EXPECT_EQ(h.screenContext.captureSwitches.back(), h.store->captureEnabled.get());
}

TEST_F(MainLoopTest, EnrichmentOffDropsTheContext) {
    h.screenContext.answerContexts("App Notes.\n\n");
    h.store->enrichmentEnabled.set(false);
    h.passes();
    EXPECT_EQ(app().cachedEnrichmentPrefix(), "");
    h.store->enrichmentEnabled.set(true);
    h.passes();
    EXPECT_EQ(h.screenContext.contextRequests.size(), 2u);  // the application counts as new again
}

TEST_F(MainLoopTest, DismissalHoldsUntilTheTextChanges) {
    h.desktop.type("Bonjour");
    h.passes();
    app().ghost().dismissText("Bonjour");
    h.passes();
    // The badge goes, and is not put up again by each pass to be taken down at once: on X11 that is
    // a map and an unmap of its window 20 times a second.
    const int shows = windows().presenceShows;
    h.passes(3);
    EXPECT_EQ(app().ghost().dismissedText(), "Bonjour");
    EXPECT_FALSE(windows().presenceVisible);
    EXPECT_EQ(windows().presenceShows, shows);
    EXPECT_FALSE(h.keys.active);

    // One character typed and deleted again: the dismissal is forgotten on the way.
    h.desktop.type("s");
    h.passes();
    EXPECT_FALSE(app().ghost().dismissedText());
    h.desktop.pressKey(keycode::backspace);
    h.passes();
    EXPECT_TRUE(windows().presenceVisible);
    EXPECT_FALSE(app().ghost().dismissedText());
}

TEST_F(MainLoopTest, UntouchedFieldOffersNothingUntilItsTextChanges) {
    SimulatedFieldSpec reply;
    reply.value = "Bonjour Paul,";
    const auto mail = openField("com.example.mail", "Réponse", reply);
    h.passes(3);
    EXPECT_FALSE(app().lastPredictedPrefix());
    EXPECT_FALSE(windows().presenceVisible);
    h.desktop.type(" merci");
    h.passes(2);  // the prediction waits 15 ms after the pass that saw the change
    EXPECT_EQ(app().lastPredictedPrefix(), "Bonjour Paul, merci");

    // To the notes and back: the text seen on return is the untouched one.
    h.desktop.focusField(h.field);
    h.passes();
    h.desktop.focusField(mail.field);
    h.passes(2);
    EXPECT_FALSE(app().lastPredictedPrefix());
    EXPECT_FALSE(windows().presenceVisible);
}

TEST_F(MainLoopTest, HostCaretInsideOrPastTheTextClampsToWholeCharacters) {
    h.desktop.type("Merci \U0001F600");
    const auto pid = h.desktop.workspace().frontmostApplication()->pid;
    // Between the two halves of the emoji: the caret stands before it, so text follows it.
    h.desktop.scriptAttribute(pid, "AXSelectedTextRange", AXRange{7, 0});
    h.passes();
    EXPECT_EQ(app().lastPredictedPrefix(), std::nullopt);
    // Past the end: the whole text.
    h.desktop.scriptAttribute(pid, "AXSelectedTextRange", AXRange{99, 0});
    h.passes(2);
    EXPECT_EQ(app().lastPredictedPrefix(), "Merci \U0001F600");
}

// The host announces a change while the pass's read of its field is on its way, after the read has
// taken the text: the field is read again as soon as that read answers, not at the next pass.
TEST(MainLoopHostChanges, AChangeAnnouncedAfterAReadTookTheTextIsReadAgainWhenItAnswers) {
    AppHarness h;
    h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
    h.build();
    h.store->typoEnabled.set(false);
    h.launch();
    h.desktop.type("Bonjour");
    h.passes();
    ASSERT_EQ(h.app->fieldRead().last().text, "Bonjour");

    const auto pid = h.desktop.workspace().frontmostApplication()->pid;
    h.desktop.setHostDelay(pid, std::chrono::milliseconds(20));
    h.desktop.resetAccessCounts();
    h.main.advance(MurmurelleAppDelegate::passInterval);  // the timer's pass: its read goes out
    // The caret is read after the text: once it is asked for, the read holds "Bonjour".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.desktop.accessCount("AXSelectedTextRange") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(h.desktop.accessCount("AXSelectedTextRange"), 0);
    h.desktop.type(" \u00e0");
    ASSERT_TRUE(h.settleReads());
    EXPECT_EQ(h.app->fieldRead().last().text, "Bonjour \u00e0");
}

TEST(MainLoopCaretContext, SuppressesOnlyForTextAfterTheCaretOnItsLine) {
    struct Case {
        const char* text;
        std::int64_t caret;
        bool suppressed;
    };
    const Case cases[] = {
        {"abcdef", 3, true},        {"abc   ", 3, false},  {"abc  \nmore", 3, false},
        {"abc\u2028def", 3, false}, {"abc", 3, false},     {"abc", -1, false},
        {"abc", 9, false},          {"abc \t x", 3, true}, {"abc\r\ndef", 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrefixAtCaret::shouldSuppressForCaretContext(c.text, c.caret), c.suppressed)
            << c.text << " @" << c.caret;
}

TEST_F(MainLoopTest, CaretRectangleIsReusedForASecondThenEstimated) {
    h.desktop.type("Bonjour");
    h.passes();
    ASSERT_EQ(h.screenContext.caretResolutions, 0);
    const auto pid = h.desktop.workspace().frontmostApplication()->pid;
    h.desktop.failAttribute(pid, "AXBoundsForRange", AXError::failure);
    h.screenContext.estimatedCaret = Rect{10, 10, 1, 16};
    h.passes(23);  // 1.15 s after the last reported rectangle
    EXPECT_EQ(h.screenContext.caretResolutions, 0);
    h.passes(2);
    EXPECT_GE(h.screenContext.caretResolutions, 1);

    // A refined position asks for the pass again, on the field as it was read.
    ASSERT_FALSE(h.screenContext.refinements.empty());
    const int before = app().repaintsRun();
    h.screenContext.refinements.back()();
    h.main.runUntilIdle();
    EXPECT_EQ(app().repaintsRun(), before + 1);
}

}  // namespace
}  // namespace murmurelle::testing
