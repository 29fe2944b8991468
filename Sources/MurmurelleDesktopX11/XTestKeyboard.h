#pragma once

#include "MurmurellePlatform/SyntheticKeyboard.h"

#include <memory>
#include <string_view>

namespace murmurelle {

// Synthetic keys through the XTest extension, on a connection of its own. Characters the keymap lacks
// are bound to keycodes that no key uses, taken in turn; the keymap is put back when the keyboard goes.
class XTestKeyboard final : public SyntheticKeyboard {
public:
    // Nothing when no X server answers or it lacks XTest.
    static std::unique_ptr<XTestKeyboard> open();
    ~XTestKeyboard() override;

    std::optional<SyntheticKeyEvent> makeKeyEvent(KeyEventSource source, std::int64_t keyCode, bool keyDown) override;
    // A key (no text) posted by a thread that must not wait (the main one replaying a key the tap let
    // go) while the connection is busy typing a text goes after that text, sent by the typing thread:
    // the caller does not wait for it.
    void post(const SyntheticKeyEvent& event) override;

    // Types `text` into the focused window, whatever its characters.
    void typeText(std::u16string_view text);

    struct State;

private:
    explicit XTestKeyboard(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace murmurelle
