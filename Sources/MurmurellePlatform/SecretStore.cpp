#include "MurmurellePlatform/SecretStore.h"

#include "MurmurellePlatform/FileSecretStore.h"
#include "MurmurellePlatform/SecretServiceStore.h"

namespace murmurelle {
namespace {

// The keyring, taking in the items that earlier runs without one left in the private file: a user who
// ran the program before their keyring answered keeps their key, and with it the history it opens. An
// item moves at its first read, and leaves the file only once the keyring holds it.
class KeyringTakingInFileItems final : public SecretStore {
public:
    KeyringTakingInFileItems(std::unique_ptr<SecretServiceStore> keyring, FileSecretStore file)
        : keyring_(std::move(keyring)), file_(std::move(file)) {}

    SecretRead read(std::string_view service, std::string_view account) override {
        SecretRead kept = keyring_->read(service, account);
        if (kept.outcome.status != SecretStatus::notFound) return kept;
        SecretRead left = file_.read(service, account);
        if (left.outcome.status != SecretStatus::success) return kept;
        // Should the keyring refuse it, the item stays in the file and serves from there.
        if (keyring_->write(service, account, left.bytes.bytes()).status == SecretStatus::success)
            file_.remove(service, account);
        return left;
    }

    SecretOutcome write(std::string_view service, std::string_view account,
                        std::span<const unsigned char> bytes) override {
        const SecretOutcome written = keyring_->write(service, account, bytes);
        // An older copy left in the file would come back once the keyring's item is removed.
        if (written.status == SecretStatus::success) file_.remove(service, account);
        return written;
    }

    SecretOutcome remove(std::string_view service, std::string_view account) override {
        const SecretOutcome removed = keyring_->remove(service, account);
        if (removed.status == SecretStatus::failure) return removed;
        const SecretOutcome fromFile = file_.remove(service, account);
        if (fromFile.status == SecretStatus::failure) return fromFile;
        if (removed.status == SecretStatus::success) return removed;
        return fromFile;
    }

    void stopWaiting() override { keyring_->stopWaiting(); }

private:
    std::unique_ptr<SecretServiceStore> keyring_;
    FileSecretStore file_;
};

}  // namespace

std::unique_ptr<SecretStore> makeSystemSecretStore(const Environment& environment, const Folders& folders) {
    FileSecretStore file(FileSecretStore::defaultFolder(folders));
    if (auto service = SecretServiceStore::connect(environment))
        return std::make_unique<KeyringTakingInFileItems>(std::move(service), std::move(file));
    return std::make_unique<FileSecretStore>(std::move(file));
}

}  // namespace murmurelle
