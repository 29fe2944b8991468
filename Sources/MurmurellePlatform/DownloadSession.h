#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// One transfer: where from, where its bytes go, and the caller's label for it (the file it is for).
struct DownloadTask {
    std::uint64_t identifier = 0;  // set by the session, unique within it
    std::string url;
    std::filesystem::path destination;  // made anew when the transfer starts, never through a link
    std::string taskDescription;
    std::int64_t maxBytes = 0;  // a longer body (or an announced length above it) fails; 0: no limit

    bool operator==(const DownloadTask&) const = default;
};

// What the server answered for a transfer that ran to its end.
struct DownloadResponse {
    long statusCode = 0;                        // of the last response, after redirects
    std::optional<std::int64_t> expectedBytes;  // the announced length, when there was one
    std::int64_t receivedBytes = 0;             // bytes written to the destination

    bool operator==(const DownloadResponse&) const = default;
};

// Why a transfer did not run to its end: the address was refused, the connection failed, was cut or
// stalled, the body outgrew the task's limit, the destination could not be written.
struct DownloadError {
    std::string reason;  // for tests and traces only; never shown and never logged
    // Ended for going slower on average than the session's floor over the whole transfer: a reason
    // the user can act on (another connection), where the others are the server's or the disk's.
    bool tooSlow = false;

    bool operator==(const DownloadError&) const = default;
};

// Told about a transfer, one call at a time, on the session's own thread (never the main one).
class DownloadDelegate {
public:
    virtual ~DownloadDelegate() = default;

    // Some bytes arrived; `totalBytesExpected` is 0 or less when the server announced no length.
    virtual void didWriteData(const DownloadTask& task, std::int64_t totalBytesWritten,
                              std::int64_t totalBytesExpected) = 0;
    // The transfer ran to its end and its body lies in `task.destination`. Only a body of a 2xx answer is
    // written; for any other status the destination stays empty. The session does not touch the file after
    // this call.
    virtual void didFinishDownloading(const DownloadTask& task, const DownloadResponse& response) = 0;
    // The task is over: last call for it. `error` is absent after a transfer that ran to its end.
    virtual void didCompleteWithError(const DownloadTask& task, const std::optional<DownloadError>& error) = 0;
};

// Runs transfers in the background, several at once, and tells their delegate how they go. Any thread
// may start a transfer; the delegate must outlive the session. Destroying the session stops the
// transfers still running, without further calls to their delegate.
class DownloadSession {
public:
    virtual ~DownloadSession() = default;

    // Returns the task as started (with its identifier); every outcome, a refused address included,
    // reaches `delegate` later on the session's thread. Whatever stands at `destination` is replaced by
    // a new file (a link there is removed, never followed). `maxBytes` as in DownloadTask.
    virtual DownloadTask startDownload(std::string url, std::filesystem::path destination, std::string taskDescription,
                                       std::int64_t maxBytes, DownloadDelegate& delegate) = 0;
};

// The addresses a session fetches: https to any host, or plain http to this machine only (a local
// mirror, the tests' server). Anything else is refused before a connection is tried.
bool isAllowedDownloadAddress(std::string_view url);

}  // namespace murmurelle
