/*
 * Adapts a KeyInterceptor to the KeyCommandInterceptor interface: calls are forwarded to the
 * interceptor it owns, while presses and refused keys come back with their key converted to the
 * interface's own Key.
 */
#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "MurmurelleInput/KeyInterceptor.h"

#include <memory>

namespace murmurelle {

// The key interceptor on a desktop's key taps, as the application object drives it.
class InterceptorKeyCommands final : public KeyCommandInterceptor {
public:
    InterceptorKeyCommands(KeyTapProvider& taps, SyntheticKeyboard& keyboard, Handler handler)
        : interceptor_(taps, keyboard, [handler = std::move(handler)](const KeyInterceptor::Press& press) {
              // The key is converted by its numeric value, and the handler's answer goes back to
              // the interceptor unchanged.
              return handler(Press{static_cast<Key>(press.key), press.event});
          }) {}

    void setRefusalNotice(std::function<void()> notice) override { interceptor_.setRefusalNotice(std::move(notice)); }
    std::vector<Refusal> refusedKeys() const override {
        std::vector<Refusal> refused;
        for (const auto& refusal : interceptor_.refusedKeys())
            refused.push_back({static_cast<Key>(refusal.key), refusal.binding});
        return refused;
    }
    bool install() override { return interceptor_.install(); }
    void setActive(bool active) override { interceptor_.setActive(active); }
    void bindKeys(const Bindings& bindings) override {
        // Only these three keys are rebound; Tab and Esc keep whatever the interceptor uses.
        interceptor_.setAcceptAllKey(bindings.acceptAll);
        interceptor_.setCommitKey(bindings.commit);
        interceptor_.setTargetCycleKey(bindings.cycleTarget);
    }
    bool replay(const KeyEvent& swallowed) override { return interceptor_.replay(swallowed); }

private:
    // The casts above need equal values in both enums. This compares cycleTarget alone, so two
    // other keys swapped in one enum would still build.
    static_assert(static_cast<int>(KeyInterceptor::Key::cycleTarget) == static_cast<int>(Key::cycleTarget));
    KeyInterceptor interceptor_;
};

}  // namespace murmurelle
