// The whole program, as the composition root builds it, starting on files a crash, a full disk or a
// hand edit left damaged: it must start, say what it set aside or could not load, and lose nothing else.
// The program's headers come before any of Qt's, whose keyword macros (emit) would clash with them.
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Stores/HUDAnchorStore.h"
#include "MurmurelleLog/LogCapture.h"

#include "Fixtures/SeededHistory.h"
#include "ScenarioSupport.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace murmurelle::testing {
namespace {

TEST(DamagedStateScenario, StartsSetsAsideWhatItCannotReadAndKeepsTheRest) {
    ScenarioHome home("damaged");
    const Folders folders = home.folders();
    const fs::path support = folders.applicationSupport();

    // A history big enough to span many pages, then cut in the middle as a crash during a copy would.
    ASSERT_TRUE(fixtures::seedHistory(folders, 300, [](int i) {
        return TypingHistoryEntry{std::chrono::system_clock::now(),
                                  "Bonjour Claire, merci pour ton message numéro " + std::to_string(i) + ".",
                                  "Je te confirme que la réunion de jeudi est maintenue à quinze heures.",
                                  std::string("org.example.notes"),
                                  std::nullopt,
                                  EntrySource::accept};
    }));
    const fs::path history = support / "history.db";
    ASSERT_TRUE(fs::exists(history));
    ASSERT_FALSE(fs::exists(support / "history.db-wal")) << "the history was not checkpointed on closing";
    fs::resize_file(history, fs::file_size(history) / 2);
    const std::string truncatedHistory = bytesOf(history);

    // Damaged small stores: not JSON at all, JSON of the wrong shape, an empty file.
    const std::map<std::string, std::string> damaged{
        {"tones.json", "{\"version\": 1, \"rules\": [{\"bundleID\": "},
        {"conversation-targets.json", "[1, 2, 3]"},
        {"usage-ledger.json", ""},
    };
    for (const auto& [name, bytes] : damaged) write(support / name, bytes);

    // Sound ones beside them: the settings (onboarding seen, emoji shortcodes off) and an anchor.
    write(folders.defaultsFile(), R"({"emojiEnabled": false, "onboardingDone": true})");
    {
        FakeClock clock;
        HUDAnchorStore anchors(support / "hud-anchors.json", clock);
        anchors.upsert(HUDAnchor{"org.example.notes", HUDEdge::right, 12, 34});
        anchors.save();
    }
    const std::string anchors = bytesOf(support / "hud-anchors.json");
    ASSERT_FALSE(anchors.empty());

    // A model file of no bytes where the program looks for its suggestion model.
    const GGUFModelOption& ghost = GGUFModelOption::option(GGUFModelOption::defaultID());
    const fs::path model = folders.modelsFolder() / ghost.fileName;
    write(model, "");

    LogCapture log;
    int quits = 0;
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [&quits] { ++quits; });
    root->start();
    ASSERT_TRUE(runLoopUntil([&] { return root->app().launched() && log.contains("corpus_prune_v3_done"); }));

    // What it said: the history and each damaged store, once, and nothing about the sound files.
    EXPECT_EQ(log.count("history_db_corrupt_reset") + log.count("history_db_unreadable_reset"), 1u);
    EXPECT_FALSE(log.contains("history_db_open_failed"));
    EXPECT_EQ(log.count("tone_load_corrupt_reset"), 1u);
    EXPECT_EQ(log.count("conversation_target_load_corrupt_reset"), 1u);
    EXPECT_EQ(log.count("usage_ledger_load_corrupt_reset"), 1u);
    EXPECT_FALSE(log.contains("defaults_load_corrupt_reset"));
    EXPECT_FALSE(log.contains("hud_anchor_load_corrupt_reset"));

    // The damaged history lies aside, byte for byte, and a fresh one took its place.
    const auto historyCopies = filesHolding(support, truncatedHistory);
    ASSERT_EQ(historyCopies.size(), 1u);
    EXPECT_NE(historyCopies[0], "history.db");
    EXPECT_TRUE(historyCopies[0].starts_with("history.db")) << historyCopies[0];
    EXPECT_TRUE(fs::exists(history));

    // Each damaged store is still there as it was, under its name or set aside: never overwritten.
    for (const auto& [name, bytes] : damaged) {
        const auto copies = filesHolding(support, bytes);
        const bool kept = std::any_of(copies.begin(), copies.end(), [&](const std::string& file) {
            return file.starts_with(fs::path(name).stem().string());
        });
        EXPECT_TRUE(kept) << name;
    }
    // The sound ones read as written: the settings took effect and the files are untouched.
    EXPECT_EQ(bytesOf(support / "hud-anchors.json"), anchors);
    const auto settings = nlohmann::json::parse(bytesOf(folders.defaultsFile()), nullptr, false);
    EXPECT_EQ(settings.value("emojiEnabled", true), false);
    EXPECT_EQ(settings.value("onboardingDone", false), true);

    // The model of no bytes counts as missing: the onboarding opens, and a load fails with its events
    // while the program goes on. The empty file is left where it was.
    // It opens once the permission check has answered, off the main thread, a moment after the launch.
    QWidget* onboarding = nullptr;
    ASSERT_TRUE(runLoopUntil(
        [&] { return (onboarding = visibleWindowTitled(QStringLiteral("Bienvenue dans Murmurelle"))) != nullptr; }));
    savePicture(*onboarding, "damaged-state-onboarding");
    // The real guide, with its rows and its finish: the permissions, the two models, and the translation
    // model (absent) offered for download.
    bool suggestionRow = false, downloadOffered = false, finish = false;
    for (const QLabel* label : onboarding->findChildren<QLabel*>())
        suggestionRow |= label->isVisible() && label->text() == QStringLiteral("Modèle du murmure");
    for (const QAbstractButton* button : onboarding->findChildren<QAbstractButton*>()) {
        downloadOffered |= button->isVisible() && button->text().startsWith(QStringLiteral("Télécharger ("));
        finish |= button->text() == QStringLiteral("Commencer à écrire");
    }
    EXPECT_TRUE(suggestionRow);
    EXPECT_TRUE(downloadOffered);
    EXPECT_TRUE(finish);

    bool loadEnded = false;
    root->app().predictor().runtime().loadModel([&] { loadEnded = true; });
    ASSERT_TRUE(runLoopUntil([&] { return loadEnded; }));
    EXPECT_FALSE(root->app().predictor().isModelReady());
    EXPECT_EQ(log.count("model_load_failed"), 1u);
    EXPECT_TRUE(fs::exists(model));
    EXPECT_EQ(fs::file_size(model), 0u);

    // The program still runs its passes and quits from its menu.
    const int passes = root->app().passesRun();
    EXPECT_TRUE(runLoopUntil([&] { return root->app().passesRun() > passes + 2; }));
    const auto* quit = root->app().statusMenu().find("Quitter");
    ASSERT_NE(quit, nullptr);
    quit->action();
    EXPECT_EQ(quits, 1);
    root.reset();

    // After the run, the sound files are still as they were and the set-aside history is still there.
    EXPECT_EQ(bytesOf(support / "hud-anchors.json"), anchors);
    EXPECT_EQ(filesHolding(support, truncatedHistory), historyCopies);
}

}  // namespace
}  // namespace murmurelle::testing
