#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurellePlatform/Accessibility.h"

#include <memory>

namespace murmurelle {

// The accessibility service on the AT-SPI bus (libatspi). Attributes are answered from the Accessible,
// Text, Component and EditableText interfaces; offsets are converted between the toolkit's units
// (UTF-16 on Qt, code points on GTK) and the UTF-16 offsets of the interface. The focused element is
// followed from focus events, after one walk of the tree at start. Our own process's elements are
// ignored: they never become the focused element and raise no notification.
//
// libatspi is not thread-safe: each call into it holds one lock, with the state it feeds (the handles,
// the focus, the focused field's copy). The rule: the lock is held for one operation's libatspi calls
// and nothing else; never while sleeping, never across a round trip of another connection (the X
// server's active-window reads, the session bus's trust check), and the dispatcher, a thread of our
// own that runs every few milliseconds, takes it for one event at a time, so a caller waits at most
// for one call or one event, not for a whole drain. What the copy answers costs no round trip at all.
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
    AXObserverResult createObserver(ProcessId pid, AXObserverCallback callback) override;
    void setMessagingTimeout(std::chrono::milliseconds limit) override;
    std::chrono::milliseconds messagingTimeout() const override;
    // Whether the accessibility bus answers; both switch it on (org.a11y.Status.IsEnabled), which
    // makes Qt programs start their bridge. Nothing is ever shown to the user. Asked of the session
    // bus at the first call, then answered from what the dispatcher finds every 3 s.
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt(bool prompt) override;

    struct Impl;

private:
    explicit AtspiAccessibility(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace murmurelle
