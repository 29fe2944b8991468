/*
 * Gives each store test a private directory on disk, with helpers that read and write whole files,
 * so a test can plant a file before a store loads it and look at the bytes a store leaves. The
 * directory lives exactly as long as the object, so whatever uses its path or clock has to be
 * declared after it.
 */
#pragma once

#include "MurmurelleBase/Clock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace murmurelle::testing {

// A fresh folder per test, removed afterwards, and the clock that stamps the files set aside in it.
class StoreTestFolder {
public:
    StoreTestFolder() {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() / ("murmurelle-stores-" + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~StoreTestFolder() {
        // The overload with an error code does not throw. An exception leaving a destructor would
        // end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the directory while the original still uses it.
    StoreTestFolder(const StoreTestFolder&) = delete;
    StoreTestFolder& operator=(const StoreTestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::vector<std::string> fileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        // Directory iteration has no set order, so names are sorted to compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeClock clock;

private:
    std::filesystem::path path_;
};

inline std::string readText(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace murmurelle::testing
