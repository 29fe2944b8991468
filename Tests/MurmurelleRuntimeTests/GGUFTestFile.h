#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle::testing {

inline void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline void appendGGUFString(std::string& out, std::string_view text) {
    appendLittleEndian(out, text.size(), 8);
    out += text;
}

// A GGUF file whose metadata ggml reads (an architecture and a token list, no tensors), padded with
// `fill` to at least `size` bytes: what a download must bring to be kept.
inline std::string ggufBody(std::size_t size, char fill = 'm', std::vector<std::string> tokens = {"a", "b"}) {
    constexpr std::uint32_t stringType = 8, arrayType = 9;
    std::string body = "GGUF";
    appendLittleEndian(body, 3, 4);  // version
    appendLittleEndian(body, 0, 8);  // tensors
    appendLittleEndian(body, 2, 8);  // key-value pairs
    appendGGUFString(body, "general.architecture");
    appendLittleEndian(body, stringType, 4);
    appendGGUFString(body, "llama");
    appendGGUFString(body, "tokenizer.ggml.tokens");
    appendLittleEndian(body, arrayType, 4);
    appendLittleEndian(body, stringType, 4);
    appendLittleEndian(body, tokens.size(), 8);
    for (const auto& token : tokens) appendGGUFString(body, token);
    body.resize(std::max(size, body.size()), fill);
    return body;
}

// A GGUF file as ggufBody writes it, with one F32 tensor of `tensorBytes` bytes (a multiple of 4)
// after its table: a model whose data section ends where the file ends.
inline std::string ggufBodyWithTensor(std::size_t tensorBytes) {
    std::string body = ggufBody(0);
    // The tensor count, right after the magic and the version.
    body.replace(8, 8, std::string("\x01\0\0\0\0\0\0\0", 8));
    appendGGUFString(body, "weights");
    appendLittleEndian(body, 1, 4);                   // dimensions
    appendLittleEndian(body, tensorBytes / 4, 8);     // elements
    appendLittleEndian(body, 0, 4);                   // F32
    appendLittleEndian(body, 0, 8);                   // offset in the data section
    body.resize((body.size() + 31) / 32 * 32, '\0');  // the default alignment
    body.append(tensorBytes, '\x01');
    return body;
}

}  // namespace murmurelle::testing
