#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/DownloadableModel.h"
#include "MurmurellePlatform/DownloadSession.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// Fetches model files into the models folder, one transfer per file, and keeps the status of each file
// for the windows to show. Lives on the main thread: every method is called there, and every status
// change is made there, the session's callbacks posting theirs to `mainExecutor`.
//
// A transfer becomes the model only when the server answered 2xx, sent the whole announced length and
// the body is a GGUF file; it is then renamed over the old file in one step, so a model in place is
// never lost to a failed transfer. Anything else leaves no file behind.
class ModelDownloadManager final : private DownloadDelegate {
public:
    struct Status {
        enum class Kind { downloading, absent, ready, failed };
        Kind kind = Kind::absent;
        double progress = 0;   // the fraction received, 0 to 1; downloading only
        bool tooSlow = false;  // failed: slower than the session's average floor (another connection may do)

        static Status downloading(double fraction) { return {Kind::downloading, fraction}; }
        static Status absent() { return {Kind::absent, 0}; }
        static Status ready() { return {Kind::ready, 0}; }
        static Status failed(bool tooSlow = false) { return {Kind::failed, 0, tooSlow}; }

        bool operator==(const Status& other) const {
            return kind == other.kind && (kind != Kind::downloading || progress == other.progress) &&
                   tooSlow == other.tooSlow;
        }
    };
    // The bytes of a running transfer as last told; `expected` is 0 when the server announced no length.
    struct Transferred {
        std::int64_t received = 0;
        std::int64_t expected = 0;
        bool operator==(const Transferred&) const = default;
    };
    // By file name.
    using StatusMap = std::map<std::string, Status>;

    // Creates the models folder when it is missing (a failure shows later, as failed transfers), and
    // removes the partial files that transfers cut by a quit left in it.
    ModelDownloadManager(Executor& mainExecutor, std::unique_ptr<DownloadSession> session,
                         std::filesystem::path modelsDir);
    ~ModelDownloadManager() override;
    ModelDownloadManager(const ModelDownloadManager&) = delete;
    ModelDownloadManager& operator=(const ModelDownloadManager&) = delete;

    // The status to show: the one recorded for the file, else what the disk says (nothing is recorded).
    Status status(const DownloadableModel& model) const;
    // Records what the disk says for each file that has no transfer running; the windows call it with
    // the rows they show.
    void refresh(const std::vector<DownloadableModel>& models);
    // Starts fetching the file unless a transfer for it is running or it is in the models folder already.
    void download(const DownloadableModel& model);

    // `onChange` runs on the main thread after each change of a recorded status, while the subscription lives.
    [[nodiscard]] Subscription observe(std::function<void(const StatusMap&)> onChange);
    const StatusMap& recordedStatuses() const { return status_.get(); }
    bool isDownloading(const std::string& filename) const { return tasks_.contains(filename); }
    // Absent when no transfer of the file runs, or none of its bytes were told yet.
    std::optional<Transferred> transferred(const std::string& filename) const;
    const std::filesystem::path& modelsDir() const { return modelsDir_; }

    // The first four bytes of every GGUF file.
    static bool hasGgufMagic(const std::filesystem::path& file);
    // The most a transfer of the model may bring: a quarter over its catalogue size and 16 MiB; 0 (no
    // limit) when the size is not known.
    static std::int64_t maxBytesFor(const DownloadableModel& model);

private:
    // The session's thread.
    void didWriteData(const DownloadTask& task, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpected) override;
    void didFinishDownloading(const DownloadTask& task, const DownloadResponse& response) override;
    void didCompleteWithError(const DownloadTask& task, const std::optional<DownloadError>& error) override;

    // The main thread.
    void setStatus(const std::string& filename, Status status);
    bool isCurrentTask(const DownloadTask& task) const;
    void finished(const DownloadTask& task, bool inPlace);
    void ended(const DownloadTask& task, bool tooSlow);
    bool holdsPlainFileName(const std::string& filename) const;
    std::filesystem::path destination(const std::string& filename) const { return modelsDir_ / filename; }
    template <class Work>
    void postToMain(Work work);

    Executor& mainExecutor_;
    const std::filesystem::path modelsDir_;
    Observable<StatusMap> status_;
    std::map<std::string, DownloadTask> tasks_;
    std::map<std::string, Transferred> transferred_;  // of the running tasks only
    ThreadChecker thread_;                            // the main thread's
    Lifetime lifetime_;                               // posted changes are dropped once it is gone
    std::unique_ptr<DownloadSession> session_;        // last: its transfers stop before the rest goes
};

}  // namespace murmurelle
