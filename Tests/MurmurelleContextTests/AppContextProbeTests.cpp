/*
 * Checks how the window in front becomes an AppContext: which windows are passed over, where the
 * name and title come from, and how both are turned into a prompt name and a cleaned title. The
 * probe tests script a SimulatedDesktop and read it through PartialWorkspace, which can hide or
 * strip a process's record. The plain snapshot() returns its answer, while the form that takes an
 * executor delivers it when that executor runs. The last test needs no desktop and builds its
 * AppContext values by hand.
 */
#include "MurmurelleContext/AppContextProbe.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <set>

namespace murmurelle {
namespace {

// The desktop's workspace, but some processes have no running-application record, or one without
// an identifier, as helper processes and scripts do.
class PartialWorkspace final : public Workspace {
public:
    explicit PartialWorkspace(Workspace& inner) : inner_(inner) {}
    std::optional<RunningApplication> frontmostApplication() override { return inner_.frontmostApplication(); }
    std::optional<RunningApplication> runningApplication(ProcessId pid) override {
        if (unknown.contains(pid)) return std::nullopt;
        auto app = inner_.runningApplication(pid);
        // The comma keeps both resets under the one condition. They change the returned copy, so
        // the process gets its names back once its pid leaves the set.
        if (app && anonymous.contains(pid)) app->bundleIdentifier.reset(), app->localizedName.reset();
        return app;
    }
    std::vector<RunningApplication> runningApplications() override { return inner_.runningApplications(); }
    ProcessId ownPid() override { return inner_.ownPid(); }
    Subscription observeLaunches(std::function<void(const RunningApplication&)> o) override {
        return inner_.observeLaunches(std::move(o));
    }
    Subscription observeTerminations(std::function<void(const RunningApplication&)> o) override {
        return inner_.observeTerminations(std::move(o));
    }
    // Filled by the tests between snapshots. A pid in unknown has no record at all; one in
    // anonymous has a record without identifier and name. unknown is looked up first and wins for
    // a pid in both.
    std::set<ProcessId> unknown, anonymous;

private:
    // Not owned: the wrapped workspace must outlive this object.
    Workspace& inner_;
};

}  // namespace

// GoogleTest finds this through argument-dependent lookup, which does not search an unnamed
// namespace. That is why the unnamed namespace is closed before it and opened again after it.
void PrintTo(const AppContext& c, std::ostream* os) {
    *os << "{" << c.bundleID.value_or("(none)") << ", " << c.localizedName.value_or("(none)") << ", "
        << c.windowTitle.value_or("(none)") << "}";
}

namespace {

// Members are built in the order of declaration and the later ones are given the earlier ones, so
// the order must stay: the clock first, the probe last.
struct ProbeDesktop {
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    PartialWorkspace workspace{desktop.workspace()};
    InlineExecutor sequence;  // the enricher's queue, run on the test's thread
    AppContextProbe probe{workspace, desktop.windowList(), desktop.accessibility(), sequence};
};

// A window opened later lies in front of the earlier ones. Mail's window is opened first, so
// getting Mail as the answer means that all the others were passed over.
TEST(AppContextProbeTest, PassesOverOwnShellAndNonOrdinaryWindows) {
    ProbeDesktop d;
    const auto mail = d.desktop.launch("org.example.Mail", "Courrier");
    d.desktop.openWindow(mail, "Boîte de réception");
    const auto dock = d.desktop.launch("com.apple.dock", "Dock");
    d.desktop.openWindow(dock, "Dock");
    const auto centre = d.desktop.launch("com.apple.controlcenter", "Centre");
    d.desktop.openWindow(centre, "Centre de contrôle");
    const auto panel = d.desktop.launch("xfce4-panel", "Panneau");  // a Linux desktop's shell
    d.desktop.openWindow(panel, "xfce4-panel");
    d.desktop.openWindow(d.desktop.ownPid(), "Fantôme");
    const auto palette = d.desktop.launch("org.example.Palette", "Palette");
    d.desktop.openWindow(palette, "Couleurs", {0, 0, 200, 300}, {}, 3);  // a floating panel, in front
    EXPECT_EQ(d.probe.snapshot(), (AppContext{"org.example.Mail", "Courrier", "Boîte de réception"}));

    // Nothing but this program and the shell: nothing at all.
    d.desktop.quit(mail);
    // The palette's floating window is still open here, and it does not become the answer even
    // when no ordinary window is left.
    const AppContext none = d.probe.snapshot();
    EXPECT_EQ(none, AppContext{});
    EXPECT_EQ(none.promptAppName(), "-");
    EXPECT_EQ(none.cleanedWindowTitle(), std::nullopt);

    // A window list that cannot be read gives the same empty context, not an error the caller has
    // to handle.
    d.desktop.failWindowList(true);
    EXPECT_EQ(d.probe.snapshot(), AppContext{});
}

TEST(AppContextProbeTest, NamesAndTitleSources) {
    ProbeDesktop d;
    const auto tool = d.desktop.launch("org.example.Tool", "Outil");
    d.desktop.openWindow(tool, "Liste");
    d.workspace.anonymous.insert(tool);
    // No identifier, no name: the window list's owner name stands in.
    EXPECT_EQ(d.probe.snapshot(), (AppContext{std::nullopt, "Outil", "Liste"}));
    d.workspace.unknown.insert(tool);
    EXPECT_EQ(d.probe.snapshot(), (AppContext{std::nullopt, "Outil", "Liste"}));

    // The editor's window is opened last, so from here on the probe reads it instead of the
    // tool's. The editor is in neither set of the workspace.
    const auto editor = d.desktop.launch("org.example.Editor", "Éditeur");
    d.desktop.openWindow(editor, "notes.txt");
    // The title that accessibility reports wins over the window list's, even an empty one.
    d.desktop.scriptAttribute(editor, "AXTitle", AXValue(std::u16string(u"notes.txt — modifié")));
    EXPECT_EQ(d.probe.snapshot().windowTitle, "notes.txt — modifié");
    d.desktop.scriptAttribute(editor, "AXTitle", AXValue(std::u16string()));
    // An empty title counts as an answer: the raw field keeps it as "", and only the cleaned form
    // turns it into no title.
    const AppContext empty = d.probe.snapshot();
    EXPECT_EQ(empty.windowTitle, "");
    EXPECT_EQ(empty.cleanedWindowTitle(), std::nullopt);
    // A title that is not text counts as none.
    d.desktop.scriptAttribute(editor, "AXTitle", AXValue(std::int64_t{3}));
    EXPECT_EQ(d.probe.snapshot().windowTitle, "notes.txt");

    // No focused window: the main window's title; neither: the window list's name.
    d.desktop.scriptAttribute(editor, "AXTitle", AXValue(std::u16string(u"principale")));
    d.desktop.failAttribute(editor, "AXFocusedWindow", AXError::cannotComplete);
    EXPECT_EQ(d.probe.snapshot().windowTitle, "principale");
    // The failures add up: AXFocusedWindow still fails here, so with AXMainWindow gone too the
    // window list is the last source left.
    d.desktop.failAttribute(editor, "AXMainWindow", AXError::noValue);
    EXPECT_EQ(d.probe.snapshot().windowTitle, "notes.txt");
}

TEST(AppContextProbeTest, TheMainThreadsFormAnswersThroughItsExecutor) {
    ProbeDesktop d;
    const auto editor = d.desktop.launch("org.example.Editor", "Éditeur");
    d.desktop.openWindow(editor, "notes.txt");
    std::optional<AppContext> answered;
    // The inline sequence does the reading during this call, but the reply is posted to d.main and
    // waits there until runUntil runs it.
    d.probe.snapshot(d.main, [&](AppContext context) { answered = std::move(context); });
    EXPECT_FALSE(answered) << "never inside the call";
    ASSERT_TRUE(d.main.runUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(answered->bundleID, "org.example.Editor");
    EXPECT_EQ(answered->windowTitle, "notes.txt");
}

TEST(AppContextTest, PromptNameAndCleanedTitle) {
    // The columns are name, title, expected prompt name and expected cleaned title. A site found
    // in the title replaces the name only for a browser, so "gmail - archives" leaves "Courrier"
    // as it is. Cleaning can take off more than one ending: "Docs - 512 Mo - Google Chrome" loses
    // the browser's name and the memory figure and leaves "Docs". When nothing remains, as for " -
    // Safari", there is no title. The wording matters: "high memory usage" in lower case and
    // without a size stays in the title.
    const struct {
        std::optional<std::string> name;
        std::optional<std::string> title;
        std::string promptName;
        std::optional<std::string> cleanedTitle;
    } kCases[] = {
        {"Google Chrome", "Inbox (3) - Gmail - Google Chrome", "Gmail", "Inbox (3) - Gmail"},
        {"Safari", "Ticket 4521 – Zendesk", "Zendesk (support client)", "Ticket 4521 – Zendesk"},
        {"Google Chrome", "Projet – Notion", "Notion", "Projet – Notion"},
        {"Firefox", "Conversation | Intercom", "Intercom (support client)", "Conversation | Intercom"},
        {"Brave", "Aide — Help Scout", "Help Scout (support client)", "Aide — Help Scout"},
        {"Vivaldi", "Chat avec Crisp", "Vivaldi", "Chat avec Crisp"},
        {"Vivaldi", "Chat avec crisp - x", "Crisp (support client)", "Chat avec crisp - x"},
        {"Opera", "ENG-12 Linear", "Linear", "ENG-12 Linear"},
        {"Courrier", "gmail - archives", "Courrier", "gmail - archives"},  // not a browser
        {"Search Arcade", "Inbox - Gmail", "Gmail", "Inbox - Gmail"},      // "arc" makes it a browser
        {"Arc", "", "Arc", std::nullopt},
        {"Chromium", "Rapport - Utilisation élevée de la mémoire - 1,2 Go", "Chromium", "Rapport"},
        {"Chromium", "Docs - 512 Mo - Google Chrome", "Chromium", "Docs"},
        {"Safari", " - Safari", "Safari", std::nullopt},
        {"Safari", "Note - high memory usage", "Safari", "Note - high memory usage"},
        {"Safari", "Note — High memory usage: 2 GB", "Safari", "Note"},
        {"Edge", "Page - Microsoft Edge", "Edge", "Page"},
        {std::nullopt, "Inbox - Gmail", "-", "Inbox - Gmail"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title.value_or("(none)"));
        // The identifier is left out so that a missing name gives "-"; the fallback to the
        // identifier is checked after the loop.
        const AppContext context{std::nullopt, c.name, c.title};
        EXPECT_EQ(context.promptAppName(), c.promptName);
        EXPECT_EQ(context.cleanedWindowTitle(), c.cleanedTitle);
    }
    // Without a localised name the identifier names the application.
    EXPECT_EQ((AppContext{"org.example.Mail", std::nullopt, "x"}).promptAppName(), "org.example.Mail");
}

}  // namespace
}  // namespace murmurelle
