#pragma once

#include "MurmurellePlatform/SecretStore.h"

#include <filesystem>

namespace murmurelle {

// The fallback when no Secret Service answers: one file per item, mode 0600, in a folder of mode 0700
// that holds nothing else. The bytes sit on disk unencrypted, protected only by those modes, which is
// why the folder is kept apart from the data the secrets protect.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // <state>/Murmurelle/secrets: away from the application's data folder, so copying that folder
    // never copies the keys with it.
    static std::filesystem::path defaultFolder(const Folders& folders);

    SecretRead read(std::string_view service, std::string_view account) override;
    SecretOutcome write(std::string_view service, std::string_view account,
                        std::span<const unsigned char> bytes) override;
    SecretOutcome remove(std::string_view service, std::string_view account) override;

    const std::filesystem::path& folder() const { return folder_; }

    // Takes away the temporaries that item writes cut short by a kill left in `folder`. Called at the
    // start, before any item is written.
    static void removeStaleTemporaries(const std::filesystem::path& folder);

private:
    // The item's file, or empty when the names could reach outside the folder.
    std::filesystem::path itemPath(std::string_view service, std::string_view account) const;
    bool prepareFolder(int& error) const;

    std::filesystem::path folder_;
};

}  // namespace murmurelle
