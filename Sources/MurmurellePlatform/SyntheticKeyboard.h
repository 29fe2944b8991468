#pragma once

#include "MurmurellePlatform/KeyEvent.h"

#include <cstdint>
#include <optional>

namespace murmurelle {

// Where a synthetic event says it comes from: the state shared with the real keyboard (its held
// modifiers show through), or a private state of our own (no modifiers but the event's).
enum class KeyEventSource { hidSystemState, privateState };

// A synthetic key event as made, ready to be given flags and a string and then posted.
struct SyntheticKeyEvent {
    KeyEventSource source = KeyEventSource::hidSystemState;
    KeyEvent event;

    bool operator==(const SyntheticKeyEvent&) const = default;
};

// Types into whatever holds the keyboard focus, as if the user pressed the keys. Events are posted
// where the key tap sees them (before the focused application), so an armed tap may swallow our own
// events too. Any thread may call; posting returns once the event is queued, not once a host read it.
class SyntheticKeyboard {
public:
    virtual ~SyntheticKeyboard() = default;

    // A key-down or key-up of `keyCode` with no text, carrying the flags that `source` holds right
    // now. Nothing when the event cannot be made (no input device, no permission): callers make every
    // event of an edit before they post the first one.
    virtual std::optional<SyntheticKeyEvent> makeKeyEvent(KeyEventSource source, std::int64_t keyCode,
                                                          bool keyDown) = 0;
    // Hosts may keep only a prefix of a long `event.text` (about 20 UTF-16 units): split long text
    // over several events.
    virtual void post(const SyntheticKeyEvent& event) = 0;
};

}  // namespace murmurelle
