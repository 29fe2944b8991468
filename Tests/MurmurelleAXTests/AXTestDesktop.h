/*
 * Builds the simulated desktop that the accessibility client is tested on, together with the hooks
 * a test uses to steer and observe it. Calls made by the client pass through a recording layer to
 * the simulated service, which either gets the call or is bypassed by a scripted answer. Pauses
 * advance a fake clock instead of taking real time, and the executor, the desktop, the sleeper and
 * the client share that one clock, so event times can be compared exactly. Scripts and holds take
 * effect only on client calls that come after them.
 */
#pragma once

#include "AXClientWaits.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmurelle::testing {

// Pauses that move the desktop's virtual clock, so posted events carry exact times. A test may hold
// the next pause until it lets it go, to look at the client while a write is halfway through.
class ClockSleeper final : public Sleeper {
public:
    explicit ClockSleeper(FakeClock& clock) : clock_(clock) {}
    void sleepFor(std::chrono::nanoseconds duration) override {
        std::unique_lock lock(mutex_);
        if (holding_) {
            paused_ = true;
            changed_.notify_all();
            // Waiting gives up the mutex, so release() can get in from the test's thread. The
            // predicate is rechecked at each wakeup, so a spurious one does not end the pause.
            changed_.wait(lock, [this] { return !holding_; });
        }
        // The clock moves only after the hold has ended and without the mutex held, so virtual
        // time stands still during a held pause.
        lock.unlock();
        clock_.advance(duration);
    }

    // Clearing paused_ keeps an earlier hold from being taken for the new one. The hold lasts
    // until release(), so it also blocks a second pause that starts before then.
    void holdNextPause() {
        std::lock_guard lock(mutex_);
        holding_ = true;
        paused_ = false;
    }
    // The limit of 30 seconds is real time, not the fake clock's. False means that no pause began
    // within it, so callers should assert the result.
    bool waitUntilPaused() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return paused_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

private:
    FakeClock& clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool paused_ = false;
};

// The desktop's accessibility service with two things added for the tests: every parameterized read
// is recorded, and the bounds of chosen ranges (or of every range) can be scripted, as hosts answer
// them in all their variety.
class RecordingAccessibility final : public AccessibilityBackend {
public:
    struct ParameterizedRead {
        std::string attribute;
        AXValue parameter;
    };

    explicit RecordingAccessibility(AccessibilityBackend& inner) : inner_(inner) {}

    // Bounds of (location, length): a rectangle, or nothing for a failed read.
    void scriptBounds(AXRange range, std::optional<Rect> rect) {
        std::lock_guard lock(mutex_);
        // An empty rect is stored as an entry too: that is how a scripted failure differs from a
        // range with no script, which goes on to the inner service. Scripting the same range again
        // replaces its answer.
        bounds_[{range.location, range.length}] = rect;
    }
    // Ranges without a scripted answer fail.
    void failUnscriptedBounds() {
        std::lock_guard lock(mutex_);
        failUnscripted_ = true;
    }
    void scriptMarkerBounds(std::optional<Rect> rect) {
        std::lock_guard lock(mutex_);
        markerBounds_ = rect;
    }
    // Returns copies made under the lock, so the caller can walk through them while the client
    // goes on recording.
    std::vector<ParameterizedRead> reads(const std::string& attribute) const {
        std::lock_guard lock(mutex_);
        std::vector<ParameterizedRead> found;
        for (const auto& read : reads_)
            if (read.attribute == attribute) found.push_back(read);
        return found;
    }
    std::vector<AXRange> rangesRead(const std::string& attribute) const {
        std::vector<AXRange> ranges;
        // No lock is taken here because reads() takes it, and std::mutex cannot be locked twice by
        // one thread. Reads whose parameter is not a range are left out.
        for (const auto& read : reads(attribute))
            if (const auto* range = std::get_if<AXRange>(&read.parameter)) ranges.push_back(*range);
        return ranges;
    }
    void clearReads() {
        std::lock_guard lock(mutex_);
        reads_.clear();
    }

    AXElement systemWide() override { return inner_.systemWide(); }
    AXElement application(ProcessId pid) override { return inner_.application(pid); }
    AXPidResult pid(const AXElement& element) override { return inner_.pid(element); }
    AXResult copyAttribute(const AXElement& element, std::string_view attribute) override {
        return inner_.copyAttribute(element, attribute);
    }
    AXResult copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                        const AXValue& parameter) override {
        {
            // The inner block ends the lock before the call is forwarded, so the inner service
            // never runs under this mutex. Recording comes first, so scripted and failing reads
            // are counted as well.
            std::lock_guard lock(mutex_);
            reads_.push_back({std::string(attribute), parameter});
            if (attribute == "AXBoundsForRange") {
                if (const auto* range = std::get_if<AXRange>(&parameter)) {
                    const auto it = bounds_.find({range->location, range->length});
                    // A script for exactly this location and length wins over
                    // failUnscriptedBounds(): with only {3, 3} scripted, {3, 2} fails if that
                    // switch is on and otherwise reaches the inner service.
                    if (it != bounds_.end()) return scripted(it->second);
                    if (failUnscripted_) return {AXError::noValue, std::nullopt};
                }
            }
            if (attribute == "AXBoundsForTextMarkerRange" && markerBounds_) return scripted(*markerBounds_);
        }
        return inner_.copyParameterizedAttribute(element, attribute, parameter);
    }
    AXError setAttribute(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        return inner_.setAttribute(element, attribute, value);
    }
    AXError replaceText(const AXElement& element, AXRange range, const std::u16string& text) override {
        // The range is forwarded unchanged and the inner service's own result is returned, so the
        // client gets no hint that the text was shortened. It can find out only by reading the
        // field back.
        if (!dropsLineBreaks_) return inner_.replaceText(element, range, text);
        std::u16string kept = text;
        std::erase(kept, u'\n');
        return inner_.replaceText(element, range, kept);
    }
    // A host whose editable text takes the write but leaves out its line breaks, as a one-line entry does.
    void dropLineBreaksOnReplace() { dropsLineBreaks_ = true; }
    AXObserverResult createObserver(ProcessId pid, AXObserverCallback callback) override {
        return inner_.createObserver(pid, std::move(callback));
    }
    void setMessagingTimeout(std::chrono::milliseconds limit) override { inner_.setMessagingTimeout(limit); }
    std::chrono::milliseconds messagingTimeout() const override { return inner_.messagingTimeout(); }
    bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
    bool isProcessTrustedWithPrompt(bool prompt) override { return inner_.isProcessTrustedWithPrompt(prompt); }

private:
    static AXResult scripted(const std::optional<Rect>& rect) {
        if (!rect) return {AXError::noValue, std::nullopt};
        return {AXError::success, AXValue(*rect)};
    }

    AccessibilityBackend& inner_;
    mutable std::mutex mutex_;
    std::vector<ParameterizedRead> reads_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::optional<Rect>> bounds_;
    bool failUnscripted_ = false;
    // Two levels of optional: the outer one empty means no script, while an outer value holding an
    // empty inner one is a scripted failure.
    std::optional<std::optional<Rect>> markerBounds_;
    // Atomic because replaceText() reads it without taking the mutex.
    std::atomic<bool> dropsLineBreaks_{false};
};

inline SimulatedFieldSpec field(std::string value, std::string role = "AXTextArea",
                                std::optional<std::string> subrole = std::nullopt) {
    SimulatedFieldSpec spec;
    spec.value = std::move(value);
    spec.role = std::move(role);
    spec.subrole = std::move(subrole);
    return spec;
}

// Sets both the secure subrole and the secure flag, so the field presents itself as a password
// field and is one for the simulation too.
inline SimulatedFieldSpec password(std::string value) {
    SimulatedFieldSpec spec = field(std::move(value), "AXTextField", "AXSecureTextField");
    spec.secure = true;
    return spec;
}

// What a snapshot holds when only the application could be named.
inline AXSnapshot bundleOnly(std::string bundleID = "org.example.Notes") {
    AXSnapshot snapshot;
    snapshot.bundleID = std::move(bundleID);
    return snapshot;
}

// A desktop with one host application ("org.example.Notes") and one focused field in its window, and
// the client on top of it.
struct AXTestDesktop {
    // The order of these members matters: each is built from references to earlier ones, the
    // executor from the clock, the desktop from both, the recording layer from the desktop.
    // Destruction runs the other way, so nothing outlives what it refers to.
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    RecordingAccessibility accessibility{desktop.accessibility()};
    FakeEnvironment environment;
    ClockSleeper sleeper{clock};
    // The process id keeps test processes that run side by side from sharing a trace file.
    std::filesystem::path traceFile =
        std::filesystem::temp_directory_path() / ("murmurelle-ax-test-" + std::to_string(::getpid()) + ".log");
    std::unique_ptr<AXClient> axClient;
    std::unique_ptr<WaitingAXClient> client;  // the same, each answer waited for

    ProcessId host = 0;
    WindowId window = 0;
    FieldId field = 0;

    explicit AXTestDesktop(SimulatedFieldSpec spec = {},
                           std::chrono::milliseconds hostCallTimeout = std::chrono::milliseconds(100)) {
        // A file left by an earlier run with the same process id would otherwise be mixed with
        // this one's.
        std::filesystem::remove(traceFile);
        host = desktop.launch("org.example.Notes", "Notes");
        window = desktop.openWindow(host, "Brouillon");
        field = desktop.addField(window, std::move(spec));
        // The field has the focus before the client is created, so a test can take a snapshot
        // straight away.
        desktop.focusField(field);
        axClient = std::make_unique<AXClient>(
            accessibility, desktop.workspace(), desktop.keyboard(), clock, environment, sleeper,
            AXClientOptions{.hostCallTimeout = hostCallTimeout, .traceFile = traceFile});
        client = std::make_unique<WaitingAXClient>(*axClient);
    }
    ~AXTestDesktop() {
        // The waiting wrapper holds a reference to the client, so it goes first. Both are gone
        // before the trace file is removed.
        client.reset();
        axClient.reset();
        std::filesystem::remove(traceFile);
    }

    // Reads the desktop directly, not through the client, so checks on the result add no
    // accessibility reads to the counts.
    std::string value() const { return text::fromUtf16(desktop.fieldValue(field)); }
    void setText(const std::string& text) { desktop.setFieldValue(field, text); }
};

}  // namespace murmurelle::testing
