#include "MurmurelleAX/AXClientSession.h"

#include "MurmurelleAX/AXErrorName.h"
#include "MurmurelleAX/HostReader.h"

namespace murmurelle {

AXClient::AXClient(AccessibilityBackend& accessibility, Workspace& workspace, SyntheticKeyboard& keyboard,
                   const Clock& clock, const Environment& environment, Sleeper& sleeper, AXClientOptions options)
    : accessibility_(accessibility), environment_(environment) {
    accessibility_.setMessagingTimeout(options.hostCallTimeout);
    // The observers' notices come on the main thread, where the client dies.
    AXObserverCallback changed =
        guarded(lifetime_.watch(), [this](const AXElement&, const std::string&) { observerFired(); });
    session_ = SequenceBound<Session>(queue_, std::ref(accessibility), std::ref(workspace), std::ref(keyboard),
                                      std::ref(clock), std::ref(environment), std::ref(sleeper), std::move(options),
                                      std::move(changed));
    // A pid is free for a new process once its owner ended: that process must not inherit the
    // observer, the liveness or the attempt count of the old one.
    terminations_ = workspace.observeTerminations(guarded(lifetime_.watch(), [this](const RunningApplication& app) {
        session_.post([pid = app.pid](Session& session) { session.forgetProcess(pid); });
    }));
}

AXClient::Session::Session(AccessibilityBackend& accessibility, Workspace& workspace, SyntheticKeyboard& keyboard,
                           const Clock& clock, const Environment& environment, Sleeper& sleeper,
                           AXClientOptions options, AXObserverCallback changed)
    : accessibility_(accessibility),
      workspace_(workspace),
      keyboard_(keyboard),
      clock_(clock),
      environment_(environment),
      sleeper_(sleeper),
      options_(std::move(options)),
      changed_(std::move(changed)),
      systemWide_(accessibility.systemWide()) {}

AXClient::~AXClient() {
    terminations_.reset();
    // The session (and the observers it holds) goes on its queue, after the work already asked of it.
    session_.reset();
    queue_.stopAndJoin();
}

bool AXClient::isTrusted() const {
    return accessibility_.isProcessTrusted();
}

void AXClient::ensureTrusted(bool prompt, Executor& caller, Reply<bool> done) {
    session_.postAndReply(
        caller, [prompt](Session& session) { return session.askTrust(prompt); }, std::move(done));
}

void AXClient::snapshot(Executor& caller, Reply<AXSnapshot> done) {
    session_.postAndReply(
        caller, [](Session& session) { return session.readSnapshot(); }, std::move(done));
}

void AXClient::afterAskedSoFar(Executor& caller, Reply<void> done) {
    session_.postAndReply(
        caller, [](Session&) {}, std::move(done));
}

std::optional<std::string> AXClient::Session::bundleIdentifier(ProcessId pid) {
    const auto app = workspace_.runningApplication(pid);
    if (!app) return std::nullopt;
    return app->bundleIdentifier;
}

std::optional<AXClient::Session::FocusedApp> AXClient::Session::focusedApplication(HostReader& reader) {
    if (const auto app = reader.copyElementAttr(systemWide_, "AXFocusedApplication")) {
        const AXPidResult pid = accessibility_.pid(*app);
        return FocusedApp{*app, pid.error == AXError::success ? bundleIdentifier(pid.pid) : std::nullopt};
    }
    const auto frontmost = workspace_.frontmostApplication();
    if (!frontmost) return std::nullopt;
    return FocusedApp{accessibility_.application(frontmost->pid), frontmost->bundleIdentifier};
}

std::optional<AXElement> AXClient::Session::focusedAppElement(HostReader& reader) {
    const auto app = focusedApplication(reader);
    if (!app) return std::nullopt;
    return app->element;
}

void AXClient::diagnostic(Executor& caller, Reply<std::string> done) {
    session_.postAndReply(
        caller, [](Session& session) { return session.readDiagnostic(); }, std::move(done));
}

void AXClient::scanAllApps(Executor& caller, Reply<std::vector<std::string>> done) {
    session_.postAndReply(
        caller, [](Session& session) { return session.readAllApps(); }, std::move(done));
}

std::string AXClient::Session::readDiagnostic() {
    HostReader reader(accessibility_);
    std::vector<std::string> lines;
    lines.push_back(std::string("trusted=") + (accessibility_.isProcessTrusted() ? "true" : "false"));
    const auto frontmost = workspace_.frontmostApplication();
    lines.push_back("NSWorkspace.frontmost=" + (frontmost ? frontmost->bundleIdentifier.value_or("nil") : "nil") +
                    " pid=" + std::to_string(frontmost ? frontmost->pid : -1));
    const AXResult focused = reader.copyAttrResult(systemWide_, "AXFocusedApplication");
    lines.push_back("systemWide.FocusedApplication status=" + axErrorName(focused.error));

    std::optional<AXElement> app;
    if (const auto element = focused.as<AXElement>(); element && !element->isNull()) {
        app = *element;
        const AXPidResult pid = accessibility_.pid(*app);
        const auto bundle = pid.error == AXError::success ? bundleIdentifier(pid.pid) : std::nullopt;
        lines.push_back("ax.app pid=" + std::to_string(pid.pid) + " bundle=" + bundle.value_or("nil") +
                        " (via systemWide)");
    } else if (frontmost) {
        app = accessibility_.application(frontmost->pid);
        lines.push_back("ax.app pid=" + std::to_string(frontmost->pid) +
                        " bundle=" + frontmost->bundleIdentifier.value_or("nil") + " (via NSWorkspace fallback)");
    }
    if (app) {
        const AXResult element = reader.copyAttrResult(*app, "AXFocusedUIElement");
        lines.push_back("app.FocusedUIElement status=" + axErrorName(element.error));
        if (const auto found = element.as<AXElement>(); found && !found->isNull()) {
            lines.push_back("element role=" + reader.copyStringAttr(*found, "AXRole").value_or("nil") +
                            " subrole=" + reader.copyStringAttr(*found, "AXSubrole").value_or("nil"));
        }
    }

    std::string report;
    for (const auto& line : lines) {
        if (!report.empty()) report += " | ";
        report += line;
    }
    return report;
}

std::vector<std::string> AXClient::Session::readAllApps() {
    std::vector<std::string> lines;
    for (const RunningApplication& app : workspace_.runningApplications()) {
        if (app.activationPolicy != ActivationPolicy::regular) continue;
        HostReader reader(accessibility_);
        const auto element = reader.copyElementAttr(accessibility_.application(app.pid), "AXFocusedUIElement");
        if (!element) continue;
        lines.push_back(std::string("  ") + (app.isActive ? "ACTIVE" : "      ") + " [" +
                        app.bundleIdentifier.value_or("?") + "] pid=" + std::to_string(app.pid) +
                        " focusedRole=" + reader.copyStringAttr(*element, "AXRole").value_or("?"));
    }
    return lines;
}

}  // namespace murmurelle
