/*
 * Checks the simulated desktop's accessibility backend from the client's side, both the values it
 * answers and the error codes. The tests start from the fixture's notes application with its
 * focused text area; `focused()` asks the system-wide element for the application, then the
 * application for its focused element, and most reads and writes go through that element. Calls on
 * `desktop` change how the host behaves from then on, so several tests take the element first and
 * alter the host afterwards.
 */
#include "DesktopFixture.h"

#include <chrono>

namespace murmurelle {
namespace {

using Accessibility = DesktopTest;

TEST_F(Accessibility, FocusedFieldAnswersItsAttributes) {
    SimulatedFieldSpec spec = fieldSpec("Bonjour");
    spec.role = "AXTextField";
    spec.subrole = "AXSearchField";
    spec.placeholder = "Rechercher";
    spec.help = "Tapez un mot";
    const FieldId search = desktop.addField(window, spec);
    desktop.focusField(search);

    const AXElement element = focused();
    EXPECT_EQ(ax().pid(element).pid, notes);
    EXPECT_EQ(ax().copyAttribute(element, "AXRole").as<std::u16string>(), u"AXTextField");
    EXPECT_EQ(ax().copyAttribute(element, "AXSubrole").as<std::u16string>(), u"AXSearchField");
    EXPECT_EQ(ax().copyAttribute(element, "AXPlaceholderValue").as<std::u16string>(), u"Rechercher");
    EXPECT_EQ(ax().copyAttribute(element, "AXHelp").as<std::u16string>(), u"Tapez un mot");
    // A field's frame is given relative to its window but answered in screen coordinates: the
    // window's origin (100, 100) plus the frame's (20, 400) makes (120, 500).
    EXPECT_EQ(ax().copyAttribute(element, "AXPosition").as<Point>(), (Point{120, 500}));
    EXPECT_EQ(ax().copyAttribute(element, "AXSize").as<Size>(), (Size{600, 120}));
    // "Bonjour" has 7 units and the caret stands after the last one, hence an empty range at 7.
    EXPECT_EQ(ax().copyAttribute(element, "AXSelectedTextRange").as<AXRange>(), (AXRange{7, 0}));

    const auto window = ax().copyAttribute(ax().application(notes), "AXFocusedWindow").as<AXElement>();
    ASSERT_TRUE(window);
    EXPECT_EQ(ax().copyAttribute(*window, "AXTitle").as<std::u16string>(), u"Brouillon");

    // Range {6, 1} is the final "r". The font run in the answer counts from the start of the
    // returned string, so it begins at 0 and not at 6.
    const auto attributed =
        ax().copyParameterizedAttribute(element, "AXAttributedStringForRange", AXRange{6, 1}).as<AXAttributedString>();
    ASSERT_TRUE(attributed);
    EXPECT_EQ(attributed->text, u"r");
    EXPECT_EQ(attributed->fontRuns, (std::vector<AXFontRun>{{{0, 1}, "DejaVu Sans Mono", 10}}));

    EXPECT_EQ(ax().copyAttribute(element, "AXNoSuchThing").error, AXError::attributeUnsupported);
    // A range from 5 of length 9 would end at 14, past the 7 units; it is refused whole, not cut
    // down to "ur".
    EXPECT_EQ(ax().copyParameterizedAttribute(element, "AXStringForRange", AXRange{5, 9}).error,
              AXError::illegalArgument);
}

TEST_F(Accessibility, SecureFieldGivesNoText) {
    SimulatedFieldSpec spec = fieldSpec("hunter2");
    spec.role = "AXTextField";
    spec.subrole = "AXSecureTextField";
    spec.secure = true;
    desktop.focusField(desktop.addField(window, spec));
    desktop.type("x");

    const AXElement element = focused();
    EXPECT_EQ(ax().copyAttribute(element, "AXSubrole").as<std::u16string>(), u"AXSecureTextField");
    for (const char* attribute : {"AXValue", "AXSelectedText"}) {
        SCOPED_TRACE(attribute);
        // The answer is `noValue` and not `attributeUnsupported`: the field has the attribute but
        // withholds its content.
        const auto read = ax().copyAttribute(element, attribute);
        EXPECT_FALSE(read.value.has_value());
        EXPECT_EQ(read.error, AXError::noValue);
    }
    for (const char* attribute : {"AXStringForRange", "AXAttributedStringForRange"}) {
        SCOPED_TRACE(attribute);
        EXPECT_FALSE(ax().copyParameterizedAttribute(element, attribute, AXRange{0, 3}).value.has_value());
    }
    // A refused read is counted like any other, so the single "AXValue" read of the loop above
    // gives 1.
    EXPECT_EQ(desktop.accessCount("AXValue"), 1);
}

TEST_F(Accessibility, FailingAndScriptedHostsAnswerWhatTheTestSays) {
    const AXElement element = focused();
    // Failures and scripted answers are set for one attribute of one application. "AXRole", left
    // alone, still answers from the field itself.
    desktop.failAttribute(notes, "AXSelectedTextRange", AXError::cannotComplete);
    desktop.scriptAttribute(notes, "AXSubrole", AXValue{std::u16string(u"AXContentEditable")});
    EXPECT_EQ(ax().copyAttribute(element, "AXSelectedTextRange").error, AXError::cannotComplete);
    EXPECT_EQ(ax().copyAttribute(element, "AXSubrole").as<std::u16string>(), u"AXContentEditable");
    EXPECT_EQ(ax().copyAttribute(element, "AXRole").as<std::u16string>(), u"AXTextArea");

    // Passing no error lifts the failure set earlier, and the attribute answers normally again.
    desktop.failAttribute(notes, "AXSelectedTextRange", std::nullopt);
    EXPECT_TRUE(ax().copyAttribute(element, "AXSelectedTextRange").ok());

    // Only the lookup through the system-wide element fails; the application's own element still
    // tells its focused field.
    desktop.failFocusedApplication(AXError::failure);
    EXPECT_EQ(ax().copyAttribute(ax().systemWide(), "AXFocusedApplication").error, AXError::failure);
    EXPECT_TRUE(ax().copyAttribute(ax().application(notes), "AXFocusedUIElement").ok());
}

TEST_F(Accessibility, HungHostGivesATimedOutReadWithinTheLimit) {
    const AXElement element = focused();
    // The host would take an hour, so only the 30 ms messaging limit can end the read. Time is
    // taken on the real steady clock, not the fixture's `FakeClock`: at least 30 ms shows that the
    // read did wait, and the one-minute bound leaves room for a slow machine while staying far
    // from the hour.
    desktop.setHostDelay(notes, std::chrono::hours(1));
    ax().setMessagingTimeout(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    const auto read = ax().copyAttribute(element, "AXValue");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read.error, AXError::cannotComplete);
    EXPECT_FALSE(read.value.has_value());
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    EXPECT_LT(waited, std::chrono::minutes(1));

    // A slow host that answers within the limit is only slow.
    desktop.setHostDelay(notes, std::chrono::milliseconds(5));
    EXPECT_TRUE(ax().copyAttribute(element, "AXValue").ok());
}

TEST_F(Accessibility, WritesEditTheFieldAsTheHostAllows) {
    desktop.setFieldValue(field, "le chat");
    // Range {3, 4} covers "chat". Writing the selected text replaces it with the 5 units of
    // "chien" and leaves an empty selection after them, at 3 + 5 = 8.
    desktop.select(field, {3, 4});
    const AXElement element = focused();
    EXPECT_EQ(ax().setAttribute(element, "AXSelectedText", AXValue{std::u16string(u"chien")}), AXError::success);
    EXPECT_EQ(focusedValue(), u"le chien");
    EXPECT_EQ(focusedSelection(), (AXRange{8, 0}));

    // This host reports success yet changes nothing, so a caller learns whether the text went in
    // only by reading the value back.
    desktop.setSelectedTextWrites(notes, SelectedTextWrites::acceptWithoutChange);
    EXPECT_EQ(ax().setAttribute(element, "AXSelectedText", AXValue{std::u16string(u"!")}), AXError::success);
    EXPECT_EQ(focusedValue(), u"le chien");

    desktop.setSelectedTextWrites(notes, SelectedTextWrites::refuse);
    EXPECT_NE(ax().setAttribute(element, "AXSelectedText", AXValue{std::u16string(u"!")}), AXError::success);

    // This attribute is written on the application's element, not on a field, and must read back
    // as written.
    const AXElement app = ax().application(notes);
    EXPECT_EQ(ax().setAttribute(app, "AXManualAccessibility", AXValue{true}), AXError::success);
    EXPECT_EQ(ax().copyAttribute(app, "AXManualAccessibility").as<bool>(), true);
}

TEST_F(Accessibility, WithoutTrustEveryCallIsRefused) {
    desktop.setAccessibilityTrusted(false);
    EXPECT_FALSE(ax().isProcessTrusted());
    EXPECT_EQ(ax().copyAttribute(ax().systemWide(), "AXFocusedApplication").error, AXError::apiDisabled);
    EXPECT_EQ(ax().createObserver(notes, [](const AXElement&, const std::string&) {}).error, AXError::apiDisabled);
    // Without the prompt flag the call only reports the state. With it the prompt count goes up by
    // one, but the answer stays false because asking grants nothing.
    EXPECT_FALSE(ax().isProcessTrustedWithPrompt(false));
    EXPECT_EQ(desktop.trustPrompts(), 0);
    EXPECT_FALSE(ax().isProcessTrustedWithPrompt(true));
    EXPECT_EQ(desktop.trustPrompts(), 1);
}

TEST_F(Accessibility, ObserversTellFocusChangesAndCanBeMadeToFail) {
    observe(notes);
    const FieldId second = desktop.addField(window, fieldSpec("deux"));
    desktop.focusField(second);
    desktop.focusField(second);  // no change, no notice
    // Notices are queued on the main executor; without this run the list would still be empty.
    main.runUntilIdle();
    EXPECT_EQ(notices, (std::vector<std::string>{"AXFocusedUIElementChanged"}));
    // `observe()` already registered this name on the same element, so a second registration is an
    // error and not a silent success.
    EXPECT_EQ(observer->addNotification(ax().application(notes), "AXValueChanged"),
              AXError::notificationAlreadyRegistered);

    desktop.failObservers(notes, AXError::cannotComplete);
    EXPECT_EQ(ax().createObserver(notes, [](const AXElement&, const std::string&) {}).error, AXError::cannotComplete);
}

TEST_F(Accessibility, ElementsOfAQuitApplicationAreInvalid) {
    // Taken while the application still runs: after the quit, `focused()` would find no
    // application and give an empty element instead of a stale one.
    const AXElement element = focused();
    desktop.quit(notes);
    EXPECT_EQ(ax().copyAttribute(element, "AXValue").error, AXError::invalidUIElement);
    EXPECT_EQ(ax().pid(element).error, AXError::invalidUIElement);
    // The system-wide element outlives the application. It answers `noValue` because nothing has
    // the focus, unlike the stale element, which is itself invalid.
    EXPECT_EQ(ax().copyAttribute(ax().systemWide(), "AXFocusedApplication").error, AXError::noValue);
}

TEST_F(Accessibility, TextMarkersOnlyFromHostsThatGiveThem) {
    desktop.setFieldValue(field, "abc");
    const AXElement element = focused();
    EXPECT_EQ(ax().copyAttribute(element, "AXSelectedTextMarkerRange").error, AXError::attributeUnsupported);
    desktop.setGivesTextMarkers(notes, true);
    const auto markers = ax().copyAttribute(element, "AXSelectedTextMarkerRange").as<AXTextMarkerRange>();
    ASSERT_TRUE(markers);
    // The markers stand for the caret after "abc", the same place as range {3, 0}, so both ways of
    // asking must give the same rectangle.
    const auto viaMarkers = ax().copyParameterizedAttribute(element, "AXBoundsForTextMarkerRange", *markers).as<Rect>();
    const auto viaRange = ax().copyParameterizedAttribute(element, "AXBoundsForRange", AXRange{3, 0}).as<Rect>();
    // Two failed reads would compare equal below, so one of them has to be known to hold a
    // rectangle first.
    ASSERT_TRUE(viaMarkers);
    EXPECT_EQ(viaMarkers, viaRange);
}

}  // namespace
}  // namespace murmurelle
