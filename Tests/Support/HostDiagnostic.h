/*
 * Follows the focus step by step and writes each finding down as text, so a failed read shows up
 * as an error name or a placeholder instead of ending the report. hostDiagnostic asks the
 * system-wide element for the focused application, falls back on the workspace's frontmost one,
 * then reads that application's focused element. scanAllApps goes round the system-wide element
 * and asks the applications one by one, so the two results can be compared.
 */
#pragma once

// Two reports for a test that could not find a host's field, read straight from the desktop's services:
// what the accessibility service and the workspace say has the focus, and each regular application's
// focused element. Header-only, for the test programs that link the AX module.

#include "MurmurelleAX/AXErrorName.h"
#include "MurmurelleAX/HostReader.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/Workspace.h"

#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// Gives nullopt both for a pid with no running application and for an application without an
// identifier; the report prints "nil" for either.
inline std::optional<std::string> bundleOf(Workspace& workspace, ProcessId pid) {
    const auto app = workspace.runningApplication(pid);
    if (!app) return std::nullopt;
    return app->bundleIdentifier;
}

inline std::string hostDiagnostic(AccessibilityBackend& accessibility, Workspace& workspace) {
    HostReader reader(accessibility);
    std::vector<std::string> lines;
    lines.push_back(std::string("trusted=") + (accessibility.isProcessTrusted() ? "true" : "false"));
    const auto frontmost = workspace.frontmostApplication();
    lines.push_back("NSWorkspace.frontmost=" + (frontmost ? frontmost->bundleIdentifier.value_or("nil") : "nil") +
                    " pid=" + std::to_string(frontmost ? frontmost->pid : -1));
    const AXResult focused = reader.copyAttrResult(accessibility.systemWide(), "AXFocusedApplication");
    // The status is written before the value is looked at, so the reason for a failed read stays
    // visible even when the fallback below supplies the application.
    lines.push_back("systemWide.FocusedApplication status=" + axErrorName(focused.error));

    std::optional<AXElement> app;
    // A result holding no element and one holding a null element are treated alike: both lead to
    // the fallback.
    if (const auto element = focused.as<AXElement>(); element && !element->isNull()) {
        app = *element;
        const AXPidResult pid = accessibility.pid(*app);
        // The pid means something only after a successful read, so the workspace is not asked
        // about it otherwise.
        const auto bundle = pid.error == AXError::success ? bundleOf(workspace, pid.pid) : std::nullopt;
        lines.push_back("ax.app pid=" + std::to_string(pid.pid) + " bundle=" + bundle.value_or("nil") +
                        " (via systemWide)");
    } else if (frontmost) {
        app = accessibility.application(frontmost->pid);
        lines.push_back("ax.app pid=" + std::to_string(frontmost->pid) +
                        " bundle=" + frontmost->bundleIdentifier.value_or("nil") + " (via NSWorkspace fallback)");
    }
    // With neither a focused nor a frontmost application, the report ends at the system-wide
    // status.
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
        // Joined into one line for a failure message, as in "trusted=true |
        // NSWorkspace.frontmost=nil pid=-1 | ...".
        if (!report.empty()) report += " | ";
        report += line;
    }
    return report;
}

inline std::vector<std::string> scanAllApps(AccessibilityBackend& accessibility, Workspace& workspace) {
    std::vector<std::string> lines;
    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.activationPolicy != ActivationPolicy::regular) continue;
        HostReader reader(accessibility);
        const auto element = reader.copyElementAttr(accessibility.application(app.pid), "AXFocusedUIElement");
        // Applications that give no focused element leave no line, so an empty result means that
        // no regular application gave one.
        if (!element) continue;
        // The six spaces are as wide as "ACTIVE", which keeps the columns aligned.
        lines.push_back(std::string("  ") + (app.isActive ? "ACTIVE" : "      ") + " [" +
                        app.bundleIdentifier.value_or("?") + "] pid=" + std::to_string(app.pid) +
                        " focusedRole=" + reader.copyStringAttr(*element, "AXRole").value_or("?"));
    }
    return lines;
}

}  // namespace murmurelle::testing
