#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// Where model files are downloaded from: one public hosting service, one owner per repository. Kept
// in one place so that a mirror is one edit.
struct ModelHosting {
    ModelHosting() = delete;

    static constexpr std::string_view host = "https://huggingface.co";

    // host/owner/repository/resolve/main/file
    static std::string fileURL(std::string_view owner, std::string_view repository, std::string_view file) {
        std::string url(host);
        url.append("/").append(owner).append("/").append(repository).append("/resolve/main/").append(file);
        return url;
    }
};

}  // namespace murmurelle
