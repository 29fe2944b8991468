#include "BackendTest.h"

#include "AXClientWaits.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleDesktopX11/AtspiAccessibility.h"
#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/X11Workspace.h"
#include "MurmurelleLog/LogCapture.h"

#include <csignal>
#include <mutex>
#include <thread>

namespace murmurelle {
namespace {

class AtspiAccessibilityTest : public ::testing::TestWithParam<HostToolkit> {
protected:
    void SetUp() override {
        REQUIRE_SESSION();
        accessibility = AtspiAccessibility::open(main);
        ASSERT_TRUE(accessibility);
        keyboard = XTestKeyboard::open();
        ASSERT_TRUE(keyboard);
    }

    // The focused element once it belongs to `pid` and is a text field.
    std::optional<AXElement> focusedField(ProcessId pid) {
        std::optional<AXElement> found;
        eventually([&] {
            const auto app =
                accessibility->copyAttribute(accessibility->systemWide(), "AXFocusedApplication").as<AXElement>();
            if (!app || accessibility->pid(*app).pid != pid) return false;
            found = accessibility->copyAttribute(*app, "AXFocusedUIElement").as<AXElement>();
            return found && accessibility->copyAttribute(*found, "AXRole").as<std::u16string>() == u"AXTextField";
        });
        return found;
    }

    std::u16string value(const AXElement& element) {
        return accessibility->copyAttribute(element, "AXValue").as<std::u16string>().value_or(u"<none>");
    }

    SerialQueue main{"main"};
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<XTestKeyboard> keyboard;
};

TEST_P(AtspiAccessibilityTest, ReadsTheFocusedFieldAfterTyping) {
    ScopedHost host(GetParam());
    ASSERT_TRUE(host.host);
    EXPECT_TRUE(accessibility->isProcessTrusted());
    const auto field = focusedField(host.host->pid);
    ASSERT_TRUE(field) << "no focused text field in the host";
    // Qt 6.4 does not put a line edit's placeholder on the bus.
    if (GetParam() == HostToolkit::gtk) {
        EXPECT_EQ(accessibility->copyAttribute(*field, "AXPlaceholderValue").as<std::u16string>().value_or(u""),
                  u"Votre message");
    }
    EXPECT_FALSE(accessibility->copyAttribute(*field, "AXSubrole").ok());

    const std::u16string typed = u"Ça a été 😀 là";
    keyboard->typeText(typed);
    EXPECT_TRUE(eventually([&] { return value(*field) == typed; })) << text::fromUtf16(value(*field));
    EXPECT_EQ(host.host->text(), text::fromUtf16(typed));
    const auto caret = std::int64_t(typed.size());
    EXPECT_EQ(accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>(), (AXRange{caret, 0}));
    EXPECT_EQ(accessibility->copyAttribute(*field, "AXNumberOfCharacters").as<std::int64_t>(), caret);

    // The caret stands at the right edge of the last character, inside the field.
    const auto field_frame = [&] {
        const auto origin = accessibility->copyAttribute(*field, "AXPosition").as<Point>();
        const auto size = accessibility->copyAttribute(*field, "AXSize").as<Size>();
        return Rect{origin->x, origin->y, size->width, size->height};
    }();
    const auto caretBounds =
        accessibility->copyParameterizedAttribute(*field, "AXBoundsForRange", AXRange{caret, 0}).as<Rect>();
    const auto lastBounds =
        accessibility->copyParameterizedAttribute(*field, "AXBoundsForRange", AXRange{caret - 1, 1}).as<Rect>();
    ASSERT_TRUE(caretBounds && lastBounds);
    EXPECT_NEAR(caretBounds->x, lastBounds->maxX(), 3);
    EXPECT_GT(caretBounds->height, 5);
    EXPECT_TRUE(field_frame.contains(Point{caretBounds->x, caretBounds->midY()}));
    // The emoji: two UTF-16 units, one character, wider than a space.
    const auto emoji = accessibility->copyParameterizedAttribute(*field, "AXBoundsForRange", AXRange{9, 2}).as<Rect>();
    ASSERT_TRUE(emoji);
    EXPECT_GT(emoji->width, 3);
    EXPECT_EQ(accessibility->copyParameterizedAttribute(*field, "AXStringForRange", AXRange{9, 2}).as<std::u16string>(),
              u"😀");
    EXPECT_EQ(accessibility->copyParameterizedAttribute(*field, "AXBoundsForRange", AXRange{caret, 1}).error,
              AXError::illegalArgument);

    // Shared, the value is one string for as long as the host's text stays, and another once it changed.
    const AXSharedText shared = accessibility->copySharedTextValue(*field);
    ASSERT_EQ(shared.error, AXError::success);
    ASSERT_TRUE(shared.text);
    EXPECT_EQ(*shared.text, typed);
    EXPECT_EQ(accessibility->copySharedTextValue(*field).text, shared.text);
    keyboard->typeText(u"!");
    std::shared_ptr<const std::u16string> after;
    EXPECT_TRUE(eventually([&] {
        after = accessibility->copySharedTextValue(*field).text;
        return after && *after == typed + u"!";
    }));
    EXPECT_NE(after, shared.text);
    EXPECT_EQ(*shared.text, typed);  // what a reader holds is never changed under it
}

TEST_P(AtspiAccessibilityTest, NotifiesEditsOnTheMainExecutorAndWritesThroughEditableText) {
    ScopedHost host(GetParam());
    ASSERT_TRUE(host.host);
    const auto field = focusedField(host.host->pid);
    ASSERT_TRUE(field);
    std::mutex mutex;
    std::vector<std::string> notifications;
    std::atomic<bool> offMain{false};
    auto created =
        accessibility->createObserver(host.host->pid, [&](const AXElement& element, const std::string& name) {
            if (!main.isCurrent()) offMain = true;
            std::lock_guard lock(mutex);
            if (element == *field) notifications.push_back(name);
        });
    ASSERT_EQ(created.error, AXError::success);
    const auto app = accessibility->application(host.host->pid);
    EXPECT_EQ(created.observer->addNotification(app, "AXValueChanged"), AXError::success);
    EXPECT_EQ(created.observer->addNotification(app, "AXSelectedTextChanged"), AXError::success);
    EXPECT_EQ(created.observer->addNotification(app, "AXValueChanged"), AXError::notificationAlreadyRegistered);
    EXPECT_EQ(accessibility->createObserver(getpid(), [](const AXElement&, const std::string&) {}).error,
              AXError::illegalArgument);

    keyboard->typeText(u"bonjour");
    const auto saw = [&](const char* name) {
        return eventually([&] {
            std::lock_guard lock(mutex);
            return std::find(notifications.begin(), notifications.end(), name) != notifications.end();
        });
    };
    EXPECT_TRUE(saw("AXValueChanged"));
    EXPECT_TRUE(saw("AXSelectedTextChanged"));
    EXPECT_FALSE(offMain);
    // The first notifications come with the first letters: the rest may still be on its way.
    ASSERT_TRUE(eventually([&] { return value(*field) == u"bonjour"; })) << text::fromUtf16(value(*field));

    // Replace "jour" by "soir à vous 😀" through EditableText, caret after it.
    ASSERT_EQ(accessibility->setAttribute(*field, "AXSelectedTextRange", AXRange{3, 4}), AXError::success);
    EXPECT_TRUE(eventually([&] {
        return accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>() == AXRange{3, 4};
    }));
    ASSERT_EQ(accessibility->setAttribute(*field, "AXSelectedText", std::u16string(u"soir à vous 😀")),
              AXError::success);
    const std::u16string expected = u"bonsoir à vous 😀";
    EXPECT_TRUE(eventually([&] { return value(*field) == expected; })) << text::fromUtf16(value(*field));
    EXPECT_TRUE(eventually([&] {
        return accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>() ==
               AXRange{std::int64_t(expected.size()), 0};
    }));
    EXPECT_EQ(host.host->text(), text::fromUtf16(expected));
}

TEST_P(AtspiAccessibilityTest, APasswordFieldGivesNoValue) {
    ScopedHost host(GetParam(), HostField::password);
    ASSERT_TRUE(host.host);
    std::optional<AXElement> field;
    ASSERT_TRUE(eventually([&] {
        field = accessibility->copyAttribute(accessibility->application(host.host->pid), "AXFocusedUIElement")
                    .as<AXElement>();
        return field && accessibility->copyAttribute(*field, "AXSubrole").as<std::u16string>() == u"AXSecureTextField";
    }));
    keyboard->typeText(u"secret");
    EXPECT_TRUE(eventually([&] { return host.host->text() == "secret"; }));
    EXPECT_TRUE(eventually(
        [&] { return accessibility->copyAttribute(*field, "AXNumberOfCharacters").as<std::int64_t>() == 6; }));
    for (const char* attribute : {"AXValue", "AXSelectedText"})
        EXPECT_EQ(accessibility->copyAttribute(*field, attribute).error, AXError::noValue) << attribute;
    EXPECT_EQ(accessibility->copySharedTextValue(*field).error, AXError::noValue);
    for (const char* attribute : {"AXStringForRange", "AXAttributedStringForRange"})
        EXPECT_EQ(accessibility->copyParameterizedAttribute(*field, attribute, AXRange{0, 3}).error, AXError::noValue)
            << attribute;
    // Where the caret is stays known, so that the ghost keeps away from the field.
    EXPECT_EQ(accessibility->copyAttribute(*field, "AXSelectedTextRange").error, AXError::success);
}

// The keyboard of the session, counting what goes through it.
class CountingKeyboard final : public SyntheticKeyboard {
public:
    explicit CountingKeyboard(SyntheticKeyboard& inner) : inner_(inner) {}
    std::optional<SyntheticKeyEvent> makeKeyEvent(KeyEventSource source, std::int64_t keyCode, bool keyDown) override {
        return inner_.makeKeyEvent(source, keyCode, keyDown);
    }
    void post(const SyntheticKeyEvent& event) override {
        ++posted;
        inner_.post(event);
    }
    std::atomic<int> posted{0};

private:
    SyntheticKeyboard& inner_;
};

// A host's text area and the AX client on the session's desktop, counting the keys it posts.
struct WritingClient {
    WritingClient(HostToolkit toolkit, AtspiAccessibility& accessibility, SyntheticKeyboard& keyboard, Executor& main)
        : host(toolkit, HostField::area), events(X11EventThread::open()), keys(keyboard) {
        if (events) workspace = X11Workspace::open(*events, main);
        if (workspace) axClient = std::make_unique<AXClient>(accessibility, *workspace, keys, clock, environment);
    }
    bool ready() const { return host.host && axClient; }
    std::string whyNotReady() const {
        if (!host.host) return DesktopSession::shared().lastLaunchFailure();
        return axClient ? "" : "the X11 workspace did not open";
    }
    const testing::Host& field() const { return *host.host; }
    murmurelle::testing::WaitingAXClient waiting() { return murmurelle::testing::WaitingAXClient(*axClient); }

    // Types `reply` into the field; the field as the commit targets it once a snapshot shows it.
    std::optional<HostFieldTarget> typeReply(XTestKeyboard& keyboard, const std::string& reply) {
        keyboard.typeText(text::toUtf16(reply));
        AXSnapshot snapshot;
        if (!eventually([&] {
                snapshot = waiting().snapshot();
                return snapshot.pid == field().pid && snapshot.text == reply;
            })) {
            ADD_FAILURE() << "the snapshot shows " << snapshot.text.value_or("<none>");
            return std::nullopt;
        }
        return snapshot.target();
    }

    ScopedHost host;
    std::unique_ptr<X11EventThread> events;
    std::unique_ptr<X11Workspace> workspace;
    CountingKeyboard keys;
    SystemClock clock;
    FakeEnvironment environment;
    std::unique_ptr<AXClient> axClient;  // last: it goes first
};

// The reply commit on a real host: the reply replaced by a two-line rewrite with a skin-toned emoji (one
// character of two code points, four UTF-16 units), the line break kept and no key pressed, the field
// read back.
TEST_P(AtspiAccessibilityTest, AReplyCommitGoesThroughEditableTextWithItsLineBreakAndEmoji) {
    WritingClient writer(GetParam(), *accessibility, *keyboard, main);
    ASSERT_TRUE(writer.ready()) << writer.whyNotReady();
    auto client = writer.waiting();
    const testing::Host& host = writer.field();

    const std::string reply = "Merci 👍🏽 à vous";
    const auto target = writer.typeReply(*keyboard, reply);
    ASSERT_TRUE(target);

    const std::string rewrite = "Hello,\nthanks 👍🏽 a lot";
    // After a failed commit each check below would only wait out its limit.
    LogCapture log;
    ASSERT_TRUE(client.replaceForCommit(std::int64_t(text::graphemeCount(reply)), rewrite, *target))
        << "the client said: " <<
        [&] {
            std::string events;
            for (const auto& entry : log.entries()) events += entry.event + " ";
            return events;
        }()
        << "; the host holds [" << host.text() << "]";
    EXPECT_EQ(writer.keys.posted, 0);
    EXPECT_TRUE(eventually([&] { return host.text() == rewrite; })) << host.text();
    EXPECT_TRUE(eventually([&] {
        const auto after = client.snapshot();
        return after.text == rewrite && after.caretIndex == std::int64_t(text::toUtf16(rewrite).size());
    }));

    // A commit that keeps the start of the field replaces only the reply's characters.
    keyboard->typeText(u" 😀");
    ASSERT_TRUE(eventually([&] { return client.snapshot().text == rewrite + " 😀"; }));
    const auto again = client.snapshot().target();
    ASSERT_TRUE(again);
    EXPECT_TRUE(client.replaceForCommit(2, " 🙂", *again));
    EXPECT_TRUE(eventually([&] { return host.text() == rewrite + " 🙂"; })) << host.text();
}

// The host stopped for a moment (a loaded machine, a long redraw) right as the commit starts: its
// answers come later than the time limit, which says nothing about its field. The commit waits for it
// and goes through its editable text, and nothing reads the late answers as an empty field.
TEST_P(AtspiAccessibilityTest, ACommitGoesThroughWhenTheHostAnswersLateForAMoment) {
    WritingClient writer(GetParam(), *accessibility, *keyboard, main);
    ASSERT_TRUE(writer.ready()) << writer.whyNotReady();
    auto client = writer.waiting();
    const testing::Host& host = writer.field();

    const std::string reply = "Merci à vous 😀";
    const auto target = writer.typeReply(*keyboard, reply);
    ASSERT_TRUE(target);

    ASSERT_EQ(::kill(host.pid, SIGSTOP), 0);
    std::thread resume([pid = host.pid] {
        std::this_thread::sleep_for(500ms);
        ::kill(pid, SIGCONT);
    });
    const bool written = client.replaceForCommit(std::int64_t(text::graphemeCount(reply)), "Thanks a lot", *target);
    resume.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(writer.keys.posted, 0);
    EXPECT_TRUE(eventually([&] { return host.text() == "Thanks a lot"; }, 5s)) << host.text();
}

// The host stops answering for `stopped` as the rewrite reaches it: the rewrite is sent once, never
// typed again by keys, and the field ends with one copy of it once the host is back.
TEST_P(AtspiAccessibilityTest, LateHostGetsTheWordOnceForTheCommitsRewrite) {
    for (const auto stopped : {150ms, 300ms, 600ms}) {
        SCOPED_TRACE("stopped " + std::to_string(stopped.count()) + " ms");
        WritingClient writer(GetParam(), *accessibility, *keyboard, main);
        ASSERT_TRUE(writer.ready());
        auto client = writer.waiting();
        const testing::Host& host = writer.field();
        const std::string reply = "Merci beaucoup";
        const auto target = writer.typeReply(*keyboard, reply);
        ASSERT_TRUE(target);

        ASSERT_EQ(::kill(host.pid, SIGSTOP), 0);
        std::thread resume([pid = host.pid, stopped] {
            std::this_thread::sleep_for(stopped);
            ::kill(pid, SIGCONT);
        });
        client.replaceForCommit(std::int64_t(text::graphemeCount(reply)), "Thanks a lot", *target);
        resume.join();
        EXPECT_EQ(writer.keys.posted, 0) << "the rewrite was typed again";
        EXPECT_TRUE(eventually([&] { return host.text() == "Thanks a lot"; }, 5s)) << host.text();
        // Whatever the client answered, the host holds one copy, and keeps holding it.
        EXPECT_TRUE(eventually([&] { return client.snapshot().text == "Thanks a lot"; }, 5s));
        EXPECT_EQ(host.text(), "Thanks a lot");
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, AtspiAccessibilityTest, ::testing::Values(HostToolkit::gtk, HostToolkit::qt),
                         [](const auto& info) { return info.param == HostToolkit::gtk ? "Gtk" : "Qt"; });

}  // namespace
}  // namespace murmurelle

namespace murmurelle {
namespace {

// GTK 4 answers relative to its window, which the backend places on the screen and keeps while the
// window stays: moved by the window manager, the field and its caret are read where they went.
TEST(Gtk4WindowOrigin, TheFieldIsReadWhereItsWindowWentAfterAMove) {
    REQUIRE_SESSION();
    SerialQueue main{"main"};
    const auto accessibility = AtspiAccessibility::open(main);
    ASSERT_TRUE(accessibility);
    ScopedHost host(HostToolkit::gtk4, HostField::area);
    if (!host.host) GTEST_SKIP() << "no GTK 4 host in this build";
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    keyboard->typeText(u"Bonjour");
    std::optional<AXElement> field;
    ASSERT_TRUE(eventually([&] {
        const auto app = accessibility->application(host.host->pid);
        field = accessibility->copyAttribute(app, "AXFocusedUIElement").as<AXElement>();
        return field && accessibility->copyAttribute(*field, "AXNumberOfCharacters").as<std::int64_t>() == 7;
    }));
    const auto caretAt = [&] {
        return accessibility->copyParameterizedAttribute(*field, "AXBoundsForRange", AXRange{7, 0}).as<Rect>();
    };
    const auto before = caretAt();
    ASSERT_TRUE(before);
    EXPECT_EQ(caretAt(), before) << "kept while the window stays";

    auto display = x11::openDisplay();
    ASSERT_TRUE(display);
    const auto window = x11::activeWindow(display.get());
    ASSERT_TRUE(window);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display.get(), *window, &attributes));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display.get(), *window, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child);
    XMoveWindow(display.get(), *window, x + 80, y + 50);
    XSync(display.get(), False);
    // Where the window manager put it (it may take the request for its frame's corner).
    int movedX = x, movedY = y;
    ASSERT_TRUE(eventually([&] {
        XTranslateCoordinates(display.get(), *window, DefaultRootWindow(display.get()), 0, 0, &movedX, &movedY, &child);
        return movedX != x && movedY != y;
    })) << "the window moved";
    std::optional<Rect> after;
    EXPECT_TRUE(eventually([&] {
        after = caretAt();
        return after && std::abs(after->x - (before->x + movedX - x)) <= 1 &&
               std::abs(after->y - (before->y + movedY - y)) <= 1;
    })) << "moved by "
        << movedX - x << "," << movedY - y << "; caret before " << before->x << "," << before->y << " after "
        << (after ? std::to_string(after->x) + "," + std::to_string(after->y) : std::string("none"));
}

// A document of about a megabyte, read a stretch at a time around its caret: the stretch, the caret
// and a write at it land where the text says, with accents and emoji before the caret (GTK counts code
// points, so every emoji before an offset moves it by one) and stretches cut inside an emoji.
class LongDocumentTest : public AtspiAccessibilityTest {};

TEST_P(LongDocumentTest, AStretchTheCaretAndAWriteLandRightFarIntoTheText) {
    ScopedHost host(GetParam(), HostField::area);
    if (GetParam() == HostToolkit::gtk4 && !host.host) GTEST_SKIP() << "no GTK 4 host in this build";
    ASSERT_TRUE(host.host);
    std::optional<AXElement> field;
    ASSERT_TRUE(eventually([&] {
        const auto app = accessibility->application(host.host->pid);
        field = accessibility->copyAttribute(app, "AXFocusedUIElement").as<AXElement>();
        return field && accessibility->copyAttribute(*field, "AXRole").as<std::u16string>() == u"AXTextArea";
    }));

    std::u16string document;
    for (int line = 0; document.size() < 880'000; ++line)
        document += u"Ligne " + text::toUtf16(std::to_string(line)) + u" : déjà vu, où ça ? " +
                    (line % 7 ? u"" : u"😀 ") + u"l'été à la fenêtre.\n";
    // Taking in a megabyte takes a loaded host longer than the program's answer limit: the document is
    // this test's setting, not what it tests, so its write may take its time.
    const auto limit = accessibility->messagingTimeout();
    accessibility->setMessagingTimeout(60s);
    ASSERT_EQ(accessibility->setAttribute(*field, "AXValue", document), AXError::success);
    accessibility->setMessagingTimeout(limit);
    const auto size = std::int64_t(document.size());
    ASSERT_TRUE(eventually(
        [&] { return accessibility->copyAttribute(*field, "AXNumberOfCharacters").as<std::int64_t>() == size; }));
    EXPECT_GT(text::fromUtf16(document).size(), 1'000'000u);

    // The caret just after an emoji, far into the text.
    const auto emoji = std::int64_t(document.rfind(u"😀", document.size() - 5000));
    const std::int64_t caret = emoji + 2;
    ASSERT_EQ(accessibility->setAttribute(*field, "AXSelectedTextRange", AXRange{caret, 0}), AXError::success);
    EXPECT_TRUE(eventually([&] {
        return accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>() == AXRange{caret, 0};
    }));

    const auto stretch = [&](std::int64_t location, std::int64_t length) {
        return accessibility->copyParameterizedAttribute(*field, "AXStringForRange", AXRange{location, length})
            .as<std::u16string>()
            .value_or(u"<none>");
    };
    const auto expect = [&](const std::u16string& text, std::int64_t location, std::int64_t length) {
        return text.substr(std::size_t(location), std::size_t(length));
    };
    EXPECT_EQ(stretch(caret - 4096, 5120), expect(document, caret - 4096, 5120));
    // Cut between an emoji's two halves, at either edge.
    EXPECT_EQ(stretch(emoji + 1, 40), expect(document, emoji + 1, 40));
    EXPECT_EQ(stretch(emoji - 30, 31), expect(document, emoji - 30, 31));
    EXPECT_EQ(stretch(size - 1024, 1024), expect(document, size - 1024, 1024));
    EXPECT_EQ(accessibility->copyParameterizedAttribute(*field, "AXStringForRange", AXRange{size - 10, 11}).error,
              AXError::illegalArgument);

    // A write at the caret, then a key typed after it: the host's own event moves the offsets along.
    const std::u16string written = u"à 🙂 ";
    ASSERT_EQ(accessibility->replaceText(*field, AXRange{caret, 0}, written), AXError::success);
    document.insert(std::size_t(caret), written);
    const std::int64_t after = caret + std::int64_t(written.size());
    EXPECT_TRUE(eventually([&] {
        return accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>() == AXRange{after, 0};
    }));
    keyboard->typeText(u"é");
    document.insert(std::size_t(after), u"é");
    EXPECT_TRUE(eventually([&] {
        return accessibility->copyAttribute(*field, "AXNumberOfCharacters").as<std::int64_t>() ==
               std::int64_t(document.size());
    }));
    EXPECT_TRUE(eventually([&] { return stretch(caret - 4096, 5120) == expect(document, caret - 4096, 5120); }))
        << text::fromUtf16(stretch(caret - 20, 40));
    // A loaded host may answer a read of a megabyte later than the program's limit: asked again, as a
    // later pass would, until the answer comes; a wrong answer still fails.
    EXPECT_TRUE(eventually([&] {
        return accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>() == AXRange{after + 1, 0};
    })) << "the caret after the key typed";
    EXPECT_TRUE(eventually([&] { return stretch(size - 1024, 1024 + 5) == expect(document, size - 1024, 1024 + 5); }))
        << "the document's end";
    EXPECT_TRUE(eventually([&] { return host.host->text() == text::fromUtf16(document); }));
}

INSTANTIATE_TEST_SUITE_P(Hosts, LongDocumentTest,
                         ::testing::Values(HostToolkit::gtk, HostToolkit::gtk4, HostToolkit::qt), [](const auto& info) {
                             return info.param == HostToolkit::gtk    ? "Gtk"
                                    : info.param == HostToolkit::gtk4 ? "Gtk4"
                                                                      : "Qt";
                         });

}  // namespace
}  // namespace murmurelle
