/*
 * Builds a fresh simulated desktop for each test and gives short ways to read it back through the
 * accessibility interface. Notifications wait in `main` until the test runs it, and `observe()`
 * must come before the changes whose names a test expects in `notices`.
 */
#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurelle {

// One notes application with one window and one focused text area, and a recorder of the
// accessibility notifications that reach the main executor.
class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() : main(clock), desktop(main, clock) {
        notes = desktop.launch("com.example.notes", "Notes");
        window = desktop.openWindow(notes, "Brouillon", {100, 100, 800, 600});
        field = desktop.addField(window, fieldSpec());
        desktop.focusField(field);
        // Runs what the setup queued, so that a test starts with nothing pending.
        main.runUntilIdle();
    }

    static SimulatedFieldSpec fieldSpec(std::string value = "") {
        SimulatedFieldSpec spec;
        spec.frame = {20, 400, 600, 120};
        spec.font = {"DejaVu Sans Mono", 10};
        spec.value = std::move(value);
        return spec;
    }

    AccessibilityBackend& ax() { return desktop.accessibility(); }
    // Looks the focus up anew at each call. With no focused application or field it gives an empty
    // element and does not fail the test.
    AXElement focused() {
        const auto app = ax().copyAttribute(ax().systemWide(), "AXFocusedApplication").as<AXElement>();
        if (!app) return {};
        return ax().copyAttribute(*app, "AXFocusedUIElement").as<AXElement>().value_or(AXElement{});
    }
    std::u16string focusedValue() {
        // The placeholder keeps a failed read apart from an empty field.
        return ax().copyAttribute(focused(), "AXValue").as<std::u16string>().value_or(u"<none>");
    }
    AXRange focusedSelection() {
        // No real selection has a negative place, so {-1, -1} can only mean a failed read.
        return ax().copyAttribute(focused(), "AXSelectedTextRange").as<AXRange>().value_or(AXRange{-1, -1});
    }

    // Registers the three notifications on the application's element.
    void observe(ProcessId pid) {
        auto created =
            ax().createObserver(pid, [this](const AXElement&, const std::string& name) { notices.push_back(name); });
        ASSERT_EQ(created.error, AXError::success);
        // The observer has to be kept, since dropping it ends the notices.
        observer = std::move(created.observer);
        for (const char* name : {"AXFocusedUIElementChanged", "AXValueChanged", "AXSelectedTextChanged"})
            ASSERT_EQ(observer->addNotification(ax().application(pid), name), AXError::success);
    }

    // The order of these members matters: `main` is built from `clock`, and `desktop` from both.
    // Destruction runs backwards, so `observer` goes before the desktop that made it.
    FakeClock clock;
    ManualExecutor main;
    SimulatedDesktop desktop;
    ProcessId notes = 0;
    WindowId window = 0;
    FieldId field = 0;
    std::unique_ptr<AXObserver> observer;
    std::vector<std::string> notices;
};

}  // namespace murmurelle
