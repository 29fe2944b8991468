// The real desktop's costs on a headless X session (Xvfb, a session bus, the accessibility bus,
// openbox) with the small Qt text host: one focused-field snapshot through AT-SPI beside the bare
// libatspi calls it rests on, one insertion typed through XTest until the host shows it, and the time
// the key tap takes to decide a grabbed key.
#include "DesktopSession.h"

#include "AXClientWaits.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/AccessibilityBus.h"
#include "MurmurelleDesktopX11/AtspiAccessibility.h"
#include "MurmurelleDesktopX11/X11KeyTap.h"
#include "MurmurelleDesktopX11/X11Workspace.h"
#include "MurmurelleDesktopX11/XInputKeyMonitor.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"

#include "Support/Percentiles.h"
#include "Support/ProcessTimes.h"
#include "Support/SmokeRun.h"
#include "Support/TimingReporter.h"

#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <dbus/dbus.h>

// After the benchmark library, whose names X's macros (None, Bool) would replace.
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::DesktopSession;
using testing::eventually;
using testing::HostField;
using testing::HostToolkit;

// 200 characters in the Qt host's field, typed once for every benchmark.
const std::string kFieldText =
    "Bonjour à tous, la réunion de demain est déplacée à jeudi matin ; merci de confirmer votre "
    "présence avant ce soir et n'hésitez pas à me contacter pour toute question sur l'ordre du jour.";

struct Session {
    std::optional<testing::Host> qt;
    std::string skip;
};

Session& session() {
    static Session shared = [] {
        Session made;
        if (!DesktopSession::shared().skipReason().empty())
            return made.skip = DesktopSession::shared().skipReason(), made;
        // Qt programs open their bridge only once the bus says accessibility is on.
        accessibility_bus::enable(2000ms);
        made.qt = DesktopSession::shared().launch(HostToolkit::qt, HostField::entry);
        if (!made.qt) return made.skip = DesktopSession::shared().lastLaunchFailure(), made;
        // A few words at a time, each batch waited for: the host takes its time with the keymap
        // changes that accented letters need.
        auto keyboard = XTestKeyboard::open();
        std::size_t typed = 0;
        while (typed < kFieldText.size() && made.skip.empty()) {
            std::size_t end = typed;
            for (int words = 0; words < 4 && end < kFieldText.size(); ++words)
                end = std::min(kFieldText.find(' ', end + 1), kFieldText.size());
            keyboard->typeText(text::toUtf16(std::string_view(kFieldText).substr(typed, end - typed)));
            if (!eventually([&] { return made.qt->text() == kFieldText.substr(0, end); }))
                made.skip = "the Qt host did not get the text: " + made.qt->text();
            typed = end;
        }
        return made;
    }();
    return shared;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states) g_object_unref(states);
    return has;
}

// The focused text element under `object`, found by a walk (done once, outside the timing).
AtspiAccessible* focusedText(AtspiAccessible* object, int depth = 0) {
    if (!object || depth > 12) return nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, nullptr);
    const bool textual = role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT;
    if (textual && hasState(object, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(object));
    const int count = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        AtspiAccessible* found = focusedText(child, depth + 1);
        if (child) g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

// What a snapshot of the field asks of the host, called straight: role, text, caret, the caret's
// rectangle and the field's.
void BM_BareAtspiCalls(benchmark::State& state) {
    if (!session().skip.empty()) return state.SkipWithError(session().skip.c_str());
    atspi_init();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* field = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !field; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && pid_t(atspi_accessible_get_process_id(app, nullptr)) == session().qt->pid) field = focusedText(app);
        if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    if (!field) return state.SkipWithError("no focused field in the Qt host");
    AtspiText* text = ATSPI_TEXT(field);
    AtspiComponent* component = ATSPI_COMPONENT(field);
    for (auto _ : state) {
        benchmark::DoNotOptimize(atspi_accessible_get_role(field, nullptr));
        gchar* all = atspi_text_get_text(text, 0, -1, nullptr);
        const int caret = atspi_text_get_caret_offset(text, nullptr);
        benchmark::DoNotOptimize(atspi_text_get_character_count(text, nullptr));
        AtspiRect* caretRect =
            atspi_text_get_character_extents(text, std::max(caret - 1, 0), ATSPI_COORD_TYPE_SCREEN, nullptr);
        AtspiRect* fieldRect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_free(all);
        if (caretRect) g_boxed_free(ATSPI_TYPE_RECT, caretRect);
        if (fieldRect) g_boxed_free(ATSPI_TYPE_RECT, fieldRect);
    }
    g_object_unref(field);
}
BENCHMARK(BM_BareAtspiCalls)->Unit(benchmark::kMicrosecond)->Apply(bench::forSecondsOrOnce<1>);

struct Program {
    SerialQueue main{"main"};
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<X11EventThread> events;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<AXClient> client;
};

Program& program() {
    static Program made;
    static const bool opened = [] {
        made.accessibility = AtspiAccessibility::open(made.main);
        made.events = X11EventThread::open();
        made.workspace = X11Workspace::open(*made.events, made.main);
        made.keyboard = XTestKeyboard::open();
        return true;
    }();
    (void)opened;
    return made;
}

// What the benchmarks opened on the session, closed before it ends: a connection left open to a server
// that goes away ends the process through Xlib's error handler, before it reports its status.
void closeProgram() {
    auto& p = program();
    p.client.reset();
    p.keyboard.reset();
    p.workspace.reset();
    p.events.reset();
    p.accessibility.reset();
}

// The program's own snapshot of the focused field, through the AT-SPI backend.
void BM_FocusedFieldSnapshot(benchmark::State& state) {
    if (!session().skip.empty()) return state.SkipWithError(session().skip.c_str());
    auto& p = program();
    if (!p.accessibility || !p.workspace || !p.keyboard) return state.SkipWithError("the X11 services did not open");
    if (!p.client)
        p.client = std::make_unique<AXClient>(*p.accessibility, *p.workspace, *p.keyboard, Clock::system(),
                                              Environment::process());
    if (!eventually([&] { return murmurelle::testing::waitingFor(*p.client).snapshot().text == kFieldText; }))
        return state.SkipWithError("the snapshot never showed the host's text");
    for (auto _ : state) benchmark::DoNotOptimize(murmurelle::testing::waitingFor(*p.client).snapshot());
}
BENCHMARK(BM_FocusedFieldSnapshot)->Unit(benchmark::kMicrosecond)->Apply(bench::forSecondsOrOnce<1>);

// One word typed through XTest, timed until the host's field holds it (the host writes its text out
// on every change): what accepting a word costs on the real desktop, its settle included.
void BM_XTestInsertionSettled(benchmark::State& state) {
    if (!session().skip.empty()) return state.SkipWithError(session().skip.c_str());
    auto& p = program();
    if (!p.keyboard) return state.SkipWithError("XTest did not open");
    std::string expected = session().qt->text();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        p.keyboard->typeText(u" déjà");
        expected += " déjà";
        while (session().qt->text() != expected) {
            if (std::chrono::steady_clock::now() - start > 5s) return state.SkipWithError("the host missed a word");
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const auto figures = bench::percentiles(micros);
    state.counters["median_ms"] = figures.medianMicros / 1000;
    state.counters["p99_ms"] = figures.p99Micros / 1000;
}
BENCHMARK(BM_XTestInsertionSettled)->Unit(benchmark::kMillisecond)->Apply(bench::iterationsOrOnce<20>);

// A grabbed key, from the fake press sent to the server until the tap's callback decides it, with the
// key monitor's raw keys and the workspace's property changes on the same X event thread, as in the
// program: the keyboard stays frozen for that long, so it is what a key held by a ghost costs.
void BM_KeyTapDecision(benchmark::State& state) {
    if (!session().skip.empty()) return state.SkipWithError(session().skip.c_str());
    auto& p = program();
    auto monitor = XInputKeyMonitor::open(*p.events, p.main, getpid());
    if (!monitor) return state.SkipWithError("XInput 2 did not open");
    auto observed = monitor->observeKeyDowns([](const KeyEvent&) {});
    std::atomic<std::int64_t> decidedAt{0};
    X11KeyTapProvider provider(*p.events);
    auto tap = provider.createTap("bench tap", [&](KeyTapEventType type, const KeyEvent& event) {
        if (type != KeyTapEventType::keyDown || event.keyCode != keycode::tab) return KeyTapVerdict::pass;
        decidedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        return KeyTapVerdict::swallow;
    });
    if (!tap) return state.SkipWithError("no key tap");
    tap->setInterceptedKeys({KeyChord{keycode::tab, 0}});
    tap->setEnabled(true);
    std::this_thread::sleep_for(200ms);
    auto sender = x11::openDisplay();
    const KeyCode tabCode = XKeysymToKeycode(sender.get(), XK_Tab);
    std::vector<double> micros;
    for (auto _ : state) {
        decidedAt = 0;
        const auto start = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(sender.get(), tabCode, True, 0);
        XFlush(sender.get());
        while (decidedAt.load() == 0) {
            if (std::chrono::steady_clock::now() - start > 2s) return state.SkipWithError("the tap never saw Tab");
        }
        const auto decided =
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(decidedAt.load()));
        micros.push_back(std::chrono::duration<double, std::micro>(decided - start).count());
        XTestFakeKeyEvent(sender.get(), tabCode, False, 0);
        XSync(sender.get(), False);
        std::this_thread::sleep_for(5ms);
    }
    const auto figures = bench::percentiles(micros);
    state.counters["median_us"] = figures.medianMicros;
    state.counters["p99_us"] = figures.p99Micros;
}
BENCHMARK(BM_KeyTapDecision)->Unit(benchmark::kMicrosecond)->Apply(bench::iterationsOrOnce<300>);

// A long document: about 200 KB in the Qt host's text area, put there through EditableText once.
struct Document {
    std::optional<testing::Host> host;
    AtspiAccessible* field = nullptr;
    std::string skip;
};

std::string longDocument() {
    std::string text;
    while (text.size() < 200 * 1024) text += kFieldText + "\n";
    return text;
}

Document& document() {
    static Document shared = [] {
        Document made;
        if (!session().skip.empty()) return made.skip = session().skip, made;
        made.host = DesktopSession::shared().launch(HostToolkit::qt, HostField::area);
        if (!made.host) return made.skip = DesktopSession::shared().lastLaunchFailure(), made;
        atspi_init();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        eventually([&] {
            const int apps = atspi_accessible_get_child_count(desktop, nullptr);
            for (int i = 0; i < apps && !made.field; ++i) {
                AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                if (app && pid_t(atspi_accessible_get_process_id(app, nullptr)) == made.host->pid)
                    made.field = focusedText(app);
                if (app) g_object_unref(app);
            }
            return made.field != nullptr;
        });
        g_object_unref(desktop);
        if (!made.field) return made.skip = "no focused text area in the Qt host", made;
        const std::string text = longDocument();
        AtspiEditableText* editable = ATSPI_EDITABLE_TEXT(made.field);
        atspi_editable_text_set_text_contents(editable, text.c_str(), nullptr);
        if (!eventually([&] { return made.host->text().size() >= text.size() - 1; }, 30s))
            made.skip = "the host did not take the document";
        return made;
    }();
    return shared;
}

// The bare libatspi reads a pass needs of the long document: its text, caret, caret rectangle.
void BM_BareAtspiCallsLongDocument(benchmark::State& state) {
    auto& doc = document();
    if (!doc.skip.empty()) return state.SkipWithError(doc.skip.c_str());
    AtspiText* text = ATSPI_TEXT(doc.field);
    for (auto _ : state) {
        gchar* all = atspi_text_get_text(text, 0, -1, nullptr);
        const int caret = atspi_text_get_caret_offset(text, nullptr);
        AtspiRect* caretRect =
            atspi_text_get_character_extents(text, std::max(caret - 1, 0), ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_free(all);
        if (caretRect) g_boxed_free(ATSPI_TYPE_RECT, caretRect);
    }
}
BENCHMARK(BM_BareAtspiCallsLongDocument)->Unit(benchmark::kMicrosecond)->Apply(bench::forSecondsOrOnce<1>);

// The field's whole length as a snapshot tells it: a long field is read around its caret only.
std::int64_t lengthShown(const AXSnapshot& snapshot) {
    if (snapshot.textLength) return *snapshot.textLength;
    return snapshot.text ? std::int64_t(text::toUtf16(*snapshot.text).size()) : -1;
}

// Whether the snapshot is of the long document, all of it in the field.
bool showsTheDocument(const AXSnapshot& snapshot) {
    static const auto length = std::int64_t(text::toUtf16(longDocument()).size());
    return lengthShown(snapshot) >= length - 1;
}

AXClient& client() {
    auto& p = program();
    if (!p.client)
        p.client = std::make_unique<AXClient>(*p.accessibility, *p.workspace, *p.keyboard, Clock::system(),
                                              Environment::process());
    return *p.client;
}

// The program's snapshot of the long document while nothing changes in it, as each 50 ms pass takes it.
void BM_FocusedFieldSnapshotLongDocument(benchmark::State& state) {
    auto& doc = document();
    if (!doc.skip.empty()) return state.SkipWithError(doc.skip.c_str());
    auto& p = program();
    if (!p.accessibility || !p.workspace || !p.keyboard) return state.SkipWithError("the X11 services did not open");
    if (!eventually([&] { return showsTheDocument(murmurelle::testing::waitingFor(client()).snapshot()); }))
        return state.SkipWithError("the snapshot never showed the document");
    for (auto _ : state) benchmark::DoNotOptimize(murmurelle::testing::waitingFor(client()).snapshot());
}
BENCHMARK(BM_FocusedFieldSnapshotLongDocument)->Unit(benchmark::kMicrosecond)->Apply(bench::forSecondsOrOnce<1>);

// Key -> snapshot in fields of growing length on the real desktop: one letter typed through XTest at
// the end of a document in a GTK 3 text area (which counts offsets in code points, so that every emoji
// before the caret matters), a GTK 4 text view and a Qt text area, timed from the press until the
// program's snapshot shows it, beside the host's own time until it wrote the key out; and the snapshot
// alone just after, the read each pass makes of the field.
// A point that fails says why in the figures, and the series goes on.
constexpr std::size_t kFieldSizes[] = {1024, 10 * 1024, 100 * 1024, 1024 * 1024};
constexpr int kSeriesKeys = 15;
constexpr HostToolkit kSeriesHosts[] = {HostToolkit::gtk, HostToolkit::gtk4, HostToolkit::qt};

struct SeriesPoint {
    std::string host;
    std::size_t bytes = 0;
    std::string failure;  // empty when the point was measured
    bench::Figures keyToSnapshot;
    bench::Figures keyToHostWrite;  // the host's own share: until it wrote the key out, before it answers
    bench::Figures snapshot;
};

std::vector<SeriesPoint>& seriesFigures() {
    static std::vector<SeriesPoint> figures;
    return figures;
}

std::u16string documentOfSize(std::size_t bytes) {
    std::string text;
    for (int line = 0; text.size() < bytes; ++line)
        text +=
            "Ligne " + std::to_string(line) + " : déjà vu, où ça ? " + (line % 7 ? "" : "😀 ") + "l'été à la fenêtre.\n";
    return text::toUtf16(text);
}

const char* hostName(HostToolkit toolkit) {
    switch (toolkit) {
        case HostToolkit::gtk: return "GTK 3";
        case HostToolkit::gtk4: return "GTK 4";
        case HostToolkit::qt: return "Qt";
        case HostToolkit::plainX: return "plain X";
    }
    return "?";
}

SeriesPoint measureKeyToSnapshot(HostToolkit toolkit, std::size_t bytes) {
    SeriesPoint point;
    point.host = hostName(toolkit);
    point.bytes = bytes;
    const auto failed = [&](std::string why) {
        point.failure = std::move(why);
        return point;
    };
    auto& p = program();
    testing::ScopedHost host(toolkit, HostField::area);
    if (!host.host) return failed(DesktopSession::shared().lastLaunchFailure());
    std::optional<AXElement> field;
    eventually([&] {
        field = p.accessibility->copyAttribute(p.accessibility->application(host.host->pid), "AXFocusedUIElement")
                    .as<AXElement>();
        return field.has_value();
    });
    if (!field) return failed("no focused field on the accessibility bus");
    const std::u16string document = documentOfSize(bytes);
    auto length = std::int64_t(document.size());
    // A megabyte takes a loaded host longer than the program's 1.5 s answer limit: an answer that is
    // late says nothing of the write, which the snapshot then shows or not.
    const auto limit = p.accessibility->messagingTimeout();
    p.accessibility->setMessagingTimeout(60s);
    const AXError written = p.accessibility->setAttribute(*field, "AXValue", document);
    p.accessibility->setAttribute(*field, "AXSelectedTextRange", AXRange{length, 0});
    p.accessibility->setMessagingTimeout(limit);
    if (written != AXError::success && written != AXError::cannotComplete)
        return failed("the host refused the document (error " + std::to_string(int(written)) + ")");
    std::int64_t shown = -1;
    if (!eventually(
            [&] { return (shown = lengthShown(murmurelle::testing::waitingFor(client()).snapshot())) == length; }, 60s))
        return failed("the snapshot showed " + std::to_string(shown) + " of the document's " + std::to_string(length) +
                      " UTF-16 units after 60 s");
    std::vector<double> keyToSnapshot, keyToHostWrite, snapshot;
    // The host writes its whole text out on every change, inside its handling of the key and before it
    // answers anyone on the bus: the file's size moving is the host's own time for the key, which no
    // reader of the bus can beat.
    const auto hostBytes = [&] {
        std::error_code ignored;
        return std::filesystem::file_size(host.host->output, ignored);
    };
    const int keys = bench::isSmokeRun() ? 2 : kSeriesKeys;
    for (int i = 0; i < keys; ++i) {
        const auto bytesBefore = hostBytes();
        // Timed from the press: a key posted bare, where typing text would wait out its settle first.
        const auto start = std::chrono::steady_clock::now();
        p.keyboard->post(*p.keyboard->makeKeyEvent(KeyEventSource::privateState, keycode::e, true));
        p.keyboard->post(*p.keyboard->makeKeyEvent(KeyEventSource::privateState, keycode::e, false));
        ++length;
        std::optional<std::chrono::steady_clock::time_point> hostWrote;
        // Asked again at once, as a pass woken by the host's change event would: a 20 ms poll would
        // measure its own period.
        while (true) {
            if (!hostWrote && hostBytes() != bytesBefore) hostWrote = std::chrono::steady_clock::now();
            if ((shown = lengthShown(murmurelle::testing::waitingFor(client()).snapshot())) == length) break;
            if (std::chrono::steady_clock::now() - start > 10s)
                return failed("key " + std::to_string(i + 1) + " not in the snapshot after 10 s (length " +
                              std::to_string(shown) + ", " + std::to_string(length) + " expected)");
        }
        const auto seen = std::chrono::steady_clock::now();
        keyToSnapshot.push_back(std::chrono::duration<double, std::micro>(seen - start).count());
        keyToHostWrite.push_back(std::chrono::duration<double, std::micro>(hostWrote.value_or(seen) - start).count());
        benchmark::DoNotOptimize(murmurelle::testing::waitingFor(client()).snapshot());
        snapshot.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - seen).count());
    }
    point.keyToSnapshot = bench::percentiles(keyToSnapshot);
    point.keyToHostWrite = bench::percentiles(keyToHostWrite);
    point.snapshot = bench::percentiles(snapshot);
    return point;
}

void BM_KeyToSnapshotByFieldSize(benchmark::State& state) {
    if (!session().skip.empty()) return state.SkipWithError(session().skip.c_str());
    auto& p = program();
    if (!p.accessibility || !p.workspace || !p.keyboard) return state.SkipWithError("the X11 services did not open");
    for (auto _ : state) {
        seriesFigures().clear();
        for (const HostToolkit toolkit : kSeriesHosts) {
            for (const std::size_t bytes : kFieldSizes) {
                seriesFigures().push_back(measureKeyToSnapshot(toolkit, bytes));
                if (bench::isSmokeRun()) break;  // the smallest field only
            }
        }
    }
    const auto failures = std::count_if(seriesFigures().begin(), seriesFigures().end(),
                                        [](const SeriesPoint& point) { return !point.failure.empty(); });
    state.counters["failed_points"] = double(failures);
}
BENCHMARK(BM_KeyToSnapshotByFieldSize)->Unit(benchmark::kSecond)->Iterations(1);

// Tab's write -> the word read back in the field, as the program's write routine confirms it, at the end
// of a 1 KB and a 1 MB document in a GTK 3 and a Qt text area: one visit to the host reading ranges,
// so that the long document costs what the short one does.
constexpr std::size_t kAcceptSizes[] = {1024, 1024 * 1024};
constexpr int kAccepts = 12;

std::optional<bench::Figures> measureAccept(HostToolkit toolkit, std::size_t bytes) {
    auto& p = program();
    testing::ScopedHost host(toolkit, HostField::area);
    if (!host.host) return std::nullopt;
    auto waiting = murmurelle::testing::waitingFor(client());
    std::optional<AXElement> field;
    eventually([&] {
        field = p.accessibility->copyAttribute(p.accessibility->application(host.host->pid), "AXFocusedUIElement")
                    .as<AXElement>();
        return field.has_value();
    });
    if (!field) return std::nullopt;
    const std::u16string document = documentOfSize(bytes);
    const auto length = std::int64_t(document.size());
    if (p.accessibility->setAttribute(*field, "AXValue", document) != AXError::success) return std::nullopt;
    p.accessibility->setAttribute(*field, "AXSelectedTextRange", AXRange{length, 0});
    if (!eventually([&] { return lengthShown(waiting.snapshot()) == length; }, 30s)) return std::nullopt;
    std::vector<double> micros;
    for (int i = 0; i < kAccepts; ++i) {
        const auto target = waiting.snapshot().target();
        if (!target) return std::nullopt;
        const auto start = std::chrono::steady_clock::now();
        if (waiting.insertAtCaret("mot ", *target) != WriteOutcome::written) return std::nullopt;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return bench::percentiles(micros);
}

void BM_AcceptReadBackByFieldSize(benchmark::State& state) {
    if (!session().skip.empty()) return state.SkipWithError(session().skip.c_str());
    auto& p = program();
    if (!p.accessibility || !p.workspace || !p.keyboard) return state.SkipWithError("the X11 services did not open");
    for (auto _ : state) {
        for (const HostToolkit toolkit : {HostToolkit::gtk, HostToolkit::qt}) {
            const char* name = toolkit == HostToolkit::gtk ? "GTK 3" : "Qt";
            std::optional<bench::Figures> shortest;
            for (const std::size_t bytes : kAcceptSizes) {
                const auto figures = measureAccept(toolkit, bytes);
                if (!figures) {
                    std::printf("accept -> word read back in a %zu KB %s field: the host did not take it\n",
                                bytes / 1024, name);
                    continue;
                }
                if (!shortest) shortest = figures;
                std::printf(
                    "accept -> word read back in a %zu KB %s field: median %.0f us, p99 %.0f us (%.2fx the 1 KB "
                    "field; goal <= 1.5)\n",
                    bytes / 1024, name, figures->medianMicros, figures->p99Micros,
                    figures->medianMicros / shortest->medianMicros);
            }
        }
    }
}
BENCHMARK(BM_AcceptReadBackByFieldSize)->Unit(benchmark::kSecond)->Iterations(1);

using bench::cpuSecondsOf;

// Every method call on the accessibility bus, counted by where it goes: to the bus daemon itself (a
// process id asked, a name looked up) or into an application. A monitor connection of its own.
class BusCallCounter {
public:
    BusCallCounter() {
        const auto address = accessibility_bus::address(2000ms);
        if (!address) return;
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address->c_str(), &error);
        if (!connection_ || !dbus_bus_register(connection_, &error)) {
            dbus_error_free(&error);
            return;
        }
        daemonPid_ = pidOf("org.freedesktop.DBus");
        registryPid_ = pidOf("org.a11y.atspi.Registry");
        DBusMessage* become = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
        const char* rule = "type='method_call'";
        const char** rules = &rule;
        dbus_uint32_t flags = 0;
        dbus_message_append_args(become, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &rules, 1, DBUS_TYPE_UINT32, &flags,
                                 DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, become, 2000, &error);
        dbus_message_unref(become);
        if (!reply) {
            dbus_error_free(&error);
            return;
        }
        dbus_message_unref(reply);
        dbus_connection_add_filter(connection_, &BusCallCounter::filter, this, nullptr);
        reader_ = std::thread([this] {
            while (!stop_ && dbus_connection_read_write_dispatch(connection_, 50)) {
            }
        });
    }
    ~BusCallCounter() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    bool watching() const { return reader_.joinable(); }
    // "Member×count, …" of the calls since the last time it was asked.
    std::string takeMembers() {
        std::lock_guard lock(mutex_);
        std::string listed;
        for (const auto& [member, count] : byMember_)
            listed += (listed.empty() ? "" : ", ") + member + "×" + std::to_string(count);
        byMember_.clear();
        return listed;
    }
    long toDaemon() const { return toDaemon_; }
    long toApplications() const { return toApplications_; }
    pid_t daemonPid() const { return daemonPid_; }
    pid_t registryPid() const { return registryPid_; }

private:
    pid_t pidOf(const char* name) {
        DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        dbus_message_append_args(ask, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, ask, 2000, &error);
        dbus_message_unref(ask);
        dbus_uint32_t pid = 0;
        if (reply) {
            dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
        return pid_t(pid);
    }
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
        auto* self = static_cast<BusCallCounter*>(data);
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
            const char* destination = dbus_message_get_destination(message);
            if (destination && std::string_view(destination) == "org.freedesktop.DBus")
                ++self->toDaemon_;
            else
                ++self->toApplications_;
            const char* member = dbus_message_get_member(message);
            std::lock_guard lock(self->mutex_);
            ++self->byMember_[member ? member : "?"];
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* connection_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<long> toDaemon_{0}, toApplications_{0};
    std::mutex mutex_;
    std::map<std::string, long> byMember_;
    pid_t daemonPid_ = 0, registryPid_ = 0;
};

// 30 s in the focused long document with no key pressed: a snapshot every 50 ms, as the passes take
// them. The figures are shares of one core (CPU time of the processes over the wall time, so a busy
// machine stretches neither) for this program, the host, the accessibility bus's daemon and its
// registry, beside what the host costs on its own over 10 s with nobody asking it anything (its caret
// blinks, its bridge idles); and the method calls each pass makes on the accessibility bus.
void BM_IdleFocusedDocument30s(benchmark::State& state) {
    auto& doc = document();
    if (!doc.skip.empty()) return state.SkipWithError(doc.skip.c_str());
    if (!eventually([&] { return showsTheDocument(murmurelle::testing::waitingFor(client()).snapshot()); }))
        return state.SkipWithError("the snapshot never showed the document");
    BusCallCounter calls;
    const auto quietSpan = bench::isSmokeRun() ? 1s : 10s, idleSpan = bench::isSmokeRun() ? 2s : 30s;
    for (auto _ : state) {
        const double alone = cpuSecondsOf(doc.host->pid);
        const auto quiet = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(quietSpan);
        const double quietWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - quiet).count();
        state.counters["host_alone_core_pct"] = 100 * (cpuSecondsOf(doc.host->pid) - alone) / quietWall;
        const double ours = cpuSecondsOf(getpid()), host = cpuSecondsOf(doc.host->pid);
        const double daemon = cpuSecondsOf(calls.daemonPid()), registry = cpuSecondsOf(calls.registryPid());
        const long toDaemon = calls.toDaemon(), toApplications = calls.toApplications();
        (void)calls.takeMembers();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        long passes = 0;
        while (std::chrono::steady_clock::now() - start < idleSpan) {
            benchmark::DoNotOptimize(murmurelle::testing::waitingFor(client()).snapshot());
            ++passes;
            next += 50ms;
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["program_core_pct"] = 100 * (cpuSecondsOf(getpid()) - ours) / wall;
        state.counters["host_core_pct"] = 100 * (cpuSecondsOf(doc.host->pid) - host) / wall;
        if (calls.watching()) {
            state.counters["bus_daemon_core_pct"] = 100 * (cpuSecondsOf(calls.daemonPid()) - daemon) / wall;
            state.counters["registry_core_pct"] = 100 * (cpuSecondsOf(calls.registryPid()) - registry) / wall;
            state.counters["app_calls_per_pass"] = double(calls.toApplications() - toApplications) / double(passes);
            state.counters["daemon_calls_per_pass"] = double(calls.toDaemon() - toDaemon) / double(passes);
            std::printf("idle calls on the accessibility bus over %ld passes: %s\n", passes,
                        calls.takeMembers().c_str());
        }
    }
}
BENCHMARK(BM_IdleFocusedDocument30s)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    // A home of its own: the accessibility switch is saved in the user's settings.
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("murmurelle-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    const int status =
        murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
            if (auto ratio =
                    reporter.ratio("BM_FocusedFieldSnapshot/min_time:1.000", "BM_BareAtspiCalls/min_time:1.000"))
                std::printf(
                    "focused-field snapshot / bare libatspi calls, Qt host, 200 characters: %.2fx (goal <= 1.2)\n",
                    *ratio);
            const auto& series = murmurelle::seriesFigures();
            for (const auto& point : series) {
                if (!point.failure.empty()) {
                    std::printf("key -> snapshot in a %zu KB %s field: failed: %s\n", point.bytes / 1024,
                                point.host.c_str(), point.failure.c_str());
                    continue;
                }
                // Beside the host's smallest field that was measured.
                const auto first = std::find_if(series.begin(), series.end(), [&](const auto& p) {
                    return p.host == point.host && p.failure.empty();
                });
                std::printf(
                    "key -> snapshot in a %zu KB %s field: median %.0f us, p99 %.0f us (%.2fx the %zu KB "
                    "field); the host's own, until it wrote the key out: median %.0f us (snapshot / host %.2fx); "
                    "the snapshot alone: median %.0f us (%.2fx)\n",
                    point.bytes / 1024, point.host.c_str(), point.keyToSnapshot.medianMicros,
                    point.keyToSnapshot.p99Micros, point.keyToSnapshot.medianMicros / first->keyToSnapshot.medianMicros,
                    first->bytes / 1024, point.keyToHostWrite.medianMicros,
                    point.keyToSnapshot.medianMicros / std::max(point.keyToHostWrite.medianMicros, 1.0),
                    point.snapshot.medianMicros, point.snapshot.medianMicros / first->snapshot.medianMicros);
            }
        });
    murmurelle::closeProgram();
    murmurelle::testing::DesktopSession::endShared();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
