#pragma once

#include "MurmurellePlatform/DownloadSession.h"

#include <chrono>
#include <memory>
#include <string>

namespace murmurelle {

// Transfers with libcurl on one thread of the session's own, several at once. Redirects are followed
// one hop at a time, each new address checked like the first; a transfer that goes slower than the
// minimum speed for the stall time fails, as a silent one does, and so does one slower than the average
// floor over its whole length once the floor's time has passed.
class CurlDownloadSession final : public DownloadSession {
public:
    struct Limits {
        // A server trickling a few bytes a second never ends a model of a gigabyte: it is a stall.
        long minimumBytesPerSecond = 1024;
        long stalledSeconds = 30;
        // Nor does one kept just above that floor: 811 MB at 1.1 KB/s is nine days. Once `averageAfter`
        // has passed, a transfer slower than this on average over its whole length fails.
        long averageBytesPerSecond = 64 * 1024;
        std::chrono::seconds averageAfter{600};
    };

    CurlDownloadSession() : CurlDownloadSession(Limits{}) {}
    explicit CurlDownloadSession(Limits limits);
    ~CurlDownloadSession() override;
    CurlDownloadSession(const CurlDownloadSession&) = delete;
    CurlDownloadSession& operator=(const CurlDownloadSession&) = delete;

    DownloadTask startDownload(std::string url, std::filesystem::path destination, std::string taskDescription,
                               std::int64_t maxBytes, DownloadDelegate& delegate) override;

    // Whether a server answers for `url` within `limit`: any HTTP status counts, a redirect to a mirror
    // too. Blocks the calling thread, for a question asked before a transfer starts; a refused address
    // never answers.
    static bool answers(const std::string& url, std::chrono::milliseconds limit);

    static constexpr int maxRedirects = 10;
    static constexpr long connectSeconds = 60;

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace murmurelle
