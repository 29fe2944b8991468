/*
 * Writes trace lines through PassTraces and PredictDebug into a scratch folder and reads the files
 * back, checking their exact text, their modes and the cases where nothing may be written. A fake
 * clock fixed at one instant makes every timestamp the same, so whole files can be compared.
 * PassTraces is an object made anew for each test, while PredictDebug is shared by the process and
 * has to be put back after use.
 */
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/PredictTrace.h"
#include "MurmurelleBase/PrivateFile.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace murmurelle::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also gives an empty string, so tests about a file being absent ask
// fs::exists instead.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-03-05T14:07:09Z
const WallTime stamp{std::chrono::seconds(1772719629)};

// The fractions are there to show rounding in the printed line: 812.3 becomes 812.0, 404.6 becomes
// 405.0 and the height 22.4 becomes 22.0. The caret sits at the end of the 42 letters.
AXSnapshot textEditSnapshot() {
    AXSnapshot snapshot;
    snapshot.bundleID = "com.apple.TextEdit";
    snapshot.role = "AXTextArea";
    snapshot.text = std::string(42, 'a');
    snapshot.caretIndex = 42;
    snapshot.caretRect = Rect{812.3, 404.6, 2, 18};
    snapshot.elementRect = Rect{10, 10, 640, 22.4};
    return snapshot;
}

class DebugTrace : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so traces already exists when the
    // variable is set; it must therefore consult the environment later than its own construction.
    DebugTrace() { environment.set("MURMURELLE_PREDICT_LOG", "1"); }

    // The effective user id in the name keeps users who share one temporary folder apart.
    fs::path privateFolder() const { return folder.path() / ("murmurelle-" + std::to_string(::geteuid())); }
    fs::path tickLog() const { return privateFolder() / PassTraces::tickLogName; }
    fs::path predictLog() const { return privateFolder() / PassTraces::predictLogName; }

    StoreTestFolder folder;
    FakeEnvironment environment;
    FakeClock clock{stamp};
    // Declared last because it is built from the folder, environment and clock above.
    PassTraces traces{environment, clock, folder.path()};
};

TEST_F(DebugTrace, PassLinesReadAsDocumented) {
    EXPECT_EQ(traceLine(stamp, "tick_snap", PassTraces::tickSnapMessage(textEditSnapshot())),
              "[2026-03-05T14:07:09Z] tick_snap bundle=com.apple.TextEdit textLen=42 caretIdx=42 isText=true "
              "secure=false caretRect=812.0,405.0 elemRect=640.0x22.0\n");

    // With no text the length prints as -1, which keeps it distinct from an empty field's 0;
    // missing positions print as nil.
    AXSnapshot bare;
    bare.bundleID = "org.example.notes";
    EXPECT_EQ(PassTraces::tickSnapMessage(bare),
              "bundle=org.example.notes textLen=-1 caretIdx=nil isText=false secure=false caretRect=nil elemRect=nil");
    EXPECT_EQ(PassTraces::tickGateFailMessage(std::nullopt, "no_bundle"), "bundle=nil reason=no_bundle");

    // A ghost with a newline stays on its line; the tail is the prefix's last 40 characters.
    const std::string prefix = std::string(50, 'x') + "«été»";
    // The prefix has 55 characters, 50 x and the 5 of «été», so the last 40 are 35 x and the
    // quoted word. Counting bytes would keep fewer x, as «été» takes 9 bytes in UTF-8.
    EXPECT_EQ(PassTraces::overlayShownMessage(prefix, " et\n\"puis\""),
              "userTail=\"" + std::string(35, 'x') + "«été»\" ghost=\" et\\n\\\"puis\\\"\"");
}

TEST_F(DebugTrace, FirstLineCreatesAPrivateFileAndLaterLinesAppend) {
    traces.tickSnap(textEditSnapshot());
    traces.tickGateFail("com.apple.TextEdit", "secure");
    traces.overlayShown("Bonjour", " à tous");

    struct stat info {};
    // lstat does not follow links, so the modes checked are those of the folder and file
    // themselves.
    ASSERT_EQ(::lstat(privateFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(tickLog().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto tick = contents(tickLog());
    // The tick log holds two lines by now, so each is searched for; the predict log holds one and
    // is compared whole.
    EXPECT_NE(tick.find("] tick_snap bundle=com.apple.TextEdit"), std::string::npos);
    EXPECT_NE(tick.find("] tick_gate_fail bundle=com.apple.TextEdit reason=secure\n"), std::string::npos);
    EXPECT_EQ(contents(predictLog()), "[2026-03-05T14:07:09Z] overlay_shown userTail=\"Bonjour\" ghost=\" à tous\"\n");

    // Deleted while running: the next line makes it again.
    fs::remove(tickLog());
    traces.tickGateFail(std::nullopt, "no_text");
    // Only the new line is there: the file was made afresh and nothing earlier was written again.
    EXPECT_EQ(contents(tickLog()), "[2026-03-05T14:07:09Z] tick_gate_fail bundle=nil reason=no_text\n");
}

TEST_F(DebugTrace, TerminalsGetNoSnapshotLinesButTheirGateFailures) {
    for (const char* bundle : {"com.apple.Terminal", "com.mitchellh.ghostty"}) {
        AXSnapshot snapshot = textEditSnapshot();
        snapshot.bundleID = bundle;
        traces.tickSnap(snapshot);
    }
    // A snapshot without a bundle identifier gets no line either.
    traces.tickSnap(AXSnapshot{});
    EXPECT_FALSE(fs::exists(tickLog()));
    traces.tickGateFail("com.apple.Terminal", "not_text");
    EXPECT_NE(contents(tickLog()).find("tick_gate_fail bundle=com.apple.Terminal"), std::string::npos);
}

TEST_F(DebugTrace, NothingIsWrittenWhileTheVariableIsEmptyOrAbsent) {
    for (bool absent : {false, true}) {
        if (absent)
            environment.unset("MURMURELLE_PREDICT_LOG");
        else
            environment.set("MURMURELLE_PREDICT_LOG", "");
        traces.tickSnap(textEditSnapshot());
        traces.tickGateFail("com.apple.TextEdit", "secure");
        traces.overlayShown("Bonjour", " à tous");
        EXPECT_TRUE(folder.fileNames().empty()) << "not even the folder";
    }
}

TEST_F(DebugTrace, APlantedLinkOrForeignFileAtTheNameReceivesNothing) {
    // Makes the private folder without writing a line, so that the link can be put in place before
    // the log file exists.
    ASSERT_TRUE(privateTraceFolder(environment, folder.path()));
    const fs::path target = folder.path() / "elsewhere.txt";
    std::ofstream(target) << "";
    fs::create_symlink(target, tickLog());
    traces.tickGateFail("com.apple.TextEdit", "secure");
    EXPECT_EQ(contents(target), "");
    fs::remove(tickLog());

    // Ours but readable by others: left alone rather than filled.
    std::ofstream(predictLog()) << "";
    // Anything wider than the 0600 that the traces give their own files is refused, even with the
    // right owner.
    fs::permissions(predictLog(), fs::perms(0644));
    traces.overlayShown("Bonjour", " à tous");
    EXPECT_EQ(contents(predictLog()), "");

    // Only root may give a file to another user, so this part is left out in ordinary runs. Root
    // can also open the file whatever its mode, so it is the owner that must be checked.
    if (::geteuid() == 0) {
        // Another user's file, however closed.
        fs::permissions(predictLog(), fs::perms(0600));
        ASSERT_EQ(::chown(predictLog().c_str(), 65534, 65534), 0);
        traces.overlayShown("Bonjour", " à tous");
        EXPECT_EQ(contents(predictLog()), "");
    }
}

TEST_F(DebugTrace, AFolderThatIsNotPrivateIsRefused) {
    fs::create_directory(privateFolder());
    // The mode is set explicitly because the one create_directory gives depends on the umask.
    fs::permissions(privateFolder(), fs::perms(0755));
    traces.tickGateFail("com.apple.TextEdit", "secure");
    EXPECT_FALSE(fs::exists(tickLog()));

    fs::remove(privateFolder());
    const fs::path elsewhere = folder.path() / "other";
    fs::create_directory(elsewhere);
    // The folder behind the link is private in itself, which leaves the link as the only reason
    // for refusal.
    fs::permissions(elsewhere, fs::perms(0700));
    fs::create_directory_symlink(elsewhere, privateFolder());
    traces.tickGateFail("com.apple.TextEdit", "secure");
    EXPECT_FALSE(fs::exists(elsewhere / PassTraces::tickLogName)) << "never through a linked folder";
}

TEST_F(DebugTrace, TheUsersRuntimeFolderIsPreferredWhenPrivate) {
    const fs::path runtime = folder.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms(0700));
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    traces.tickGateFail(std::nullopt, "no_bundle");
    // The log lies directly in the runtime folder, with no per-user folder in between.
    EXPECT_TRUE(fs::exists(runtime / PassTraces::tickLogName));

    // One that others can enter is passed over for our own.
    fs::permissions(runtime, fs::perms(0755));
    // The same object now writes elsewhere, so the folder is not settled for good by the first
    // line.
    traces.tickGateFail(std::nullopt, "no_bundle");
    EXPECT_TRUE(fs::exists(tickLog()));
}

TEST_F(DebugTrace, PredictionStepsAreLabelledQuotedAndScored) {
    PredictDebug::use(environment, clock, folder.path());
    EXPECT_TRUE(PredictDebug::enabled());
    predictTrace("predict_called", {"Je pense"});
    // Without a value the line says cached=empty, which sets a stored empty answer apart from one
    // with text.
    predictTrace("cache_hit");
    predictTrace("cache_hit", {" que oui", traceScore(0.55f)});
    predictTrace("cache_undo_gate_block", {"Je pense qu", traceScore(1.0f)});
    predictTrace("final_prompt", {"Tu écris.", "Contexte\n\n", "Je pense"});
    predictTrace("chunk_applied", {" que", "wordComplete"});
    predictTrace("llm_done_stored", {"Je pense", " que oui", "-1"});

    const std::string p = "[2026-03-05T14:07:09Z] ";
    // The whole file is compared, so the order of the steps counts as well as their labels.
    EXPECT_EQ(contents(predictLog()),
              p + "predict_called userTail=\"Je pense\"\n" +  //
                  p + "cache_hit cached=empty\n" +            //
                  p + "cache_hit cached=\" que oui\" score=0.55\n" + p +
                  "cache_undo_gate_block key=\"Je pense qu\" score=1.0\n" + p +
                  "final_prompt sys=\"Tu écris.\" |||PREAMBLE||| \"Contexte\\n\\n\" |||TAIL||| \"Je pense\"\n" + p +
                  "chunk_applied oneLine=\" que\" prev_source=wordComplete\n" + p +
                  "llm_done_stored userTail=\"Je pense\" final=\" que oui\" ttft=-1ms\n");

    // The switch is read once: unsetting the variable later does not stop it.
    environment.unset("MURMURELLE_PREDICT_LOG");
    EXPECT_TRUE(PredictDebug::enabled());

    // Decided again for another environment: an empty value writes nothing.
    FakeEnvironment quiet;
    quiet.set("MURMURELLE_PREDICT_LOG", "");
    PredictDebug::use(quiet, clock, folder.path());
    // The earlier lines are removed first, so that a file found afterwards could only come from
    // the call below.
    fs::remove(predictLog());
    predictTrace("predict_called", {"Je pense"});
    EXPECT_FALSE(fs::exists(predictLog()));
    // The state belongs to the process: without this, later tests would inherit the quiet setting
    // and this test's folder.
    PredictDebug::use(Environment::process(), Clock::system());
}

TEST(DebugTraceNumbers, CoordinatesAndScoresPrintAsTheirDefaultDecimalForm) {
    EXPECT_EQ(wholeCoordinate(812.4), "812.0");
    EXPECT_EQ(wholeCoordinate(404.5), "405.0");
    EXPECT_EQ(wholeCoordinate(-3.6), "-4.0");
    EXPECT_EQ(traceScore(0.55f), "0.55");
    EXPECT_EQ(traceScore(0.1f), "0.1");
    EXPECT_EQ(traceScore(2.0f), "2.0");
}

}  // namespace
}  // namespace murmurelle::testing
