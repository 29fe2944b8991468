#pragma once

#include "Murmurelle/Stores/Uuid.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleLog/Log.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>

namespace murmurelle {

// The events one file reports, all under the module ui.
struct JsonFileEvents {
    EventName loadCorruptReset;  // warning: the file is there but does not decode
    EventName encodeFailed;      // error
    EventName writeFailed;       // error
    EventName setAside;          // info: the damaged file was renamed before the first write
    EventName loadUnreadable;    // warning: something is there that cannot be read; it is kept as it is
};

// One small JSON file of the user's, read once and rewritten whole after every change. A file that
// does not decode is never overwritten: the first write after such a load renames it aside with a
// time stamp, so a hand edit gone wrong or a damaged disk block costs nothing that cannot be got back.
// One that cannot be read at all (no permission, a folder or a pipe in its place) may hold data just
// as well: it is left alone for the whole run, and the changes of the run stay in memory.
class GuardedJsonFile {
public:
    GuardedJsonFile(std::filesystem::path fileURL, JsonFileEvents events, Clock& clock);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Reads the file and hands its JSON to `decode`, which throws (JsonDecodingError or a JSON library
    // error) when the content lacks the record's shape. False when the file is missing (silently),
    // cannot be read (with its warning; later saves then write nothing) or does not decode (with the
    // warning; the file is then marked damaged). A symbolic link is read and written through.
    bool load(const std::function<void(const nlohmann::json&)>& decode);

    // Pretty-printed with sorted keys, replaced atomically. Failures are logged; the caller's data in
    // memory is unaffected either way.
    void save(const nlohmann::json& value);

    bool isDamaged() const { return damaged_; }

private:
    std::filesystem::path fileURL_;
    JsonFileEvents events_;
    Clock& clock_;
    bool damaged_ = false;
    bool keptUnread_ = false;
};

// Members of stored records. Each throws JsonDecodingError when the member is absent or of another type.
namespace storedjson {
const nlohmann::json& member(const nlohmann::json& object, const char* key);
const nlohmann::json& arrayMember(const nlohmann::json& object, const char* key);
std::string stringMember(const nlohmann::json& object, const char* key);
// An integer, also when written as an integral number such as 3.0.
std::int64_t integerMember(const nlohmann::json& object, const char* key);
double numberMember(const nlohmann::json& object, const char* key);
// A UUID string in either case.
Uuid uuidMember(const nlohmann::json& object, const char* key);
// The object of a store file: "version" must be there as an integer, its value is not compared.
void requireVersion(const nlohmann::json& file);
// A store file's object with "version" 1 beside `members`.
nlohmann::json withVersion(nlohmann::json members);
}  // namespace storedjson

}  // namespace murmurelle
