#include "MurmurellePlatform/DownloadSession.h"

#include <gtest/gtest.h>

namespace murmurelle {

TEST(DownloadAddressTest, HttpsAnywhereAndPlainHttpOnlyToThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://models.example.org/owner/repo/resolve/main/file.gguf", true},
        {"HTTPS://models.example.org:8443/file.gguf", true},
        {"http://127.0.0.1:8080/file.gguf", true},
        {"http://127.254.3.9/file.gguf", true},
        {"http://localhost/file.gguf", true},
        {"http://[::1]:9000/file.gguf", true},
        {"http://models.example.org/file.gguf", false},
        {"http://10.0.0.8/file.gguf", false},
        {"http://192.168.1.1/file.gguf", false},
        {"http://127.0.0.1.example.org/file.gguf", false},
        {"http://127.1/file.gguf", false},
        {"http://0177.0.0.1/file.gguf", false},
        {"http://127.0.0.1@models.example.org/file.gguf", false},
        {"https://user:secret@models.example.org/file.gguf", false},
        {"http://[::2]/file.gguf", false},
        {"http://127.0.0.1:80x/file.gguf", false},
        {"ftp://models.example.org/file.gguf", false},
        {"file:///etc/passwd", false},
        {"models.example.org/file.gguf", false},
        {"https:///file.gguf", false},
        {"https://models.example.org/file name.gguf", false},
        {"https://models.example.org\\@other/file.gguf", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedDownloadAddress(c.url), c.allowed) << c.url;
}

}  // namespace murmurelle
