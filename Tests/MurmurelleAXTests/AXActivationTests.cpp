#include "AXTestDesktop.h"
#include "HostDiagnostic.h"
#include "MurmurelleAX/AXErrorName.h"
#include "MurmurelleBase/Regex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <sstream>

namespace murmurelle {
namespace {

using testing::AXTestDesktop;
using testing::bundleOnly;
using testing::field;
using testing::password;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

int activations(const AXTestDesktop& t) {
    return t.desktop.accessCount("AXEnhancedUserInterface");
}

void snapshots(AXTestDesktop& t, int count) {
    for (int i = 0; i < count; ++i) (void)t.client->snapshot();
}

TEST(AXActivationTest, ATreeThatNeverComesAliveIsGivenUpAfterFortyCountedAttempts) {
    AXTestDesktop t;
    t.desktop.clearFieldFocus(t.host);
    t.desktop.failAttribute(t.host, "AXEnhancedUserInterface", AXError::attributeUnsupported);
    t.desktop.failAttribute(t.host, "AXManualAccessibility", AXError::attributeUnsupported);
    snapshots(t, 45);
    EXPECT_EQ(activations(t), 40);

    // Once readable, the process is live and left alone; unreadable again, it is activated without limit.
    t.desktop.focusField(t.field);
    snapshots(t, 3);
    EXPECT_EQ(activations(t), 40);
    t.desktop.clearFieldFocus(t.host);
    snapshots(t, 50);
    // The first of them still finds the process live from the snapshot before.
    EXPECT_EQ(activations(t), 40 + 49);
}

TEST(AXActivationTest, AHostTooBusyForBothWritesIsNeverGivenUp) {
    AXTestDesktop t;
    t.desktop.clearFieldFocus(t.host);
    t.desktop.failAttribute(t.host, "AXEnhancedUserInterface", AXError::cannotComplete);
    t.desktop.failAttribute(t.host, "AXManualAccessibility", AXError::cannotComplete);
    snapshots(t, 50);
    EXPECT_EQ(activations(t), 50);
}

TEST(AXActivationTest, TheFirstAttemptIsTracedToAPrivateFile) {
    AXTestDesktop t;
    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    (void)t.client->snapshot();
    const std::string expected = "] ax_activate bundle=org.example.Notes pid=" + std::to_string(t.host) +
                                 " everLive=false initAttempt=1 enhanced=success manual=success observer=success\n";
    const std::string trace = readFile(t.traceFile);
    ASSERT_GT(trace.size(), expected.size());
    EXPECT_EQ(trace.substr(trace.size() - expected.size()), expected);
    EXPECT_TRUE(Regex(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] ax_activate )").firstMatch(trace)) << trace;
    struct stat info {};
    ASSERT_EQ(::stat(t.traceFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Live now: no more activations, no more lines.
    (void)t.client->snapshot();
    EXPECT_EQ(readFile(t.traceFile), trace);
}

TEST(AXActivationTest, TheTraceNeverGoesThroughALinkPlantedAtItsName) {
    AXTestDesktop t;
    const auto target = t.traceFile.string() + ".target";
    std::ofstream(target) << "";
    std::filesystem::create_symlink(target, t.traceFile);
    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    (void)t.client->snapshot();
    EXPECT_EQ(readFile(target), "");
    std::filesystem::remove(target);
}

TEST(AXActivationTest, NoTraceWhileTheVariableIsEmptyOrAbsent) {
    AXTestDesktop t;
    t.environment.set("MURMURELLE_PREDICT_LOG", "");
    (void)t.client->snapshot();
    EXPECT_FALSE(std::filesystem::exists(t.traceFile));
}

TEST(AXActivationTest, HostChangesAskForAPassOnTheMainThreadWhilePushIsOn) {
    AXTestDesktop t(field("abc"));
    int passes = 0;
    t.client->setOnHostAXChanged([&] {
        EXPECT_TRUE(t.main.isCurrent());
        ++passes;
    });
    (void)t.client->snapshot();
    t.desktop.type("d");
    t.main.runUntilIdle();
    EXPECT_GT(passes, 0);
}

TEST(AXActivationTest, WithPushOffOnlyFocusIsWatchedAndNothingIsForwarded) {
    AXTestDesktop t(field("abc"));
    t.environment.set("MURMURELLE_AX_PUSH_OFF", "");
    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    int passes = 0;
    t.client->setOnHostAXChanged([&] { ++passes; });
    (void)t.client->snapshot();
    EXPECT_NE(readFile(t.traceFile).find("observer=success"), std::string::npos);
    t.desktop.type("d");
    t.desktop.focusField(t.desktop.addField(t.window, field("autre")));
    t.main.runUntilIdle();
    EXPECT_EQ(passes, 0);
}

TEST(AXActivationTest, AFailedObserverRegistrationIsTriedAgainAtTheNextActivation) {
    AXTestDesktop t;
    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    t.desktop.clearFieldFocus(t.host);
    t.desktop.failObservers(t.host, AXError::notificationUnsupported);
    (void)t.client->snapshot();
    t.desktop.failObservers(t.host, std::nullopt);
    (void)t.client->snapshot();
    const std::string trace = readFile(t.traceFile);
    EXPECT_NE(trace.find("initAttempt=1 enhanced=success manual=success observer=notificationUnsupported\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("initAttempt=2 enhanced=success manual=success observer=success\n"), std::string::npos)
        << trace;

    int passes = 0;
    t.client->setOnHostAXChanged([&] { ++passes; });
    t.desktop.focusField(t.field);
    t.main.runUntilIdle();
    EXPECT_GT(passes, 0);
}

TEST(AXActivationTest, AProcessThatReusesAPidStartsAfresh) {
    AXTestDesktop t(field("abc"));
    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    int passes = 0;
    t.client->setOnHostAXChanged([&] { ++passes; });
    (void)t.client->snapshot();  // live, with an observer

    t.desktop.quit(t.host);
    t.main.runUntilIdle();  // the workspace tells of the end
    const ProcessId reused = t.desktop.launch("org.example.Other", "Other", ActivationPolicy::regular, t.host);
    ASSERT_EQ(reused, t.host);
    const auto window = t.desktop.openWindow(reused, "Autre");
    t.desktop.focusWindow(window);
    (void)t.client->snapshot();  // no field yet: not live

    const std::string trace = readFile(t.traceFile);
    EXPECT_NE(trace.find("bundle=org.example.Other pid=" + std::to_string(reused) +
                         " everLive=false initAttempt=1 enhanced=success manual=success observer=success"),
              std::string::npos)
        << trace;
    // Its own observer tells of its changes.
    t.main.runUntilIdle();
    passes = 0;
    t.desktop.focusField(t.desktop.addField(window, field("nouveau")));
    t.main.runUntilIdle();
    EXPECT_GT(passes, 0);
}

TEST(AXActivationTest, AHungHostFailsItsReadsWithinOneTimeLimit) {
    AXTestDesktop t(field("abc"), std::chrono::milliseconds(20));
    EXPECT_EQ(t.accessibility.messagingTimeout(), std::chrono::milliseconds(20));
    t.desktop.setHostDelay(t.host, std::chrono::seconds(30));
    t.desktop.resetAccessCounts();
    const AXSnapshot s = t.client->snapshot();
    EXPECT_EQ(s, bundleOnly());
    // The first read that ran out of time ended the snapshot's questions to that host.
    EXPECT_EQ(t.desktop.accessCount("AXRole"), 1);
    EXPECT_EQ(t.desktop.accessCount("AXFocusedUIElement"), 0);
    EXPECT_EQ(t.desktop.accessCount("AXValue"), 0);

    // For a while the snapshot leaves it alone, instead of paying the limit again at every pass.
    t.desktop.setHostDelay(t.host, std::chrono::milliseconds(0));
    t.desktop.resetAccessCounts();
    t.clock.advance(AXClient::hostStandDown - std::chrono::milliseconds(1));
    EXPECT_EQ(t.client->snapshot(), bundleOnly());
    EXPECT_EQ(t.desktop.accessCount("AXRole") + t.desktop.accessCount("AXFocusedUIElement"), 0);

    // Then, answering again, it is read as before.
    t.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(t.client->snapshot().text, "abc");
}

TEST(AXActivationTest, AFieldThatRanOutOfTimeIsNamedButNotReadForAWhile) {
    AXTestDesktop t(field("abc"));
    const AXSnapshot first = t.client->snapshot();
    ASSERT_TRUE(first.element);
    // The field's text is what a host holding a large document is slow to give.
    t.desktop.failAttribute(t.host, "AXValue", AXError::cannotComplete);
    EXPECT_EQ(t.client->snapshot().text, std::nullopt);
    t.desktop.failAttribute(t.host, "AXValue", std::nullopt);
    t.desktop.resetAccessCounts();
    const AXSnapshot during = t.client->snapshot();
    EXPECT_EQ(during.element, first.element);
    EXPECT_EQ(during.pid, first.pid);
    EXPECT_EQ(during.role, std::nullopt);
    EXPECT_EQ(t.desktop.accessCount("AXValue") + t.desktop.accessCount("AXRole"), 0);
    t.clock.advance(AXClient::hostStandDown);
    EXPECT_EQ(t.client->snapshot(), first);
}

TEST(AXErrorNameTest, NamesEveryCodeAndTheUnknownOnes) {
    EXPECT_EQ(axErrorName(AXError::success), "success");
    EXPECT_EQ(axErrorName(AXError::cannotComplete), "cannotComplete");
    EXPECT_EQ(axErrorName(AXError::notEnoughPrecision), "notEnoughPrecision");
    EXPECT_EQ(axErrorName(AXError::apiDisabled), "apiDisabled");
    EXPECT_EQ(axErrorName(static_cast<AXError>(-25199)), "unknown(-25199)");
    EXPECT_EQ(axErrorName(static_cast<AXError>(-25215)), "unknown(-25215)");
}

TEST(AXDiagnosticTest, ReportsTheFocusedApplicationAndElement) {
    AXTestDesktop t(field("", "AXTextField", "AXSearchField"));
    const std::string pid = std::to_string(t.host);
    EXPECT_EQ(testing::hostDiagnostic(t.desktop.accessibility(), t.desktop.workspace()),
              "trusted=true | NSWorkspace.frontmost=org.example.Notes pid=" + pid +
                  " | systemWide.FocusedApplication status=success | ax.app pid=" + pid +
                  " bundle=org.example.Notes (via systemWide) | app.FocusedUIElement status=success | element "
                  "role=AXTextField subrole=AXSearchField");
    t.desktop.failFocusedApplication(AXError::failure);
    EXPECT_NE(testing::hostDiagnostic(t.desktop.accessibility(), t.desktop.workspace())
                  .find("status=failure | ax.app pid=" + pid + " bundle=org.example.Notes (via NSWorkspace fallback)"),
              std::string::npos);
    EXPECT_EQ(testing::scanAllApps(t.desktop.accessibility(), t.desktop.workspace()),
              (std::vector<std::string>{"  ACTIVE [org.example.Notes] pid=" + pid + " focusedRole=AXTextField"}));
}

}  // namespace
}  // namespace murmurelle
