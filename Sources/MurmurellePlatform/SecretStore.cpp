#include "MurmurellePlatform/SecretStore.h"

#include "MurmurellePlatform/FileSecretStore.h"
#include "MurmurellePlatform/SecretServiceStore.h"

namespace murmurelle {

std::unique_ptr<SecretStore> makeSystemSecretStore(const Folders& folders) {
    if (auto service = SecretServiceStore::connect()) return service;
    return std::make_unique<FileSecretStore>(FileSecretStore::defaultFolder(folders));
}

}  // namespace murmurelle
