/*
 * Turns the client's reply-style calls into plain return values. Each request passes waitForReply
 * a lambda that hands the client an executor and a reply, and the test thread blocks until that
 * reply fulfils a promise. A reply dropped unrun yields a default value instead of a hang. The
 * wrapper keeps just a reference, so copies share one client, which must outlive them.
 */
#pragma once

#include "MurmurelleAX/AXClient.h"
#include "WaitOnQueue.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmurelle::testing {

// The AX client asked from a test thread that waits for each answer.
class WaitingAXClient {
public:
    explicit WaitingAXClient(AXClient& client) : client_(client) {}

    AXClient& client() { return client_; }
    bool isTrusted() const { return client_.isTrusted(); }
    bool ensureTrusted(bool prompt) {
        // Capturing the arguments by reference works because waitForReply runs this lambda at once
        // and returns after the answer has come.
        return waitForReply<bool>([&](Executor& e, Reply<bool> r) { client_.ensureTrusted(prompt, e, std::move(r)); });
    }
    AXSnapshot snapshot() {
        return waitForReply<AXSnapshot>([&](Executor& e, Reply<AXSnapshot> r) { client_.snapshot(e, std::move(r)); });
    }
    bool replaceTrailing(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target) {
        return waitForReply<bool>([&](Executor& e, Reply<bool> r) {
            client_.replaceTrailing(deleteChars, text, target, {}, e, std::move(r));
        });
    }
    WriteOutcome insertAtCaret(const std::string& text, const HostFieldTarget& target) {
        return waitForReply<WriteOutcome>(
            [&](Executor& e, Reply<WriteOutcome> r) { client_.insertAtCaret(text, target, {}, e, std::move(r)); });
    }
    bool replaceForCommit(std::int64_t deleteChars, const std::string& text, const HostFieldTarget& target) {
        return waitForReply<bool>(
            [&](Executor& e, Reply<bool> r) { client_.replaceForCommit(deleteChars, text, target, e, std::move(r)); });
    }
    // nullopt has two readings here: the client answered with no bounds, or the reply was dropped
    // before it ran.
    std::optional<Rect> boundsForFocusedRange(std::int64_t location, std::int64_t length) {
        return waitForReply<std::optional<Rect>>([&](Executor& e, Reply<std::optional<Rect>> r) {
            client_.boundsForFocusedRange(location, length, e, std::move(r));
        });
    }
    // What the client's snapshot finds focused, for a failure to say: the application, the element's
    // role, whether a text and a caret were read.
    std::string describeFocus() {
        // One snapshot feeds the whole message, so its parts describe the same moment; pid -1
        // means that none was read.
        const AXSnapshot read = snapshot();
        return "focused: " + read.bundleID.value_or("no application") + " pid " +
               std::to_string(read.pid.value_or(-1)) + ", role " + read.role.value_or("none") + " subrole " +
               read.subrole.value_or("none") + ", " +
               (read.text ? std::to_string(read.text->size()) + " bytes of text" : std::string("no text")) + ", " +
               (read.caretIndex ? "caret " + std::to_string(*read.caretIndex) : std::string("no caret"));
    }
    // Nothing is waited for here: the callback goes to the client and stays there after this
    // wrapper is gone.
    void setOnHostAXChanged(std::function<void()> callback) { client_.setOnHostAXChanged(std::move(callback)); }

private:
    AXClient& client_;
};

// The same for a client known by reference: `waitingFor(root.axClient()).snapshot()`.
inline WaitingAXClient waitingFor(AXClient& client) {
    return WaitingAXClient(client);
}

}  // namespace murmurelle::testing
