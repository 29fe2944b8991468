/*
 * Runs the onboarding window on a simulated desktop with a fake download session, and checks above
 * all when the finish button is enabled. Permissions are set on the desktop and model files are
 * written to a scratch folder; the window takes in both when shown and at its periodic refresh,
 * which a test triggers by advancing the simulated clock. Download events go through the session's
 * delegate to the model manager, so a test first drains the main queue and then ticks.
 * Accessibility, input monitoring and the suggestion model, when there is one, are required;
 * screen recording and the translation model are not.
 */
#include "Murmurelle/Windows/OnboardingWindow.h"

#include "FakeDownloadSession.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <fstream>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

// The host ends in .invalid, a reserved domain that never resolves, so a real request could not
// succeed. The last number is the size in Mo that the download button shows.
const DownloadableModel ghostModel{"ghost-test", "Murmure", "ghost.gguf", "https://models.invalid/ghost.gguf", 806};
const DownloadableModel translationModel{"translate-test", "Traduction", "translate.gguf",
                                         "https://models.invalid/translate.gguf", 1117};

class OnboardingWindowTest : public ::testing::Test {
protected:
    // The manager takes ownership of the session, so the raw pointer is taken before the move. It
    // stays usable for as long as the manager lives.
    OnboardingWindowTest() {
        auto fake = std::make_unique<testing::FakeDownloadSession>();
        session = fake.get();
        manager = std::make_unique<ModelDownloadManager>(sim.main, std::move(fake), folder / "Models");
    }

    // Passing false leaves a model's record out, and the window then has no row for it. The
    // installed check looks at the disk at every call, so a file written later is found by a later
    // refresh. Both callbacks capture the fixture, so the window must not outlive it.
    std::unique_ptr<OnboardingWindow> makeWindow(bool withGhost = true, bool withTranslation = true) {
        return std::make_unique<OnboardingWindow>(
            sim.access(), sim.main, *manager, withGhost ? std::optional(ghostModel) : std::nullopt,
            [this] { return std::filesystem::exists(folder / "Models" / ghostModel.filename); },
            withTranslation ? std::optional(translationModel) : std::nullopt, [this] { ++ghostInstalled; });
    }
    // A few bytes are enough because the check above asks only whether the file exists. The Models
    // folder must already be there, since an ofstream does not create it.
    void install(const DownloadableModel& model) { std::ofstream(folder / "Models" / model.filename) << "GGUF"; }
    // Advances by exactly one interval, enough for one periodic refresh.
    void tick() { sim.main.advance(OnboardingWindow::refreshInterval); }
    static QString status(PermissionRow& row) { return row.statusLabel().text(); }
    // Takes a pointer because a model row may be absent; the caller must know that it is not null.
    // Permission rows always exist and come by reference.
    static QString status(ModelRow* row) { return row->statusLabel().text(); }

    // The desktop and the folder are declared before the manager that uses them, so they are
    // destroyed after it.
    testing::WindowsDesktop sim;
    testing::ScratchFolder folder;
    testing::FakeDownloadSession* session = nullptr;
    std::unique_ptr<ModelDownloadManager> manager;
    int ghostInstalled = 0;
};

TEST_F(OnboardingWindowTest, EverythingRequiredReadyEnablesTheFinishWhateverTheOptionalRows) {
    install(ghostModel);
    // Screen recording is switched off and the translation model is not installed, so both
    // optional rows are unmet while everything required is ready.
    sim.desktop.setScreenRecording(false);
    auto onboarding = makeWindow();
    onboarding->show();
    EXPECT_EQ(status(onboarding->accessibilityRow()), "✓ accordée");
    EXPECT_EQ(status(onboarding->inputMonitoringRow()), "✓ accordée");
    EXPECT_EQ(status(onboarding->screenRecordingRow()), "optionnel");
    EXPECT_EQ(status(onboarding->ghostRow()), "✓ installé");
    EXPECT_FALSE(onboarding->ghostRow()->actionButton().isVisible());
    EXPECT_EQ(status(onboarding->translationRow()), "optionnel");
    EXPECT_EQ(onboarding->translationRow()->actionButton().text(), "Télécharger (1117 Mo)");
    EXPECT_TRUE(onboarding->finishButton().isEnabled());
    EXPECT_TRUE(onboarding->finishButton().styleSheet().contains("white"));
    EXPECT_EQ(ghostInstalled, 0);  // ready at the first refresh: nothing newly installed
    testing::picture(onboarding->window(), "onboarding-ready");
    // The finish lies below the fold: the content scrolls, the heading first.
    auto* scroll = onboarding->window().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A maximum above zero means that the content is taller than the visible area.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    testing::picture(onboarding->window(), "onboarding-ready-bottom");
}

TEST_F(OnboardingWindowTest, AnX11SessionThatCouldNotServeIsNamedInTheWindow) {
    {
        // The inner scope destroys this window before the next one is built on the same manager.
        auto onboarding = makeWindow();
        onboarding->show();
        EXPECT_EQ(onboarding->fallbackNote(), nullptr);
    }
    // A copy, so the reason set here does not change what the simulated desktop hands to other
    // windows.
    auto access = sim.access();
    access.fallback = "le bus d'accessibilité (AT-SPI) de la session ne répond pas";
    // Built by hand because makeWindow always uses the desktop's own access. The suggestion model
    // counts as never installed, and the last callback is left at its default.
    OnboardingWindow onboarding(
        access, sim.main, *manager, ghostModel, [] { return false; }, std::nullopt);
    onboarding.show();
    ASSERT_NE(onboarding.fallbackNote(), nullptr);
    EXPECT_TRUE(onboarding.fallbackNote()->isVisible());
    EXPECT_TRUE(onboarding.fallbackNote()->text().contains(QString::fromStdString(access.fallback)));
    EXPECT_TRUE(onboarding.fallbackNote()->text().contains("bureau simulé"));
    testing::picture(onboarding.window(), "onboarding-x11-fallback");
}

TEST_F(OnboardingWindowTest, AMissingRequiredPermissionHoldsTheFinishBack) {
    // With the model in place, a disabled finish can only come from a permission.
    install(ghostModel);
    struct Case {
        const char* name;
        bool accessibility;
        PermissionState inputMonitoring;
        const char* axStatus;
        const char* imStatus;
    };
    // Each case breaks one permission and grants the other, so the finish is held back by that one
    // alone. Denied and undecided read the same to the user: « à accorder ».
    for (const Case& c :
         {Case{"accessibility missing", false, PermissionState::granted, "à accorder", "✓ accordée"},
          Case{"input monitoring denied", true, PermissionState::denied, "✓ accordée", "à accorder"},
          Case{"input monitoring undecided", true, PermissionState::unknown, "✓ accordée", "à accorder"}}) {
        SCOPED_TRACE(c.name);
        sim.desktop.setAccessibilityTrusted(c.accessibility);
        sim.desktop.setInputMonitoring(c.inputMonitoring);
        auto onboarding = makeWindow();
        onboarding->show();
        EXPECT_EQ(status(onboarding->accessibilityRow()), c.axStatus);
        EXPECT_EQ(status(onboarding->inputMonitoringRow()), c.imStatus);
        EXPECT_FALSE(onboarding->finishButton().isEnabled());
    }
    // Granted in the desktop's settings while the window is open: the next tick shows it.
    auto onboarding = makeWindow();
    // The last case left accessibility granted and input monitoring undecided, so this window
    // starts blocked by a single permission and one grant is enough to free it.
    onboarding->show();
    testing::picture(onboarding->window(), "onboarding-missing");
    sim.desktop.setInputMonitoring(PermissionState::granted);
    tick();
    EXPECT_TRUE(onboarding->finishButton().isEnabled());
}

TEST_F(OnboardingWindowTest, WithoutASuggestionModelRecordOnlyThePermissionsCount) {
    // No model is installed either: a missing record removes the requirement instead of leaving it
    // unmet.
    auto onboarding = makeWindow(false, false);
    onboarding->show();
    EXPECT_EQ(onboarding->ghostRow(), nullptr);
    EXPECT_EQ(onboarding->translationRow(), nullptr);
    EXPECT_TRUE(onboarding->finishButton().isEnabled());
}

TEST_F(OnboardingWindowTest, DownloadsShowTheirProgressAndAFailureOffersARetry) {
    auto onboarding = makeWindow();
    onboarding->show();
    auto* row = onboarding->ghostRow();
    EXPECT_EQ(status(row), "à télécharger");
    EXPECT_EQ(row->actionButton().text(), "Télécharger (806 Mo)");
    EXPECT_FALSE(onboarding->finishButton().isEnabled());

    QTest::mouseClick(&row->actionButton(), Qt::LeftButton);
    // click() works on an enabled button even when it is hidden, which a simulated mouse press
    // might not. The session must still have counted a single download.
    row->actionButton().click();  // a second press while the first runs
    ASSERT_EQ(session->started.size(), 1u);
    // No tick comes before these checks: the press itself updates the row, without waiting for the
    // next refresh.
    EXPECT_EQ(status(row), "0 %");
    EXPECT_TRUE(row->progress().isVisible());
    EXPECT_FALSE(row->actionButton().isVisible());

    auto& started = session->started.front();
    // 999 of 1000 is 99.9 %, shown as « 99 % »: the fraction is dropped, so the text does not
    // claim 100 % early. The bar takes 999, finer than a whole percent.
    started.delegate->didWriteData(started.task, 999, 1000);
    sim.main.runUntilIdle();
    tick();
    EXPECT_EQ(status(row), "99 %");
    EXPECT_EQ(row->progress().value(), 999);
    testing::picture(onboarding->window(), "onboarding-downloading");

    // The error's second field is left out here, which gives the plain failure without a note. The
    // later error sets it to true and gets the « trop lent » text with its explanation.
    started.delegate->didCompleteWithError(started.task, DownloadError{"cut"});
    sim.main.runUntilIdle();
    tick();
    EXPECT_EQ(status(row), "échec");
    EXPECT_FALSE(row->failureNote().isVisible());
    EXPECT_EQ(row->actionButton().text(), "Réessayer");
    row->actionButton().click();
    EXPECT_EQ(session->started.size(), 2u);

    // Too slow on average: the user learns why, and that another connection may do.
    auto& again = session->started.back();
    // The retry is a new entry with its own task, so the error is sent to the last one started.
    again.delegate->didCompleteWithError(again.task, DownloadError{"slow", true});
    sim.main.runUntilIdle();
    tick();
    EXPECT_EQ(status(row), "échec : trop lent");
    EXPECT_TRUE(row->failureNote().isVisible());
    EXPECT_NE(row->failureNote().text().indexOf(QStringLiteral("64 Ko/s")), -1);
    testing::picture(onboarding->window(), "onboarding-too-slow");
}

TEST_F(OnboardingWindowTest, ANewlyInstalledModelIsAnnouncedOnceEvenAfterATitleBarClose) {
    auto onboarding = makeWindow();
    onboarding->show();
    // A refresh that still finds no file announces nothing. The announcement comes from the change
    // between two refreshes, missing and then present, which is why a model already there at the
    // first one stays silent.
    tick();
    EXPECT_EQ(ghostInstalled, 0);

    onboarding->window().close();  // the title bar's button: the refresh goes on
    EXPECT_TRUE(onboarding->isRefreshing());
    install(ghostModel);
    tick();
    EXPECT_EQ(ghostInstalled, 1);
    tick();
    tick();
    EXPECT_EQ(ghostInstalled, 1);

    // Shown again: same window, the memory of the earlier refreshes kept.
    onboarding->show();
    EXPECT_EQ(ghostInstalled, 1);
    EXPECT_TRUE(onboarding->finishButton().isEnabled());
    // Unlike the title bar's close, the finish both hides the window and stops the refresh.
    QTest::mouseClick(&onboarding->finishButton(), Qt::LeftButton);
    EXPECT_FALSE(onboarding->window().isVisible());
    EXPECT_FALSE(onboarding->isRefreshing());
}

TEST_F(OnboardingWindowTest, ThePermissionButtonsAskTheDesktop) {
    sim.desktop.setScreenRecording(false);
    // Makes the simulated desktop grant the permission as soon as it is asked, as a user agreeing
    // would.
    sim.desktop.setGrantScreenRecordingOnRequest(true);
    auto onboarding = makeWindow();
    onboarding->show();
    auto& screen = onboarding->screenRecordingRow();
    ASSERT_NE(screen.actionButton(), nullptr);
    EXPECT_EQ(screen.actionButton()->text(), "Autoriser");
    // Accessibility has no request button, only the one that opens the desktop's settings, so the
    // pointer is null.
    EXPECT_EQ(onboarding->accessibilityRow().actionButton(), nullptr);

    QTest::mouseClick(screen.actionButton(), Qt::LeftButton);
    // The request's outcome goes through the main queue; draining it moves no clock, so no refresh
    // has happened yet.
    sim.main.runUntilIdle();
    EXPECT_EQ(sim.desktop.screenRecordingRequests(), 1);
    EXPECT_EQ(status(screen), "optionnel");  // seen only at the next refresh
    tick();
    EXPECT_EQ(status(screen), "✓ accordée");

    QTest::mouseClick(&onboarding->accessibilityRow().settingsButton(), Qt::LeftButton);
    QTest::mouseClick(&onboarding->inputMonitoringRow().settingsButton(), Qt::LeftButton);
    QTest::mouseClick(&screen.settingsButton(), Qt::LeftButton);
    // The list is in the order of the clicks, and it shows that « Autoriser » opened no settings
    // pane of its own.
    EXPECT_EQ(sim.desktop.openedPanes(),
              (std::vector<SettingsPane>{SettingsPane::accessibility, SettingsPane::inputMonitoring,
                                         SettingsPane::screenRecording}));
}

}  // namespace
}  // namespace murmurelle
