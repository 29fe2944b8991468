#include "Murmurelle/Runtime/ModelDownloadManager.h"

#include "FakeDownloadSession.h"
#include "GGUFTestFile.h"
#include "LoopbackHttpServer.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePlatform/CurlDownloadSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace murmurelle {

using Status = ModelDownloadManager::Status;
using testing::ggufBody;
using testing::ggufBodyWithTensor;
using testing::HttpReply;
namespace fs = std::filesystem;

static std::ostream& operator<<(std::ostream& out, const Status& status) {
    switch (status.kind) {
        case Status::Kind::downloading: return out << "downloading(" << status.progress << ")";
        case Status::Kind::absent: return out << "absent";
        case Status::Kind::ready: return out << "ready";
        case Status::Kind::failed: return out << "failed";
    }
    return out;
}

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

fs::path freshFolder(std::string_view name) {
    const fs::path folder = Folders(Environment::process()).modelsFolder() /
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() / name;
    fs::remove_all(folder);
    return folder;
}

DownloadableModel modelFile(std::string filename, std::string url = "https://models.invalid/file.gguf") {
    return DownloadableModel{"ghost-test", "Test", std::move(filename), std::move(url), 1};
}

}  // namespace

// The manager on the real curl session, against a server on this machine.
class ModelDownloadOverHttpTest : public ::testing::Test {
protected:
    ModelDownloadOverHttpTest() : main(clock), folder(freshFolder("models")) {
        manager = std::make_unique<ModelDownloadManager>(main, std::make_unique<CurlDownloadSession>(), folder);
        subscription = manager->observe([this](const ModelDownloadManager::StatusMap& map) {
            if (const auto found = map.find("model.gguf"); found != map.end()) seen.push_back(found->second);
        });
    }

    DownloadableModel served(std::string_view path) { return modelFile("model.gguf", server.url(path)); }
    Status statusOfModel() { return manager->status(modelFile("model.gguf")); }
    bool waitFor(Status wanted) {
        return main.runUntil([&] { return statusOfModel() == wanted; });
    }
    bool waitUntilSettled() {
        return main.runUntil([&] { return !manager->isDownloading("model.gguf"); });
    }

    FakeClock clock;
    ManualExecutor main;
    testing::LoopbackHttpServer server;
    fs::path folder;
    std::unique_ptr<ModelDownloadManager> manager;
    std::vector<Status> seen;
    Subscription subscription;
};

TEST_F(ModelDownloadOverHttpTest, ReportsProgressThenMovesTheWholeFileIntoPlace) {
    const std::string body = ggufBody(64 * 1024);
    server.route("/model", {.body = body, .holdAfter = 16 * 1024});
    LogCapture log;

    manager->download(served("/model"));
    EXPECT_EQ(statusOfModel(), Status::downloading(0));
    ASSERT_TRUE(waitFor(Status::downloading(0.25)));
    EXPECT_FALSE(fs::exists(folder / "model.gguf")) << "nothing under the final name before the file is whole";
    server.release("/model");
    ASSERT_TRUE(waitFor(Status::ready()));

    EXPECT_EQ(readFile(folder / "model.gguf"), body);
    EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));
    EXPECT_FALSE(manager->isDownloading("model.gguf"));
    EXPECT_EQ(log.count("model_download_start"), 1u);
    EXPECT_EQ(log.count("model_download_done"), 1u);
    EXPECT_EQ(log.count("model_download_failed"), 0u);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), Status::downloading(0));
    EXPECT_EQ(seen.back(), Status::ready());
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        ASSERT_EQ(seen[i].kind, Status::Kind::downloading);
        EXPECT_GE(seen[i].progress, seen[i - 1].progress);
        EXPECT_LE(seen[i].progress, 1.0);
    }
}

// What a transfer that did not bring a model leaves: a failed status, the error event, and no file at all.
TEST_F(ModelDownloadOverHttpTest, KeepsNothingOfATransferThatBroughtNoModel) {
    struct Case {
        const char* name;
        HttpReply reply;
    };
    const std::vector<Case> cases = {
        {"not found", {.status = 404, .body = "<html>Introuvable</html>"}},
        {"error status with a GGUF-looking body", {.status = 503, .body = ggufBody(2048)}},
        {"truncated body", {.body = ggufBody(400), .announcedLength = 1000}},
        {"not a GGUF file", {.body = "<!doctype html><title>Connexion au Wi-Fi</title>"}},
        {"GGUF magic and nothing else", {.body = std::string("GGUF").append(4096, 'm')}},
        {"a GGUF whose vocabulary lists a token twice", {.body = ggufBody(4096, 'm', {"a", "a"})}},
        // The length announced is the half sent: whole as far as HTTP goes, its tensors cut off.
        {"half a model, announced as its whole",
         {.body = ggufBodyWithTensor(64 * 1024).substr(0, ggufBodyWithTensor(64 * 1024).size() / 2)}},
        {"empty body", {.body = ""}},
        {"redirect to an address that is refused",
         {.status = 302, .headers = {{"Location", "http://10.1.2.3/model.gguf"}}}},
        {"redirect without a target", {.status = 302}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.route("/model", testCase.reply);
        LogCapture log;
        manager->download(served("/model"));
        ASSERT_TRUE(waitUntilSettled());
        EXPECT_EQ(statusOfModel(), Status::failed());
        EXPECT_EQ(log.count("model_download_failed"), 1u);
        EXPECT_EQ(log.count("model_download_done"), 0u);
        EXPECT_FALSE(fs::exists(folder / "model.gguf"));
        EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));
    }
}

TEST_F(ModelDownloadOverHttpTest, AWholeModelWithItsTensorsIsKept) {
    const std::string body = ggufBodyWithTensor(64 * 1024);
    server.route("/model", {.body = body});
    manager->download(served("/model"));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(readFile(folder / "model.gguf"), body);
}

// A body beyond what the catalogue says of the model fails as soon as it passes the limit: an endless
// one, and a length announced far beyond it before a byte is written.
TEST_F(ModelDownloadOverHttpTest, ABodyFarLargerThanTheModelFailsAtTheLimit) {
    const DownloadableModel model = served("/model");  // 1 MB in the catalogue
    ASSERT_EQ(model.approxSizeMB, 1);
    const struct {
        const char* name;
        HttpReply reply;
    } cases[] = {
        {"endless", {.body = ggufBody(4096), .announceLength = false, .endless = true}},
        {"a terabyte announced", {.body = ggufBody(4096), .announcedLength = std::size_t(1) << 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/model", c.reply);
        manager->download(model);
        ASSERT_TRUE(waitUntilSettled());
        EXPECT_EQ(statusOfModel(), Status::failed());
        EXPECT_FALSE(fs::exists(folder / "model.gguf"));
        EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));
    }
}

// A link planted at the partial file's name is replaced, never followed: the file it points at keeps its
// bytes. A partial file left by a quit goes when the next run starts.
TEST_F(ModelDownloadOverHttpTest, APartialFileIsMadeAnewAndAStaleOneGoesAtStart) {
    const fs::path victim = folder.parent_path() / "victim.txt";
    writeFile(victim, "the user's own file");
    fs::create_symlink(victim, folder / "model.gguf.part");
    const std::string body = ggufBody(4096);
    server.route("/model", {.body = body});
    manager->download(served("/model"));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(readFile(victim), "the user's own file");
    EXPECT_EQ(readFile(folder / "model.gguf"), body);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / "model.gguf")));

    writeFile(folder / "other.gguf.part", "GGUF cut by a quit");
    fs::create_symlink(victim, folder / "linked.gguf.part");
    manager = std::make_unique<ModelDownloadManager>(main, std::make_unique<CurlDownloadSession>(), folder);
    EXPECT_FALSE(fs::exists(folder / "other.gguf.part"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "linked.gguf.part")));
    EXPECT_EQ(readFile(victim), "the user's own file");
    EXPECT_TRUE(fs::exists(folder / "model.gguf"));
}

// A server that trickles a few bytes a second is a stalled transfer: it fails like any other, and the
// file can be asked for again.
TEST(ModelDownloadStallTest, ATransferSlowerThanTheMinimumSpeedFails) {
    FakeClock clock;
    ManualExecutor main(clock);
    testing::LoopbackHttpServer server;
    const fs::path folder = freshFolder("models");
    ModelDownloadManager manager(main, std::make_unique<CurlDownloadSession>(CurlDownloadSession::Limits{1024, 1}),
                                 folder);
    server.route("/slow", {.body = ggufBody(4096), .byteInterval = std::chrono::milliseconds(250)});
    LogCapture log;
    manager.download(modelFile("model.gguf", server.url("/slow")));
    ASSERT_TRUE(main.runUntil([&] { return !manager.isDownloading("model.gguf"); }, std::chrono::seconds(20)));
    EXPECT_EQ(manager.status(modelFile("model.gguf")), Status::failed());
    EXPECT_EQ(log.count("model_download_failed"), 1u);
    EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));

    server.route("/fast", {.body = ggufBody(4096)});
    manager.download(modelFile("model.gguf", server.url("/fast")));
    ASSERT_TRUE(main.runUntil([&] { return !manager.isDownloading("model.gguf"); }));
    EXPECT_EQ(manager.status(modelFile("model.gguf")), Status::ready());
}

// A server kept just above the stall floor never ends a large model: past the average's time, a
// transfer slower than the average floor over its whole length fails with that reason, which the
// onboarding shows.
TEST(ModelDownloadStallTest, ATransferBelowTheAverageFloorFailsAsTooSlow) {
    FakeClock clock;
    ManualExecutor main(clock);
    testing::LoopbackHttpServer server;
    const fs::path folder = freshFolder("models");
    ModelDownloadManager manager(
        main,
        std::make_unique<CurlDownloadSession>(CurlDownloadSession::Limits{.minimumBytesPerSecond = 1,
                                                                          .stalledSeconds = 30,
                                                                          .averageBytesPerSecond = 8 * 1024,
                                                                          .averageAfter = std::chrono::seconds(2)}),
        folder);
    // About a thousand bytes a second: far above the stall floor, far below the average one.
    server.route("/trickle", {.body = ggufBody(64 * 1024), .byteInterval = std::chrono::milliseconds(1)});
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    manager.download(modelFile("model.gguf", server.url("/trickle")));
    ASSERT_TRUE(main.runUntil([&] { return !manager.isDownloading("model.gguf"); }, std::chrono::seconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
        << "failed before the average's time";
    EXPECT_EQ(manager.status(modelFile("model.gguf")), Status::failed(true));
    EXPECT_EQ(log.count("model_download_too_slow"), 1u);
    EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));

    // Fast enough on average, however long it takes, it goes through.
    server.route("/fast", {.body = ggufBody(4096)});
    manager.download(modelFile("model.gguf", server.url("/fast")));
    ASSERT_TRUE(main.runUntil([&] { return !manager.isDownloading("model.gguf"); }));
    EXPECT_EQ(manager.status(modelFile("model.gguf")), Status::ready());
}

TEST_F(ModelDownloadOverHttpTest, FollowsARedirectWithinTheAllowedAddresses) {
    const std::string body = ggufBody(4096);
    server.route("/resolve", {.status = 302, .headers = {{"Location", server.url("/cdn/model")}}});
    server.route("/cdn/model", {.body = body});

    manager->download(served("/resolve"));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(readFile(folder / "model.gguf"), body);
}

TEST_F(ModelDownloadOverHttpTest, ABodyOfUnknownLengthShowsNoProgressUntilItIsComplete) {
    const std::string body = ggufBody(200 * 1024);
    server.route("/model", {.body = body, .announceLength = false, .holdAfter = 100 * 1024});

    manager->download(served("/model"));
    ASSERT_TRUE(server.waitForRequests("/model", 1));
    server.release("/model");
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(readFile(folder / "model.gguf"), body);
    EXPECT_THAT(seen, ::testing::ElementsAre(Status::downloading(0), Status::ready()));
}

TEST_F(ModelDownloadOverHttpTest, ASecondDownloadDuringATransferStartsNothing) {
    server.route("/model", {.body = ggufBody(8192), .holdAfter = 10});
    LogCapture log;

    manager->download(served("/model"));
    ASSERT_TRUE(server.waitForRequests("/model", 1));
    manager->download(served("/model"));
    manager->download(modelFile("model.gguf", server.url("/other")));
    server.release("/model");
    ASSERT_TRUE(waitUntilSettled());

    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(server.requestCount("/model"), 1);
    EXPECT_EQ(server.requestCount("/other"), 0);
    EXPECT_EQ(log.count("model_download_start"), 1u);
}

TEST_F(ModelDownloadOverHttpTest, AFileAlreadyInPlaceIsNeitherFetchedNorRecorded) {
    writeFile(folder / "model.gguf", "GGUF already here");
    server.route("/model", {.body = ggufBody(100)});
    LogCapture log;

    manager->download(served("/model"));
    main.runUntilIdle();

    EXPECT_TRUE(manager->recordedStatuses().empty());
    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(server.requestCount("/model"), 0);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(readFile(folder / "model.gguf"), "GGUF already here");
}

// A file put in place during the transfer (by hand, or by an older version) is replaced only by a whole
// model, in one rename, and survives a transfer that fails.
TEST_F(ModelDownloadOverHttpTest, AFileInPlaceIsReplacedOnlyByAWholeModel) {
    const std::string body = ggufBody(4096, 'n');
    server.route("/good", {.body = body, .holdAfter = 10});
    server.route("/bad", {.status = 404, .body = "absent", .holdAfter = 0});

    manager->download(served("/bad"));
    ASSERT_TRUE(server.waitForRequests("/bad", 1));
    writeFile(folder / "model.gguf", "GGUF old model");
    server.release("/bad");
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::failed());
    EXPECT_EQ(readFile(folder / "model.gguf"), "GGUF old model");

    fs::remove(folder / "model.gguf");
    manager->download(served("/good"));
    ASSERT_TRUE(server.waitForRequests("/good", 1));
    writeFile(folder / "model.gguf", "GGUF old model");
    server.release("/good");
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::ready());
    EXPECT_EQ(readFile(folder / "model.gguf"), body);
    EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));
}

TEST_F(ModelDownloadOverHttpTest, AFailedRenameLeavesWhatWasInPlace) {
    server.route("/model", {.body = ggufBody(4096), .holdAfter = 10});
    manager->download(served("/model"));
    ASSERT_TRUE(server.waitForRequests("/model", 1));
    // A folder of the user's under the model's name: the rename cannot go over it.
    fs::create_directories(folder / "model.gguf");
    writeFile(folder / "model.gguf" / "notes.txt", "mine");
    server.release("/model");
    ASSERT_TRUE(waitUntilSettled());

    EXPECT_EQ(statusOfModel(), Status::failed());
    EXPECT_EQ(readFile(folder / "model.gguf" / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(folder / "model.gguf.part"));
}

TEST_F(ModelDownloadOverHttpTest, RefusesAddressesAndNamesThatLeadElsewhere) {
    LogCapture log;
    manager->download(modelFile("model.gguf", "file:///etc/hostname"));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(statusOfModel(), Status::failed());

    server.route("/model", {.body = ggufBody(100)});
    for (const char* name : {"../outside.gguf", "sub/model.gguf", "..", ""}) {
        SCOPED_TRACE(name);
        manager->download(modelFile(name, server.url("/model")));
        main.runUntilIdle();
        EXPECT_EQ(manager->status(modelFile(name)), Status::failed());
    }
    EXPECT_EQ(server.requestCount("/model"), 0);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "outside.gguf"));
    EXPECT_EQ(log.count("model_download_failed"), 5u);
}

TEST(ModelDownloadManagerFolderTest, UsesTheApplicationModelsFolderAndCreatesIt) {
    FakeClock clock;
    ManualExecutor main(clock);
    fs::remove_all(Folders(Environment::process()).modelsFolder());
    ModelDownloadManager manager(main, std::make_unique<testing::FakeDownloadSession>(),
                                 Folders(Environment::process()).modelsFolder());
    EXPECT_EQ(manager.modelsDir(), Folders(Environment::process()).modelsFolder());
    EXPECT_TRUE(fs::is_directory(Folders(Environment::process()).modelsFolder()));
}

// The state table, with the transfer played by the test.
class ModelDownloadStatesTest : public ::testing::Test {
protected:
    ModelDownloadStatesTest() : main(clock), folder(freshFolder("models")) {
        auto owned = std::make_unique<testing::FakeDownloadSession>();
        session = owned.get();
        manager = std::make_unique<ModelDownloadManager>(main, std::move(owned), folder);
    }

    const testing::FakeDownloadSession::Started& lastStarted() const { return session->started.back(); }
    void finishWithModel(const DownloadTask& task, std::string_view body) {
        writeFile(task.destination, body);
        const auto size = static_cast<std::int64_t>(body.size());
        lastStarted().delegate->didFinishDownloading(task, DownloadResponse{200, size, size});
        lastStarted().delegate->didCompleteWithError(task, std::nullopt);
        main.runUntilIdle();
    }

    FakeClock clock;
    ManualExecutor main;
    fs::path folder;
    testing::FakeDownloadSession* session = nullptr;
    std::unique_ptr<ModelDownloadManager> manager;
    const DownloadableModel model = modelFile("model.gguf");
};

TEST_F(ModelDownloadStatesTest, WithoutAnEntryTheDiskAnswersAndNothingIsRecorded) {
    EXPECT_EQ(manager->status(model), Status::absent());
    // An empty file is no model: offered for download, as a missing one.
    writeFile(folder / "model.gguf", "");
    EXPECT_EQ(manager->status(model), Status::absent());
    manager->refresh({model});
    EXPECT_EQ(manager->status(model), Status::absent());
    manager->download(model);
    EXPECT_EQ(session->started.size(), 1u);
    manager = std::make_unique<ModelDownloadManager>(main, std::make_unique<testing::FakeDownloadSession>(), folder);
    writeFile(folder / "model.gguf", "GGUF");
    EXPECT_EQ(manager->status(model), Status::ready());
    EXPECT_TRUE(manager->recordedStatuses().empty());
}

TEST_F(ModelDownloadStatesTest, ProgressIsTheFractionOfAKnownSize) {
    manager->download(model);
    ASSERT_EQ(session->started.size(), 1u);
    const DownloadTask task = lastStarted().task;
    EXPECT_EQ(task.destination, folder / "model.gguf.part");
    EXPECT_EQ(task.url, model.url);

    lastStarted().delegate->didWriteData(task, 50'000'000, 200'000'000);
    main.runUntilIdle();
    EXPECT_EQ(manager->status(model), Status::downloading(0.25));

    for (const std::int64_t unknown : {0, -1}) {
        lastStarted().delegate->didWriteData(task, 90'000'000, unknown);
        main.runUntilIdle();
        EXPECT_EQ(manager->status(model), Status::downloading(0.25));
    }
}

TEST_F(ModelDownloadStatesTest, AnErrorAfterTheFileIsInPlaceKeepsItReady) {
    manager->download(model);
    const DownloadTask task = lastStarted().task;
    const std::string body = ggufBody(64);
    writeFile(task.destination, body);
    const auto size = static_cast<std::int64_t>(body.size());
    lastStarted().delegate->didFinishDownloading(task, DownloadResponse{200, size, size});
    LogCapture log;
    lastStarted().delegate->didCompleteWithError(task, DownloadError{"connection reset"});
    main.runUntilIdle();

    EXPECT_EQ(manager->status(model), Status::ready());
    EXPECT_EQ(readFile(folder / "model.gguf"), body);
    EXPECT_EQ(log.count("model_download_done"), 1u);
    EXPECT_EQ(log.count("model_download_failed"), 1u);
    EXPECT_FALSE(manager->isDownloading("model.gguf"));
}

TEST_F(ModelDownloadStatesTest, RefreshReplacesFailedAndLeavesARunningTransfer) {
    const DownloadableModel other = modelFile("other.gguf");
    manager->download(model);
    lastStarted().delegate->didCompleteWithError(lastStarted().task, DownloadError{"host unreachable"});
    main.runUntilIdle();
    ASSERT_EQ(manager->status(model), Status::failed());
    manager->download(other);
    lastStarted().delegate->didWriteData(lastStarted().task, 1, 4);
    main.runUntilIdle();

    manager->refresh({model, other});
    EXPECT_EQ(manager->status(model), Status::absent());
    EXPECT_EQ(manager->status(other), Status::downloading(0.25));

    writeFile(folder / "model.gguf", "GGUF placed by hand");
    EXPECT_EQ(manager->status(model), Status::absent()) << "a recorded status wins until the next refresh";
    manager->refresh({model});
    EXPECT_EQ(manager->status(model), Status::ready());
}

TEST_F(ModelDownloadStatesTest, AFailedFileCanBeFetchedAgain) {
    manager->download(model);
    lastStarted().delegate->didCompleteWithError(lastStarted().task, DownloadError{"cut"});
    main.runUntilIdle();
    manager->download(model);
    ASSERT_EQ(session->started.size(), 2u);
    EXPECT_EQ(manager->status(model), Status::downloading(0));
    finishWithModel(lastStarted().task, ggufBody(64));
    EXPECT_EQ(manager->status(model), Status::ready());
}

TEST_F(ModelDownloadStatesTest, ChangesPostedBeforeTheManagerWentAreDropped) {
    manager->download(model);
    lastStarted().delegate->didWriteData(lastStarted().task, 1, 2);
    manager.reset();
    EXPECT_EQ(main.runUntilIdle(), 1u);
}

}  // namespace murmurelle
