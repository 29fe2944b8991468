// The pending corpus: imported a batch at a time between the store's other operations, resumed where it
// stopped after a quit.
#include "MurmurellePersonalization/TypingHistoryDatabase.h"

#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleLog/Log.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace murmurelle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view importedBundleID = "com.intercom.conversations";

// Which file the progress speaks of: a corpus put in its place is another one, imported from its start.
struct CorpusIdentity {
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const CorpusIdentity&) const = default;
};

std::optional<CorpusIdentity> identityOf(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(file, error))) return std::nullopt;
    const auto size = fs::file_size(file, error);
    if (error) return std::nullopt;
    const auto modified = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return CorpusIdentity{size, std::int64_t(modified.time_since_epoch().count())};
}

// Collects the strings of a JSON array of strings, each cut to what an entry may hold, as the parser
// meets them: the file is never held whole. Anything but strings in one array fails the parse.
class CorpusStrings : public nlohmann::json::json_sax_t {
public:
    explicit CorpusStrings(std::size_t skip) : skip_(skip) {}

    std::vector<std::string> texts;
    std::size_t seen = 0;

    bool string(string_t& value) override {
        if (depth_ != 1) return false;
        if (seen++ < skip_) return true;
        TypingHistoryEntry entry;
        entry.accepted = std::move(value);
        texts.push_back(TypingHistoryDatabase::capped(std::move(entry)).accepted);
        return true;
    }
    bool start_array(std::size_t) override { return ++depth_ == 1; }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::size_t skip_;
    int depth_ = 0;
};

}  // namespace

struct TypingHistoryDatabase::PendingImport {
    fs::path file;
    fs::path progressFile;
    CorpusIdentity identity;
    std::vector<std::string> texts;  // those not imported yet
    std::size_t next = 0;            // into texts
    std::size_t doneBefore = 0;      // imported by earlier runs
    int rowsBefore = 0;
};

static fs::path progressFileOf(const fs::path& corpus) {
    fs::path progress = corpus;
    progress += ".progress";
    return progress;
}

// How many texts of this very file earlier runs imported.
static std::size_t importedBefore(const fs::path& progressFile, const CorpusIdentity& identity) {
    const JsonFileRead read = readJsonFile(progressFile);
    if (read.status != JsonFileStatus::loaded || !read.value.is_object()) return 0;
    const auto& value = read.value;
    const auto number = [&value](const char* key) -> std::optional<std::int64_t> {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_number_integer()) return std::nullopt;
        return found->get<std::int64_t>();
    };
    const auto size = number("size"), modified = number("modified"), imported = number("imported");
    if (!size || !modified || !imported || *imported < 0) return 0;
    if (CorpusIdentity{std::uintmax_t(*size), *modified} != identity) return 0;
    return std::size_t(*imported);
}

bool TypingHistoryDatabase::beginPendingImport() {
    const fs::path file = fileURL_.parent_path() / "corpus-import.json";
    // A progress write cut short by a quit left its temporary; nothing but this queue writes that file.
    // A history left closed touches nothing of its folder.
    if (secrets_ != nullptr || injectedKey_) removeStaleTemporaries(progressFileOf(file));
    const auto identity = identityOf(file);
    if (!identity) return false;
    load();
    // Closed: the file stays, for the next launch.
    if (!db_) return false;
    auto pending = std::make_shared<PendingImport>();
    pending->file = file;
    pending->progressFile = progressFileOf(file);
    pending->identity = *identity;
    pending->doneBefore = importedBefore(pending->progressFile, *identity);
    std::ifstream in(file, std::ios::binary);
    CorpusStrings strings(pending->doneBefore);
    if (!in || !nlohmann::json::sax_parse(in, &strings)) return false;
    pending->texts = std::move(strings.texts);
    pending->rowsBefore = rowCount();
    import_ = std::move(pending);
    return true;
}

std::optional<int> TypingHistoryDatabase::importNextBatch() {
    if (!import_) return 0;
    load();
    if (!db_) {
        import_.reset();
        return 0;
    }
    PendingImport& pending = *import_;
    const std::size_t end = std::min(pending.texts.size(), pending.next + importBatchSize);
    if (pending.next < end) {
        SqliteTransaction transaction(*db_);
        if (!transaction.isOpen()) {
            import_.reset();
            return 0;
        }
        for (; pending.next < end; ++pending.next) {
            const TypingHistoryEntry entry{clock_.wallNow(),
                                           "",
                                           std::move(pending.texts[pending.next]),
                                           std::string(importedBundleID),
                                           std::nullopt,
                                           EntrySource::prose};
            if (!passesFilters(entry)) continue;
            deleteDuplicate(entry);
            insert(entry);
            purgeIfNeeded();
        }
        if (!transaction.commit()) {
            import_.reset();
            return 0;
        }
        // A quit from here on resumes after this batch. Written after the commit: a kill between the two
        // imports the batch again, and the de-duplication makes that harmless.
        writeJsonFileAtomically(pending.progressFile, {{"size", pending.identity.size},
                                                       {"modified", pending.identity.modified},
                                                       {"imported", pending.doneBefore + pending.next}});
        if (pending.next < pending.texts.size()) return std::nullopt;
    }
    const int added = rowCount() - pending.rowsBefore;
    std::error_code ignored;
    fs::remove(pending.file, ignored);
    fs::remove(pending.progressFile, ignored);
    import_.reset();
    Log::info(LogModule::context, "corpus_import_done", added);
    return added;
}

}  // namespace murmurelle
