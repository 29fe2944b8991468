#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurellePlatform/Accessibility.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace murmurelle {

// The accessibility service on the AT-SPI bus (libatspi). Attributes are answered from the Accessible,
// Text, Component and EditableText interfaces; offsets are converted between the toolkit's units
// (UTF-16 on Qt, code points on GTK) and the UTF-16 offsets of the interface. The focused element is
// followed from focus events, after one walk of the tree at start. Our own process's elements are
// ignored: they never become the focused element and raise no notification.
//
// libatspi is not thread-safe: one thread of ours, the dispatcher, makes every call into it and owns
// the state those calls feed (the handles, the focus, the focused field's copy). It runs the bus's
// events and, between two of them, the calls of the other threads, which post each call to it and wait
// for its answer: a caller waits for one call and the events before it, each call bounded by the
// messaging timeout, and no lock is held across a round trip. Callers are never the main thread.
// libatspi attaches each application's connection to GLib's default context, whatever it is told: the
// dispatcher owns that context for its whole run, so the program's Qt must not run GLib's event loop
// on its main thread (it runs Qt's own dispatcher).
// What the copy answers costs no round trip at all; a long field's stretch costs one ranged read.
// Observer callbacks are posted to the main executor.
class AtspiAccessibility final : public AccessibilityBackend {
public:
    // Nothing when no session bus answers (no D-Bus session to find the accessibility bus on).
    static std::unique_ptr<AtspiAccessibility> open(Executor& main);
    ~AtspiAccessibility() override;

    AXElement systemWide() override;
    AXElement application(ProcessId pid) override;
    AXPidResult pid(const AXElement& element) override;
    AXResult copyAttribute(const AXElement& element, std::string_view attribute) override;
    AXSharedText copySharedTextValue(const AXElement& element) override;
    AXResult copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                        const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    // Through EditableText's delete and insert; the caret is set after the text on both toolkits.
    AXError replaceText(const AXElement& element, AXRange range, const std::u16string& text) override;
    void together(const std::function<void()>& reads) override;
    AXObserverResult createObserver(ProcessId pid, AXObserverCallback callback) override;
    void setMessagingTimeout(std::chrono::milliseconds limit) override;
    std::chrono::milliseconds messagingTimeout() const override;
    // Whether the accessibility bus answers; both switch it on (org.a11y.Status.IsEnabled), which
    // makes Qt programs start their bridge. Nothing is ever shown to the user. Asked of the session
    // bus at the first call, then answered from what the dispatcher finds every 3 s. The prompting form
    // asks afresh, on the dispatcher when the caller must not wait (the main thread).
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt(bool prompt) override;

    // The turns of GLib's default context (where libatspi keeps its connections' sources) and the
    // messages of libatspi's connections (the accessibility bus's and each application's), counted
    // since the process started by whether the dispatcher thread ran them: any run elsewhere while a
    // backend lives is a bug (debug builds abort on it).
    struct Dispatches {
        std::uint64_t onItsThread = 0;
        std::uint64_t elsewhere = 0;
        std::size_t connections = 0;
    };
    static Dispatches dispatches();

    struct Impl;

private:
    explicit AtspiAccessibility(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace murmurelle
