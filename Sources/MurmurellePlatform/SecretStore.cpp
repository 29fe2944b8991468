#include "MurmurellePlatform/SecretStore.h"

#include "MurmurellePlatform/FileSecretStore.h"
#include "MurmurellePlatform/SecretServiceStore.h"

namespace murmurelle {

std::unique_ptr<SecretStore> makeSystemSecretStore(const Environment& environment, const Folders& folders) {
    if (auto service = SecretServiceStore::connect(environment)) return service;
    return std::make_unique<FileSecretStore>(FileSecretStore::defaultFolder(folders));
}

}  // namespace murmurelle
