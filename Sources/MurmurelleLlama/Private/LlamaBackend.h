#pragma once

namespace murmurelle {

// The process-wide llama.cpp back end. Both engines may load at once; the first to get here starts it,
// the other waits for that to finish. It is never shut down.
struct LlamaBackend {
    // Silences llama.cpp and ggml (their logs would reach the console and could quote prompt text),
    // loads the CPU back ends from the library folder, then initialises llama.cpp. A no-op after the first call.
    static void ensureStarted();
};

}  // namespace murmurelle
