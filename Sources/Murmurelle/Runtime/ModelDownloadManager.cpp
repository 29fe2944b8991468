#include "Murmurelle/Runtime/ModelDownloadManager.h"

#include "MurmurelleLlama/GGUFMetadataCheck.h"

#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <utility>

namespace murmurelle {

namespace fs = std::filesystem;

static fs::path stagingPath(const fs::path& destination) {
    fs::path staging = destination;
    staging += ".part";
    return staging;
}

// A model in place: an empty file (a download cut before its first byte, a file made by hand) is no
// model, and the program reading it as one would show it installed while no model can load.
static bool isRegularFile(const fs::path& path) {
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) return false;
    const auto size = fs::file_size(path, ignored);
    return !ignored && size > 0;
}

ModelDownloadManager::ModelDownloadManager(Executor& mainExecutor, std::unique_ptr<DownloadSession> session,
                                           fs::path modelsDir)
    : mainExecutor_(mainExecutor), modelsDir_(std::move(modelsDir)), session_(std::move(session)) {
    // The models folder lies in the application's own folder, which may not exist yet: made private.
    createPrivateFolders(modelsDir_);
    // What a transfer cut by a quit or a kill left: never resumed, and no transfer runs yet.
    std::error_code error;
    for (const auto& item : fs::directory_iterator(modelsDir_, error)) {
        std::error_code ignored;
        if (item.path().extension() == ".part" && !item.is_directory(ignored)) fs::remove(item.path(), ignored);
    }
}

// The catalogue's size with room for a quantisation a little larger, so that only a body far beyond
// the model (an endless one, a terabyte announced) is cut.
std::int64_t ModelDownloadManager::maxBytesFor(const DownloadableModel& model) {
    if (model.approxSizeMB <= 0) return 0;
    constexpr std::int64_t mebibyte = 1 << 20;
    return std::int64_t(model.approxSizeMB) * mebibyte * 5 / 4 + 16 * mebibyte;
}

ModelDownloadManager::~ModelDownloadManager() = default;

bool ModelDownloadManager::hasGgufMagic(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 4> magic{};
    return in.read(magic.data(), magic.size()) && std::string_view(magic.data(), magic.size()) == "GGUF";
}

// The name comes from our own tables, but it becomes a path: it must name a file right in the folder.
bool ModelDownloadManager::holdsPlainFileName(const std::string& filename) const {
    const fs::path name(filename);
    return !filename.empty() && name.filename() == name && name != "." && name != ".." &&
           isInsideFolder(modelsDir_ / name, modelsDir_);
}

ModelDownloadManager::Status ModelDownloadManager::status(const DownloadableModel& model) const {
    const auto& recorded = status_.get();
    if (const auto found = recorded.find(model.filename); found != recorded.end()) return found->second;
    if (!holdsPlainFileName(model.filename)) return Status::absent();
    return isRegularFile(destination(model.filename)) ? Status::ready() : Status::absent();
}

void ModelDownloadManager::refresh(const std::vector<DownloadableModel>& models) {
    MURMURELLE_CHECK_THREAD(thread_);
    for (const auto& model : models) {
        if (tasks_.contains(model.filename)) continue;
        const bool present = holdsPlainFileName(model.filename) && isRegularFile(destination(model.filename));
        setStatus(model.filename, present ? Status::ready() : Status::absent());
    }
}

void ModelDownloadManager::download(const DownloadableModel& model) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (tasks_.contains(model.filename)) return;
    if (!holdsPlainFileName(model.filename)) {
        setStatus(model.filename, Status::failed());
        Log::error(LogModule::predictor, "model_download_failed");
        return;
    }
    const fs::path target = destination(model.filename);
    if (isRegularFile(target)) return;
    setStatus(model.filename, Status::downloading(0));
    DownloadTask task =
        session_->startDownload(model.url, stagingPath(target), model.filename, maxBytesFor(model), *this);
    tasks_.emplace(model.filename, std::move(task));
    Log::info(LogModule::predictor, "model_download_start");
}

std::optional<ModelDownloadManager::Transferred> ModelDownloadManager::transferred(const std::string& filename) const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto found = transferred_.find(filename);
    if (found == transferred_.end()) return std::nullopt;
    return found->second;
}

Subscription ModelDownloadManager::observe(std::function<void(const StatusMap&)> onChange) {
    MURMURELLE_CHECK_THREAD(thread_);
    return status_.observe(std::move(onChange));
}

void ModelDownloadManager::setStatus(const std::string& filename, Status status) {
    MURMURELLE_CHECK_THREAD(thread_);
    StatusMap next = status_.get();
    next[filename] = status;
    status_.set(std::move(next));
}

template <class Work>
void ModelDownloadManager::postToMain(Work work) {
    mainExecutor_.post(guarded(lifetime_.watch(), std::move(work)));
}

// A callback of a transfer that is no longer the file's (an older one) changes nothing.
bool ModelDownloadManager::isCurrentTask(const DownloadTask& task) const {
    const auto found = tasks_.find(task.taskDescription);
    return found != tasks_.end() && found->second.identifier == task.identifier;
}

void ModelDownloadManager::didWriteData(const DownloadTask& task, std::int64_t totalBytesWritten,
                                        std::int64_t totalBytesExpected) {
    if (task.taskDescription.empty()) return;
    const Transferred bytes{totalBytesWritten, std::max<std::int64_t>(totalBytesExpected, 0)};
    postToMain([this, task, bytes] {
        if (!isCurrentTask(task)) return;
        transferred_[task.taskDescription] = bytes;
        // Without an announced length there is no fraction to show, only the bytes.
        if (bytes.expected > 0)
            setStatus(task.taskDescription,
                      Status::downloading(static_cast<double>(bytes.received) / static_cast<double>(bytes.expected)));
    });
}

// Runs on the session's thread, before the session lets go of the file.
void ModelDownloadManager::didFinishDownloading(const DownloadTask& task, const DownloadResponse& response) {
    if (task.taskDescription.empty()) return;
    const fs::path& staging = task.destination;
    const fs::path target = destination(task.taskDescription);
    std::error_code error;
    const bool whole = response.statusCode >= 200 && response.statusCode < 300 &&
                       (!response.expectedBytes || *response.expectedBytes == response.receivedBytes) &&
                       fs::file_size(staging, error) == static_cast<std::uintmax_t>(response.receivedBytes) && !error &&
                       hasGgufMagic(staging) &&
                       // A file that llama.cpp would refuse, or abort the process on, never shows as ready.
                       checkGGUFMetadata(staging) == GGUFMetadataVerdict::usable;
    bool inPlace = false;
    if (whole) {
        // One rename over the old file: until it succeeds, the model in place stays whole.
        fs::rename(staging, target, error);
        inPlace = !error && isRegularFile(target);
    }
    if (!inPlace) fs::remove(staging, error);
    postToMain([this, task, inPlace] { finished(task, inPlace); });
}

void ModelDownloadManager::didCompleteWithError(const DownloadTask& task, const std::optional<DownloadError>& error) {
    if (!error || task.taskDescription.empty()) return;
    // A cut transfer is never resumed, so its bytes are of no use.
    std::error_code ignored;
    fs::remove(task.destination, ignored);
    postToMain([this, task, tooSlow = error->tooSlow] { ended(task, tooSlow); });
}

void ModelDownloadManager::finished(const DownloadTask& task, bool inPlace) {
    if (!isCurrentTask(task)) return;
    tasks_.erase(task.taskDescription);
    transferred_.erase(task.taskDescription);
    setStatus(task.taskDescription, inPlace ? Status::ready() : Status::failed());
    if (inPlace) {
        Log::info(LogModule::predictor, "model_download_done");
    } else {
        Log::error(LogModule::predictor, "model_download_failed");
    }
}

void ModelDownloadManager::ended(const DownloadTask& task, bool tooSlow) {
    // After its completion the task is forgotten already; an error that still follows keeps a file in place.
    const auto found = tasks_.find(task.taskDescription);
    if (found != tasks_.end() && found->second.identifier != task.identifier) return;
    if (found != tasks_.end()) {
        tasks_.erase(found);
        transferred_.erase(task.taskDescription);
    }
    const auto& recorded = status_.get();
    const auto entry = recorded.find(task.taskDescription);
    if (entry == recorded.end() || entry->second.kind != Status::Kind::ready)
        setStatus(task.taskDescription, Status::failed(tooSlow));
    if (tooSlow)
        Log::error(LogModule::predictor, "model_download_too_slow");
    else
        Log::error(LogModule::predictor, "model_download_failed");
}

}  // namespace murmurelle
