/*
 * Downloads files over HTTP on one worker thread that drives a libcurl multi handle. A caller's
 * request goes into a locked queue and wakes the thread, which creates the destination file,
 * attaches a transfer and writes the body as libcurl delivers it. Delegates are called on that
 * worker thread: progress first, then didFinishDownloading if a response came through, then
 * didCompleteWithError, whose error is empty on success. The reachability probe is separate and
 * blocks the thread that calls it.
 */
#include "MurmurellePlatform/CurlDownloadSession.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace murmurelle {

namespace {

// A request on its way from startDownload to the worker. The delegate is not owned and must stay
// alive until its last call.
struct Pending {
    DownloadTask task;
    DownloadDelegate* delegate;
};

// One running transfer; touched only on the worker thread.
struct Transfer {
    DownloadTask task;
    DownloadDelegate* delegate = nullptr;
    // This handle and the descriptor below are owned, but released by Worker::close, not by a
    // destructor.
    CURL* easy = nullptr;
    int fd = -1;
    int redirects = 0;
    // The callbacks can only tell libcurl to stop, so they leave the reason in these two flags for
    // finish() to report.
    bool tooLarge = false;
    bool tooSlow = false;
    std::chrono::steady_clock::time_point started;
    long averageBytesPerSecond = 0;
    std::chrono::seconds averageAfter{0};
    std::int64_t written = 0;
    std::int64_t lastReported = -1;  // per mille of a known length, else bytes
    // libcurl keeps a pointer to this array, so a Transfer must not change address while its
    // handle lives.
    char errorText[CURL_ERROR_SIZE] = {};
};

}  // namespace

// Sessions and the static probe can both get here first, from different threads.
static void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// 0 as long as no response has come in.
static long responseCode(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

static bool isSuccess(long status) {
    return status >= 200 && status < 300;
}
// Other 3xx codes, such as 304, are not followed and end as ordinary responses.
static bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// write() may take only part of the block, so the loop goes on from where it stopped. An
// interrupted call is retried; a return of 0 counts as failure, which keeps the loop from
// spinning.
static bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Progress goes out once per thousandth of a known length (once per MiB otherwise), so that a large
// file does not flood the main thread with a task per network read.
static void reportProgress(Transfer& transfer) {
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // With 12,345 bytes of 5,000,000 the mark is 2, and the next report comes at 15,000. Without a
    // length, 3,500,000 bytes give mark 3. As lastReported starts at -1, mark 0 is reported too.
    const std::int64_t mark = length > 0 ? transfer.written * 1000 / length : transfer.written >> 20;
    if (mark == transfer.lastReported) return;
    transfer.lastReported = mark;
    transfer.delegate->didWriteData(transfer.task, transfer.written, length > 0 ? length : 0);
}

// libcurl takes any return other than the full byte count as a failure and ends the transfer.
// Hence a dropped body still returns `bytes`, and the two refusals return 0.
static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // An error page or a redirect's body is read and dropped: only a 2xx body can become the file.
    if (!isSuccess(responseCode(transfer.easy))) return bytes;
    // An endless body would fill the disk before anything else stopped it.
    if (transfer.task.maxBytes > 0 && transfer.written + static_cast<std::int64_t>(bytes) > transfer.task.maxBytes) {
        // Tested before the write, so the file never passes the limit: with 1000 allowed and 900
        // written, a block of 100 goes in and one of 101 ends the transfer.
        transfer.tooLarge = true;
        return 0;
    }
    if (!writeAll(transfer.fd, data, bytes)) return 0;  // the transfer then fails with a write error
    transfer.written += static_cast<std::int64_t>(bytes);
    reportProgress(transfer);
    return bytes;
}

// Called by libcurl about once a second, bytes or not: the whole transfer's average against the floor.
static int checkAverage(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto elapsed = std::chrono::steady_clock::now() - transfer.started;
    // A floor of zero or less turns the test off, and a slow start is forgiven until averageAfter
    // has passed.
    if (transfer.averageBytesPerSecond <= 0 || elapsed < transfer.averageAfter) return 0;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // With a floor of 1000, 30,000 bytes after 60 s average 500 and end the transfer.
    if (static_cast<double>(transfer.written) / seconds >= static_cast<double>(transfer.averageBytesPerSecond))
        return 0;
    transfer.tooSlow = true;
    return 1;  // ends the transfer
}

// The transfers and their handles belong to the worker thread. Other threads touch only the queue,
// the two atomics and curl_multi_wakeup, which libcurl allows from any thread.
struct CurlDownloadSession::Worker {
    explicit Worker(Limits limits) : limits(limits) {
        initialiseCurlOnce();
        multi = curl_multi_init();
        thread = std::thread([this] { run(); });
    }

    ~Worker() {
        // The flag goes up before the wakeup, so the woken loop sees it. Only after the join may
        // this thread touch `running`, and the easy handles must leave the multi handle before it
        // is cleaned up. Transfers cut off here get no delegate call.
        stopping.store(true);
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& [easy, transfer] : running) close(*transfer);
        curl_multi_cleanup(multi);
    }

    void enqueue(Pending pending) {
        {
            const std::lock_guard lock(mutex);
            queue.push_back(std::move(pending));
        }
        // A wakeup sent while the worker is not polling is kept and makes its next poll return at
        // once, so a request queued just before the poll does not wait out the second.
        curl_multi_wakeup(multi);
    }

    void run() {
        while (!stopping.load()) {
            startQueued();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            collectFinished();
            // Sleeps until a socket, a libcurl timer or a wakeup asks for work, one second at
            // most.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    void startQueued() {
        std::deque<Pending> batch;
        {
            const std::lock_guard lock(mutex);
            // The lock covers the swap alone. start() opens files and may call a delegate, which
            // can then call startDownload without a deadlock.
            batch.swap(queue);
        }
        for (auto& pending : batch) start(std::move(pending));
    }

    void start(Pending pending) {
        // Refused before the destination is touched, so a file already there survives. Past this
        // point the old file is removed, even if the download fails later.
        if (!isAllowedDownloadAddress(pending.task.url)) {
            pending.delegate->didCompleteWithError(pending.task, DownloadError{"address refused"});
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->task = std::move(pending.task);
        transfer->delegate = pending.delegate;
        // Made anew, never opened through what stands there: a link planted at the destination would
        // have the body overwrite the file it points at.
        if (::unlink(transfer->task.destination.c_str()) != 0 && errno != ENOENT) {
            transfer->delegate->didCompleteWithError(
                transfer->task, DownloadError{std::string("cannot replace: ") + std::strerror(errno)});
            return;
        }
        // O_EXCL makes the open fail if something has appeared at the path since the unlink;
        // O_CLOEXEC keeps the descriptor out of programs this process launches.
        transfer->fd =
            ::open(transfer->task.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (transfer->fd < 0) {
            transfer->delegate->didCompleteWithError(
                transfer->task, DownloadError{std::string("cannot write: ") + std::strerror(errno)});
            return;
        }
        transfer->easy = curl_easy_init();
        CURL* easy = transfer->easy;
        curl_easy_setopt(easy, CURLOPT_URL, transfer->task.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, hop by hop, so each address passes the same check as the first.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, which does not suit a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectSeconds);
        // These two catch a transfer that stalls; checkAverage catches one that keeps trickling
        // just above this speed.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.minimumBytesPerSecond);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stalledSeconds);
        transfer->started = std::chrono::steady_clock::now();
        transfer->averageBytesPerSecond = limits.averageBytesPerSecond;
        transfer->averageAfter = limits.averageAfter;
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkAverage);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
        // Progress calls are off by default, and checkAverage would never run without this.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        // An announced length above the limit fails before the first byte.
        if (transfer->task.maxBytes > 0)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer->task.maxBytes));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Murmurelle");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_multi_add_handle(multi, easy);
        // The callbacks hold the Transfer's raw address. Moving the unique_ptr into the map
        // changes its owner, not that address.
        running.emplace(easy, std::move(transfer));
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto found = running.find(message->easy_handle);
            if (found == running.end()) continue;
            // The result is passed by value because the message does not outlive the removal of
            // its handle, which finish() performs.
            finish(found, message->data.result);
        }
    }

    void finish(std::map<CURL*, std::unique_ptr<Transfer>>::iterator found, CURLcode result) {
        Transfer& transfer = *found->second;
        const long status = responseCode(transfer.easy);
        // After a followed redirect the transfer stays in `running` under the same handle, and the
        // delegate hears nothing yet.
        if (result == CURLE_OK && isRedirect(status) && followRedirect(transfer)) return;

        std::optional<DownloadError> error;
        std::optional<DownloadResponse> response;
        // The flags come before the result: a callback's refusal also shows up as a libcurl error,
        // but with a text that hides the real reason.
        if (transfer.tooLarge) {
            error = DownloadError{"body larger than the limit"};
        } else if (transfer.tooSlow) {
            error = DownloadError{"slower than " + std::to_string(limits.averageBytesPerSecond) +
                                      " bytes a second on average after " +
                                      std::to_string(limits.averageAfter.count()) + " s",
                                  true};
        } else if (result != CURLE_OK) {
            error = DownloadError{transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(result)};
        } else if (isRedirect(status)) {
            // Below the hop limit, the hop was refused for a missing or disallowed address.
            error = DownloadError{transfer.redirects >= maxRedirects ? "too many redirects" : "redirect refused"};
        } else {
            // Reached by a 404 as well, with nothing written, so the delegate has to look at the
            // status. A length of -1 means unknown, while 0 is a real length.
            curl_off_t length = -1;
            curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            response = DownloadResponse{status, length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt,
                                        transfer.written};
        }
        // Taken out of the map and closed before the delegate is called, so didFinishDownloading
        // finds the file with its descriptor already closed.
        auto owned = std::move(found->second);
        running.erase(found);
        close(*owned);
        if (response) owned->delegate->didFinishDownloading(owned->task, *response);
        owned->delegate->didCompleteWithError(owned->task, error);
    }

    // False when the hop is refused; the transfer then ends as a failure.
    bool followRedirect(Transfer& transfer) {
        // libcurl gives the absolute address it would have gone to, or null when the response
        // named none.
        char* location = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr || transfer.redirects >= maxRedirects || !isAllowedDownloadAddress(location))
            return false;
        ++transfer.redirects;
        const std::string next(location);  // owned by the handle, which the next option resets
        // A finished handle runs again only once it is removed and added back. The file opened for
        // the first address serves each hop, as redirect bodies are never written to it.
        curl_multi_remove_handle(multi, transfer.easy);
        curl_easy_setopt(transfer.easy, CURLOPT_URL, next.c_str());
        transfer.written = 0;
        transfer.lastReported = -1;
        curl_multi_add_handle(multi, transfer.easy);
        return true;
    }

    // Harmless when repeated, since both resources are marked as gone. Runs on the worker thread,
    // or after it has been joined.
    void close(Transfer& transfer) {
        if (transfer.easy) {
            curl_multi_remove_handle(multi, transfer.easy);
            curl_easy_cleanup(transfer.easy);
            transfer.easy = nullptr;
        }
        if (transfer.fd >= 0) ::close(transfer.fd);
        transfer.fd = -1;
    }

    const Limits limits;
    std::mutex mutex;
    std::deque<Pending> queue;  // guarded by mutex
    std::atomic<bool> stopping{false};
    // Taken on the callers' threads, hence atomic; the first identifier is 1.
    std::atomic<std::uint64_t> nextIdentifier{1};
    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> running;  // worker thread only
    std::thread thread;                                  // last: started once everything above exists
};

CurlDownloadSession::CurlDownloadSession(Limits limits) : worker_(std::make_unique<Worker>(limits)) {}

// Defined here, where Worker is complete. It waits for the worker thread to end, so it must not
// run inside a delegate call, which is on that thread.
CurlDownloadSession::~CurlDownloadSession() = default;

// Any HTTP status counts as an answer, 404 and 500 included, and so does a redirect, which is not
// followed. Only the headers are asked for.
bool CurlDownloadSession::answers(const std::string& url, std::chrono::milliseconds limit) {
    if (!isAllowedDownloadAddress(url)) return false;
    initialiseCurlOnce();
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Covers the whole exchange, connection included; libcurl reads 0 as no limit.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Murmurelle");
    const CURLcode result = curl_easy_perform(easy);
    const long status = responseCode(easy);
    curl_easy_cleanup(easy);
    return result == CURLE_OK && status > 0;
}

// Returns before the transfer starts, so even a refused address is reported through the delegate.
// That call can come before the caller has stored the returned task.
DownloadTask CurlDownloadSession::startDownload(std::string url, std::filesystem::path destination,
                                                std::string taskDescription, std::int64_t maxBytes,
                                                DownloadDelegate& delegate) {
    DownloadTask task{worker_->nextIdentifier.fetch_add(1), std::move(url), std::move(destination),
                      std::move(taskDescription), maxBytes};
    worker_->enqueue(Pending{task, &delegate});
    return task;
}

}  // namespace murmurelle
