/*
 * Checks the terminal's model download from the text of one progress line up to a whole transfer.
 * The line tests need nothing but numbers; the others run a real curl session against a loopback
 * server and read back what was written to a temporary file. `fetch` waits by calling the pump
 * given to it by the fixture, which runs the main executor and lets a test step in through
 * `beforeEachPump`.
 */
#include "Murmurelle/Runtime/TerminalModelFetch.h"

#include "GGUFTestFile.h"
#include "LoopbackHttpServer.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurellePlatform/CurlDownloadSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace murmurelle {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ggufBody;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(TerminalModelFetchLineTest, ShowsTheSizeTheSpeedAndTheTimeLeft) {
    const struct {
        // Sizes are in bytes and shown in decimal units with a French comma: 2048 bytes read as
        // 2,0 ko. An `expected` of 0 means that no length was announced.
        std::int64_t received, expected;
        double speed;
        std::vector<std::string> shown;
    } kCases[] = {
        {250'000'000, 806'000'000, 12'400'000, {"31 %  250,0 Mo / 806,0 Mo", "12,4 Mo/s", "reste 45 s"}},
        {10'000'000, 1'600'000'000, 2'000'000, {"]   0 %  10,0 Mo / 1,6 Go", "2,0 Mo/s", "reste 13 min 15 s"}},
        {1'000'000, 11'000'000, 1000, {"reste 2 h 46 min"}},
        // Before any speed was measured there is no time left to tell.
        {512, 2048, 0, {"]  25 %  512 o / 2,0 ko", "…"}},
        // Without an announced length, the bytes and the speed only.
        {3'500'000, 0, 1'000'000, {"]  3,5 Mo", "1,0 Mo/s"}},
        {806'000'000, 806'000'000, 0, {"] 100 %  806,0 Mo / 806,0 Mo"}},
    };
    for (const auto& c : kCases) {
        // In the first case 250 of 806 MB is 31 %, and the 556 MB left at 12.4 MB/s take 44.8 s,
        // shown as 45 s. In the second, 0.6 % shows as 0 %, and 1590 MB at 2 MB/s take 795 s, or
        // 13 min 15 s. In the third, 10,000 s show as 2 h 46 min, the seconds dropped.
        const std::string line = TerminalModelFetch::progressLine(c.received, c.expected, c.speed, 20);
        SCOPED_TRACE(line);
        for (const auto& part : c.shown) EXPECT_THAT(line, HasSubstr(part));
        if (c.expected == 0 || c.speed == 0) {
            EXPECT_THAT(line, Not(HasSubstr("reste")));
        }
        if (c.received == c.expected) {
            EXPECT_THAT(line, Not(HasSubstr("…")));
        }
    }
    // A bar of 8 cells at one quarter has 2 full cells and 6 empty ones.
    const std::string quarter = TerminalModelFetch::progressLine(1, 4, 0, 8);
    EXPECT_THAT(quarter, HasSubstr("[██░░░░░░]"));
}

// The offer on a terminal, the transfer with the program's download manager against a server on this
// machine, and what the user reads while it runs.
class TerminalModelFetchTest : public ::testing::Test {
protected:
    TerminalModelFetchTest() : main(clock) {
        // Each test has a folder of its own name, emptied first so that a model left by an earlier
        // run cannot pass for a fresh download.
        folder = Folders(Environment::process()).modelsFolder() /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        manager = std::make_unique<ModelDownloadManager>(main, std::make_unique<CurlDownloadSession>(), folder);
        out = std::tmpfile();
        fetch = std::make_unique<TerminalModelFetch>(
            *manager, realClock,
            [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
                // Runs on the main thread before every wait, so a test can look at the output so
                // far and act on the server between two drawings.
                if (beforeEachPump) beforeEachPump();
                return main.runUntil(done, limit);
            },
            out);
    }
    ~TerminalModelFetchTest() override { std::fclose(out); }

    // Everything written so far; the main thread's, as the writes are.
    std::string printed() {
        std::fflush(out);
        std::rewind(out);
        std::string text;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
        // Back to the end, so the next write adds to the output instead of landing wherever the
        // reading stopped. C also asks for a repositioning when a stream goes from reading to
        // writing.
        std::fseek(out, 0, SEEK_END);
        return text;
    }
    DownloadableModel served(std::string_view path) {
        return DownloadableModel{"ghost-test", "Modèle d'essai", "model.gguf", server.url(path), 806};
    }

    FakeClock clock;
    ManualExecutor main;
    SystemClock realClock;
    testing::LoopbackHttpServer server;
    fs::path folder;
    std::unique_ptr<ModelDownloadManager> manager;
    std::FILE* out = nullptr;
    std::unique_ptr<TerminalModelFetch> fetch;
    std::function<void()> beforeEachPump;
};

TEST_F(TerminalModelFetchTest, AsksAndTakesOnlyAYesForAYes) {
    // Case and surrounding spaces do not matter, and an answer cut by the end of the input still
    // counts. "ok" is refused although it begins with "o": the whole word must match, and an empty
    // line or no input means no.
    const struct {
        const char* typed;
        bool fetches;
    } kCases[] = {{"o\n", true}, {"Oui\n", true}, {"  y \n", true}, {"yes", true},         {"n\n", false},
                  {"\n", false}, {"", false},     {"ok\n", false},  {"non merci\n", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.typed);
        std::istringstream answers(c.typed);
        EXPECT_EQ(fetch->ask(served("/model"), answers), c.fetches);
    }
    EXPECT_THAT(printed(), HasSubstr("Télécharger maintenant « Modèle d'essai » (environ 806 Mo) dans " +
                                     folder.string() + " ? [o/N]"));
    EXPECT_EQ(server.requestCount("/model"), 0) << "asking fetches nothing";
    EXPECT_FALSE(fs::exists(folder / "model.gguf"));
}

TEST_F(TerminalModelFetchTest, DrawsTheBarWhileTheModelComesThenGivesItsPath) {
    const std::string body = ggufBody(400 * 1024);
    // The server stops after 102,400 of 409,600 bytes, exactly 25 %, until the test releases the
    // rest. The quarter is therefore sure to be drawn, however fast the loopback is.
    server.route("/model", {.body = body, .holdAfter = 100 * 1024});
    // The bar at a quarter is drawn before the rest of the body comes.
    beforeEachPump = [&] {
        if (printed().find("25 %") != std::string::npos) server.release("/model");
    };
    const auto file = fetch->fetch(served("/model"));

    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, folder / "model.gguf");
    EXPECT_EQ(fs::file_size(*file), body.size());
    const std::string text = printed();
    EXPECT_THAT(text, HasSubstr("]  25 %  102,4 ko / 409,6 ko"));
    EXPECT_THAT(text, HasSubstr("] 100 %  409,6 ko / 409,6 ko"));
    EXPECT_THAT(text, HasSubstr("Modèle téléchargé : " + file->string()));
}

TEST_F(TerminalModelFetchTest, ATransferThatBringsNoModelSaysSoAndGivesNothing) {
    // The error page has a body too; it must not end up in the folder under the model's name.
    server.route("/model", {.status = 404, .body = "Introuvable"});
    EXPECT_FALSE(fetch->fetch(served("/model")).has_value());
    EXPECT_THAT(printed(), HasSubstr("Le téléchargement a échoué."));
    EXPECT_FALSE(fs::exists(folder / "model.gguf"));
}

// Whether the model is offered at all: only when its server answers.
TEST_F(TerminalModelFetchTest, TheServerAnswersOrNot) {
    server.route("/model", {.body = ggufBody(1024)});
    EXPECT_TRUE(CurlDownloadSession::answers(served("/model").url, 5s));
    server.route("/missing", {.status = 404});
    EXPECT_TRUE(CurlDownloadSession::answers(server.url("/missing"), 5s)) << "a server that answers, whatever it says";
    EXPECT_FALSE(CurlDownloadSession::answers("http://10.1.2.3/model.gguf", 5s)) << "refused before any connection";
    // The `.invalid` domain is reserved and does not resolve, so this covers a host that cannot be
    // found.
    EXPECT_FALSE(CurlDownloadSession::answers("https://murmurelle.invalid/model.gguf", 5s));
}

}  // namespace murmurelle
