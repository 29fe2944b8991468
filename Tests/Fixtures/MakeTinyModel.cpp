/*
 * Turns the command line into one call of the model writer and reports bad usage as exit code 2, a
 * failed write as 1.
 */
#include "Fixtures/TinyModel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

static bool parseSeed(const char* text, std::uint64_t& seed) {
    char* end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so an older error would
    // reject a good seed.
    errno = 0;
    seed = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

// make-tiny-model <out.gguf> [--seed N]: the build writes the tests' tiny model with this.
int main(int argc, char** argv) {
    murmurelle::fixtures::TinyModelOptions options;
    const char* out = argc >= 2 ? argv[1] : nullptr;
    const bool seeded = argc == 4 && std::string_view(argv[2]) == "--seed" && parseSeed(argv[3], options.seed);
    if (!out || *out == '-' || (argc != 2 && !seeded)) {
        std::fprintf(stderr, "usage: make-tiny-model <out.gguf> [--seed N]\n");
        return 2;
    }
    return murmurelle::fixtures::writeTinyLlamaModel(out, options) ? 0 : 1;
}
