/*
 * Starts and stops the session that lives on the client's queue, and finds which application has
 * the focus. Requests go down as lambdas posted to session_, and their results come back through
 * the caller's executor; isTrusted asks the backend directly on the calling thread. Observer and
 * termination notices enter through callbacks guarded by lifetime_. Construction sets the host
 * timeout before the session exists, and destruction undoes the parts in a fixed order.
 */
#include "MurmurelleAX/AXClientSession.h"

#include "MurmurelleAX/HostReader.h"

namespace murmurelle {

AXClient::AXClient(AccessibilityBackend& accessibility, Workspace& workspace, SyntheticKeyboard& keyboard,
                   const Clock& clock, const Environment& environment, Sleeper& sleeper, AXClientOptions options)
    : accessibility_(accessibility), environment_(environment) {
    accessibility_.setMessagingTimeout(options.hostCallTimeout);
    // The observers' notices come on the main thread, where the client dies.
    AXObserverCallback changed =
        guarded(lifetime_.watch(), [this](const AXElement&, const std::string&) { observerFired(); });
    // std::ref passes the services by reference to a session built later on the queue. The options
    // are moved away here, so anything needed from them must be read above.
    session_ = SequenceBound<Session>(queue_, std::ref(accessibility), std::ref(workspace), std::ref(keyboard),
                                      std::ref(clock), std::ref(environment), std::ref(sleeper), std::move(options),
                                      std::move(changed));
    // A pid is free for a new process once its owner ended: that process must not inherit the
    // observer, the liveness or the attempt count of the old one.
    terminations_ = workspace.observeTerminations(guarded(lifetime_.watch(), [this](const RunningApplication& app) {
        // Only the pid is captured, as the notice's reference may not outlive the call. Work
        // queued earlier still runs before the process is forgotten.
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
    // Ends the notices first, so none posts to a session being torn down.
    terminations_.reset();
    // The session (and the observers it holds) goes on its queue, after the work already asked of it.
    session_.reset();
    // Last, because the session's destruction needs the queue's thread still running.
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
    // The work is empty: its turn in the queue is the whole answer.
    session_.postAndReply(
        caller, [](Session&) {}, std::move(done));
}

std::optional<std::string> AXClient::Session::bundleIdentifier(ProcessId pid) {
    const auto app = workspace_.runningApplication(pid);
    if (!app) return std::nullopt;
    return app->bundleIdentifier;
}

// Asks the accessibility service first and falls back on the workspace's frontmost application
// when that read gives nothing.
std::optional<AXClient::Session::FocusedApp> AXClient::Session::focusedApplication(HostReader& reader) {
    if (const auto app = reader.copyElementAttr(systemWide_, "AXFocusedApplication")) {
        const AXPidResult pid = accessibility_.pid(*app);
        // A failed pid lookup costs only the identifier; the element is still returned.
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

}  // namespace murmurelle
