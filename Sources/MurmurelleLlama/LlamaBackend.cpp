#include "MurmurelleLlama/Private/LlamaBackend.h"

#include <ggml-backend.h>
#include <ggml.h>
#include <llama.h>

#include <mutex>

namespace murmurelle {

static void discardLibraryLog(ggml_log_level, const char*, void*) {}

void LlamaBackend::ensureStarted() {
    static std::once_flag backendOnce;
    std::call_once(backendOnce, [] {
        llama_log_set(discardLibraryLog, nullptr);
        ggml_log_set(discardLibraryLog, nullptr);
        // Without this the prebuilt library knows no back end, and every model load fails.
        ggml_backend_load_all_from_path(MURMURELLE_LLAMA_LIB_DIR);
        llama_backend_init();
    });
}

}  // namespace murmurelle
