/*
 * Records what the application asks of its key interceptor in a State that the test owns, and
 * leaves the application's handler there so that the test can offer keys itself.
 */
#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"

#include <vector>

namespace murmurelle::testing {

// An interceptor that the test drives: `press` plays the tap's thread offering a key.
class FakeKeyInterceptor final : public KeyInterceptor {
public:
    // Held outside the interceptor, so a test can set refuseInstall before the launch and still
    // read the rest after the application is gone. The three optional keys stay empty until their
    // setter is called.
    struct State {
        bool refuseInstall = false;
        int installs = 0;
        bool active = false;
        std::optional<AcceptAllKey> acceptAll;
        std::optional<CommitKey> commit;
        std::optional<TargetCycleKey> cycle;
        std::vector<KeyEvent> replayed;
        std::vector<Refusal> refused;
        std::function<void()> refusalNotice;
        Handler handler;
    };

    FakeKeyInterceptor(State& state, Handler handler) : state_(state) { state_.handler = std::move(handler); }

    void setRefusalNotice(std::function<void()> notice) override { state_.refusalNotice = std::move(notice); }
    std::vector<Refusal> refusedKeys() const override { return state_.refused; }
    bool install() override {
        // Counted before the answer, so a refused attempt counts too.
        ++state_.installs;
        return !state_.refuseInstall;
    }
    void setActive(bool active) override { state_.active = active; }
    void setAcceptAllKey(AcceptAllKey key) override { state_.acceptAll = key; }
    void setCommitKey(CommitKey key) override { state_.commit = key; }
    void setTargetCycleKey(TargetCycleKey key) override { state_.cycle = key; }
    bool replay(const KeyEvent& swallowed) override {
        // Only recorded: the key reaches no field.
        state_.replayed.push_back(swallowed);
        return true;
    }

private:
    State& state_;
};

}  // namespace murmurelle::testing
