/*
 * Gets a host application to expose its accessibility tree and watches it for changes. A snapshot
 * pass first asks for activation, then tries to read the focused element and reports the result to
 * `recordTreeLiveness`, whose sets decide whether the next pass activates again. The state is kept
 * per process id and belongs to the session's queue, while observer callbacks arrive on the main
 * thread.
 */
#include "MurmurelleAX/AXClientSession.h"
#include "MurmurelleAX/AXErrorName.h"
#include "MurmurelleAX/HostReader.h"
#include "MurmurelleBase/PrivateFile.h"
#include "MurmurelleBase/TraceText.h"

namespace murmurelle {

bool axPushEnabled(const Environment& environment) {
    // Only presence counts: the variable turns push off whatever its value.
    return !environment.get("MURMURELLE_AX_PUSH_OFF").has_value();
}

bool AXClient::axPushEnabled() const {
    return murmurelle::axPushEnabled(environment_);
}

void AXClient::Session::ensureAccessibilityActivated(HostReader& reader, const AXElement& app,
                                                     const std::string& bundleID) {
    const AXPidResult pidResult = accessibility_.pid(app);
    const ProcessId pid = pidResult.error == AXError::success ? pidResult.pid : 0;
    // 0 stands for an unknown process here, so it must never become a key in the per-process
    // state.
    if (pid == 0) return;
    if (treeLiveNowPIDs_.contains(pid)) return;
    // The attempt limit binds only hosts whose tree was never readable. One that was readable once
    // and went quiet is activated again at every pass until it answers.
    const bool everLive = treeEverLivePIDs_.contains(pid);
    if (!everLive) {
        const auto attempts = initialActivationAttempts_.find(pid);
        if (attempts != initialActivationAttempts_.end() && attempts->second >= maxInitialActivationAttempts) return;
    }

    const AXError enhanced = accessibility_.setAttribute(app, "AXEnhancedUserInterface", true);
    const AXError manual = accessibility_.setAttribute(app, "AXManualAccessibility", true);
    // Asking something of the tree is what makes some hosts build it.
    (void)reader.copyAttr(app, "AXRole");

    AXError observerResult = AXError::success;
    if (!observersByPID_.contains(pid)) {
        AXObserverResult created = accessibility_.createObserver(pid, changed_);
        if (created.error != AXError::success || !created.observer) {
            // A success that comes without an observer is traced as a failure.
            observerResult = created.error == AXError::success ? AXError::failure : created.error;
        } else {
            observerResult = created.observer->addNotification(app, "AXFocusedUIElementChanged");
            if (murmurelle::axPushEnabled(environment_)) {
                (void)created.observer->addNotification(app, "AXValueChanged");
                (void)created.observer->addNotification(app, "AXSelectedTextChanged");
            }
            // Without the focus registration the observer is of no use: the next activation tries again.
            if (observerResult == AXError::success) observersByPID_[pid] = std::move(created.observer);
        }
    }

    // A host too busy to answer both writes has not refused anything yet: that try is not counted.
    const bool busy = enhanced == AXError::cannotComplete && manual == AXError::cannotComplete;
    // A missing entry starts at 0, so the first counted try stores 1. If only one of the two
    // writes gives `cannotComplete`, the try still counts.
    if (!everLive && !busy) ++initialActivationAttempts_[pid];
    const auto count = initialActivationAttempts_.find(pid);
    traceActivation(bundleID, pid, everLive, count == initialActivationAttempts_.end() ? 0 : count->second, enhanced,
                    manual, observerResult);
}

void AXClient::Session::traceActivation(const std::string& bundleID, ProcessId pid, bool everLive, int attempts,
                                        AXError enhanced, AXError manual, AXError observer) {
    const auto enabled = environment_.get("MURMURELLE_PREDICT_LOG");
    // Here an empty value means off, unlike the push switch, where being set is enough.
    if (!enabled || enabled->empty()) return;
    const std::string line = "[" + traceTimestamp(clock_.wallNow()) + "] ax_activate bundle=" + bundleID +
                             " pid=" + std::to_string(pid) + " everLive=" + (everLive ? "true" : "false") +
                             " initAttempt=" + std::to_string(attempts) + " enhanced=" + axErrorName(enhanced) +
                             " manual=" + axErrorName(manual) + " observer=" + axErrorName(observer) + "\n";
    auto path = options_.traceFile;
    if (!path) {
        const auto folder = privateTraceFolder(environment_);
        if (!folder) return;
        path = *folder / "murmurelle-tick.log";
    }
    (void)appendToPrivateFile(*path, line);
}

// Losing the focused element clears only the live-now mark. The ever-live mark stays, which lets
// the next pass reactivate without the attempt limit.
void AXClient::Session::recordTreeLiveness(ProcessId pid, bool focusedReadable) {
    if (pid == 0) return;
    if (focusedReadable) {
        treeLiveNowPIDs_.insert(pid);
        treeEverLivePIDs_.insert(pid);
        initialActivationAttempts_.erase(pid);
    } else {
        treeLiveNowPIDs_.erase(pid);
    }
}

void AXClient::observerFired() {
    // With push off, focus changes are not forwarded either, although their observer is still
    // registered.
    if (axPushEnabled() && onHostAXChanged_) onHostAXChanged_();
}

// Process ids can be reused: a leftover live mark would keep a new process with the same id from
// being activated.
void AXClient::Session::forgetProcess(ProcessId pid) {
    treeLiveNowPIDs_.erase(pid);
    treeEverLivePIDs_.erase(pid);
    initialActivationAttempts_.erase(pid);
    observersByPID_.erase(pid);
}

}  // namespace murmurelle
