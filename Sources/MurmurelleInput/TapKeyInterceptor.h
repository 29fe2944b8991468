#pragma once

#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleInput/KeyInterceptor.h"
#include "MurmurellePlatform/KeyTap.h"
#include "MurmurellePlatform/SyntheticKeyboard.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace murmurelle {

// The key interceptor on a desktop's key taps: the tap stays disabled until armed. Construction
// belongs to the main thread, as the calls of KeyInterceptor do. The handler is never called while a
// lock of ours is held; a slow handler gets the tap switched off by the desktop.
class TapKeyInterceptor final : public KeyInterceptor {
public:
    TapKeyInterceptor(KeyTapProvider& taps, SyntheticKeyboard& keyboard, Handler handler);
    ~TapKeyInterceptor() override;
    TapKeyInterceptor(const TapKeyInterceptor&) = delete;
    TapKeyInterceptor& operator=(const TapKeyInterceptor&) = delete;

    bool install() override;
    void setActive(bool active) override;
    void setRefusalNotice(std::function<void()> notice) override;
    std::vector<Refusal> refusedKeys() const override;
    void setAcceptAllKey(AcceptAllKey key) override;
    void setCommitKey(CommitKey key) override;
    void setTargetCycleKey(TargetCycleKey key) override;
    bool replay(const KeyEvent& swallowed) override;

    static constexpr const char* tapThreadName = "app.tessaravin.keytap";

private:
    struct Shared;

    void tellTapTheKeys();

    // The classification; first match wins: commit, cycle target, accept all, then Esc and Tab with no
    // modifier. `mods` is already masked to the modifier bits.
    static std::optional<Key> resolveKey(std::int64_t keyCode, std::uint64_t mods, std::optional<Binding> commit,
                                         std::optional<Binding> acceptAll, std::optional<Binding> cycleTarget);

    // Owned jointly with the tap's callback, which runs on another thread while the main thread may be
    // destroying the interceptor: a WeakPtr answers only on its owner's thread, so the callback holds a
    // std::weak_ptr and keeps the state alive, through a lock, for as long as it runs.
    std::shared_ptr<Shared> shared_;
    KeyTapProvider& taps_;
    SyntheticKeyboard& keyboard_;
    std::unique_ptr<KeyTap> tap_;
    ThreadChecker thread_;  // the main thread's
};

}  // namespace murmurelle
