#pragma once

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/SecretStore.h"

#include <chrono>
#include <functional>
#include <string>

namespace murmurelle::fixtures {

// A personal history of `count` entries in the program's own file of these folders, written the way the
// program writes it and under the key it will find there: what a user's earlier runs left behind.
// `entry(i)` makes the i-th entry. False when the writes did not all end in time.
inline bool seedHistory(const Folders& folders, int count, const std::function<TypingHistoryEntry(int)>& entry) {
    auto secrets = makeSystemSecretStore(Environment::process(), folders);
    FakeClock clock;
    ManualExecutor caller(clock);
    SerialQueue queue("seeded-history");
    TypingHistoryStore store(
        TypingHistoryStore::defaultFileURL(folders), *secrets, [](std::string_view) { return true; }, queue, clock);
    int stored = 0;
    for (int i = 0; i < count; ++i) store.append(entry(i), caller, [&stored](bool) { ++stored; });
    return caller.runUntil([&] { return stored == count; }, std::chrono::minutes(5));
}

}  // namespace murmurelle::fixtures
