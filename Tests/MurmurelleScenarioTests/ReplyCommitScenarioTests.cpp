// The whole program, as the composition root builds it, rewriting a reply the user typed: translated
// on the commit key, then, once the conversation is moved to French proofreading with the cycle key,
// proofread. Both models are the tests' tiny one, through llama.cpp.
#include "AXClientWaits.h"
#include "ProgramRun.h"

#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleOverlay/ScreenCoordinates.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace murmurelle::testing {
namespace {

const std::optional<Binding> commitKey = CommitKey(CommitKey::cmdReturn).binding();
const std::optional<Binding> cycleKey = TargetCycleKey(TargetCycleKey::cmdShiftRight).binding();

// The card's header is drawn in capitals.
std::string header(const std::string& text) {
    return text::uppercased(text);
}

// The reply ends on a misspelt word: the program offers its correction, and with it the keys. The
// spelling guess may come after a ghost of the model's: the correction then takes its place.
void typeUntilCorrected(ProgramRun& run, const std::string& text) {
    run.desktop().type(text);
    ASSERT_TRUE(runLoopUntil(
        [&] { return run.overlayShown() && run.root().surfaces().ghostWindow()->isShowingCorrection(); }, 30s))
        << run.fieldText();
}

// What the user is left with once a rewrite ended. The tiny model's words mean nothing, and it rarely
// stops before its budget: a rewrite cut short is kept on the card and the field is left as typed. One
// that ended on its own replaces the reply with exactly what the card shows.
void expectRewriteOutcome(ProgramRun& run, const LogCapture& log, const std::string& reply,
                          const std::string& doneEvent, std::size_t limitsBefore) {
    const std::string result = run.cardBody();
    EXPECT_FALSE(result.empty());
    EXPECT_NE(result, "…") << "nothing of the model's text reached the card";
    if (log.count("translate_token_limit") > limitsBefore) {
        EXPECT_EQ(run.cardBadge(), "⚠︎ réécriture incomplète : champ laissé tel quel");
        EXPECT_EQ(run.fieldText(), reply);
        EXPECT_FALSE(log.contains(doneEvent));
    } else {
        ASSERT_TRUE(runLoopUntil([&] { return run.fieldText() == result; }, 5s)) << run.fieldText();
        EXPECT_EQ(run.fieldText().find(reply), std::string::npos);
        EXPECT_EQ(log.count(doneEvent), 1u);
    }
}

TEST(ReplyCommitScenario, TranslatesThenProofreadsTheReplyInTheField) {
    ScenarioHome home("reply-commit");
    useTinyModels();
    writeSettings(home.folders());
    LogCapture log;
    ProgramRun run;
    ASSERT_TRUE(run.launched());

    const std::string reply = "Merci pour ton message, à demian ";
    typeUntilCorrected(run, reply);
    ASSERT_EQ(run.fieldText(), reply);

    // The commit key: automatic target and nothing on screen to tell the correspondent's language,
    // so English. The key never reaches the host, and the card says what runs while the model writes.
    ASSERT_TRUE(run.press(commitKey, u"\r"));
    EXPECT_EQ(run.fieldText(), reply);
    ASSERT_TRUE(runLoopUntil([&] { return run.card().isVisible(); }));
    EXPECT_EQ(run.cardHeader(), header("FR → EN · traduction…"));
    savePicture(run.card().panel(), "reply-commit-translating");
    ASSERT_TRUE(runLoopUntil([&] { return !run.app().replyCommit().commitInFlight(); }, 90s));
    savePicture(run.card().panel(), "reply-commit-translated");
    EXPECT_EQ(run.cardHeader(), header("FR → EN · traduction…"));
    expectRewriteOutcome(run, log, reply, "translate_commit_done", 0);
    EXPECT_EQ(log.count("translate_commit_start"), 1u);
    EXPECT_FALSE(log.contains("translate_model_load_failed"));
    EXPECT_FALSE(log.contains("reformulate_commit_done"));

    // The card stays a few seconds, off the line being written, and nothing of ours is drawn over it
    // meanwhile: neither the ghost nor a correction.
    ASSERT_TRUE(run.card().isVisible());
    const Rect caret = *murmurelle::testing::waitingFor(run.root().axClient()).snapshot().caretRect;
    const Rect cardOnScreen = ScreenCoordinates::flipped(run.card().panel().frame(),
                                                         ScreenCoordinates::primaryScreenHeight(qtOverlayDesktop()));
    EXPECT_TRUE(cardOnScreen.maxY() < caret.minY() || cardOnScreen.minY() > caret.maxY()) << "over the line written";
    EXPECT_FALSE(runLoopUntil([&] { return run.overlayShown(); }, 1s)) << "the ghost over the card";
    ASSERT_TRUE(runLoopUntil([&] { return !run.card().isVisible(); }, 30s));

    // A reply left as typed still has its misspelt word: once the card went, the correction comes
    // back, and Tab, armed only while the user can see it, takes it. On a machine so busy that the
    // rewrite and the card took a minute, the suggestion model went idle meanwhile, and nothing comes
    // back over that text until the user types again.
    if (run.fieldText() == reply && !log.contains("ghost_idle_unload")) {
        ASSERT_TRUE(runLoopUntil([&] { return run.overlayShown(); })) << "the keys are armed over nothing";
        EXPECT_TRUE(run.root().surfaces().ghostWindow()->isShowingCorrection());
        ASSERT_TRUE(run.press(Binding{keycode::tab, 0}, u"\t"));
        ASSERT_TRUE(runLoopUntil([&] { return run.fieldText() == "Merci pour ton message, à demain "; }))
            << run.fieldText();
        EXPECT_EQ(log.count("typo_accepted"), 1u);
    }

    // The user goes on, and moves the conversation to French proofreading: auto → EN → ES → DE → IT →
    // proofreading, each shown on the card.
    const std::string before = run.fieldText();
    const std::string more = before.ends_with(' ') ? "amtin " : " amtin ";
    typeUntilCorrected(run, more);
    const std::string proofread = before + more;
    ASSERT_EQ(run.fieldText(), proofread);
    for (const char* shown : {"Cible : FR → EN", "Cible : FR → ES", "Cible : FR → DE", "Cible : FR → IT",
                              "Relecture : FR (réécriture selon le ton de l'app)"}) {
        ASSERT_TRUE(run.press(cycleKey)) << shown;
        ASSERT_TRUE(runLoopUntil([&] { return run.cardHeader() == header(shown); }))
            << shown << " / " << run.cardHeader();
        EXPECT_EQ(run.cardBody(), "Super+Maj+→ changer · Super+Entrée traduire");
        EXPECT_TRUE(run.overlayShown()) << "cycling leaves the correction and the keys";
    }
    savePicture(run.card().panel(), "reply-commit-proofreading-chosen");
    EXPECT_EQ(log.count("translate_target_cycled"), 5u);
    EXPECT_EQ(run.fieldText(), proofread);

    // The commit key proofreads now, in the neutral tone of an application without a tone of its own.
    const std::size_t limitsBefore = log.count("translate_token_limit");
    ASSERT_TRUE(run.press(commitKey, u"\r"));
    ASSERT_TRUE(runLoopUntil([&] { return run.cardHeader() == header("FR ↺ relecture · Neutre…"); }));
    ASSERT_TRUE(runLoopUntil([&] { return !run.app().replyCommit().commitInFlight(); }, 90s));
    savePicture(run.card().panel(), "reply-commit-proofread");
    EXPECT_EQ(log.count("translate_commit_start"), 2u);
    expectRewriteOutcome(run, log, proofread, "reformulate_commit_done", limitsBefore);
    EXPECT_FALSE(log.contains("translate_model_load_failed"));
}

// A host that takes 15 ms to answer each accessibility call, and a reply of 500 characters rewritten
// into it: the program reads and writes the host off its main thread, so its passes keep their pace
// from the typing to the end of the commit.
TEST(ReplyCommitScenario, PassesKeepTheirPaceWhileALongReplyIsCommittedIntoASlowHost) {
    ScenarioHome home("slow-host-commit");
    useTinyModels();
    writeSettings(home.folders());
    ProgramRun run;
    ASSERT_TRUE(run.launched());

    std::string reply;
    while (reply.size() < 500) reply += "merci pour ton message ";
    reply.resize(500);
    const FieldId field = run.root().hostField();
    run.desktop().setFieldValue(field, reply);
    run.desktop().moveCaret(field, static_cast<std::int64_t>(text::utf16Length(reply)));
    run.desktop().setHostDelay(*murmurelle::testing::waitingFor(run.root().axClient()).snapshot().pid, 15ms);

    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> gaps;
    int passes = run.app().passesRun();
    auto last = Clock::now();
    std::size_t beforeCommit = 0;
    const auto notePasses = [&] {
        if (run.app().passesRun() == passes) return;
        const auto now = Clock::now();
        gaps.push_back(now - last);
        last = now;
        passes = run.app().passesRun();
    };
    // A few passes over the slow field first: each reads it without holding the main thread.
    ASSERT_TRUE(runLoopUntil([&] {
        notePasses();
        return gaps.size() >= 10;
    }));
    beforeCommit = gaps.size();
    ASSERT_TRUE(run.app().replyCommit().handleCommitKey());
    ASSERT_TRUE(runLoopUntil(
        [&] {
            notePasses();
            return !run.app().replyCommit().commitInFlight();
        },
        90s));
    ASSERT_FALSE(gaps.empty());

    // A pass that waited for the host would take 15 ms more per call, and each pass before the commit
    // reads the field: a third of the gaps or more would grow. A timer served late on a loaded machine
    // says nothing of the program, so the middle gap is held to the period and one in ten may run long.
    std::vector<Clock::duration> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const auto middle = sorted[sorted.size() / 2];
    const auto longOnes = std::count_if(gaps.begin(), gaps.end(), [](auto gap) { return gap > 100ms; });
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_LE(middle, 75ms) << ms(middle) << " ms between two passes in the middle of " << gaps.size();
    EXPECT_LE(std::size_t(longOnes) * 10, gaps.size())
        << longOnes << " of " << gaps.size() << " gaps over 100 ms, the longest " << ms(sorted.back())
        << " ms; the commit key at pass " << beforeCommit;
}

}  // namespace
}  // namespace murmurelle::testing
