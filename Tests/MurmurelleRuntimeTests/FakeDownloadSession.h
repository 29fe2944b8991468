#pragma once

#include "MurmurellePlatform/DownloadSession.h"

#include <vector>

namespace murmurelle::testing {

// A session that starts nothing: the test plays the transfer by calling the delegate it was given.
class FakeDownloadSession final : public DownloadSession {
public:
    struct Started {
        DownloadTask task;
        DownloadDelegate* delegate;
    };

    DownloadTask startDownload(std::string url, std::filesystem::path destination, std::string taskDescription,
                               std::int64_t maxBytes, DownloadDelegate& delegate) override {
        DownloadTask task{++lastIdentifier_, std::move(url), std::move(destination), std::move(taskDescription),
                          maxBytes};
        started.push_back({task, &delegate});
        return task;
    }

    std::vector<Started> started;

private:
    std::uint64_t lastIdentifier_ = 0;
};

}  // namespace murmurelle::testing
