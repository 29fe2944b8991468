#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace murmurelle::testing {

// What the server answers on one path.
struct HttpReply {
    int status = 200;
    std::string body{};
    // The Content-Length sent: the body's size by default; more than the body cuts the transfer short;
    // none sends no length and closes the connection after the body.
    std::optional<std::size_t> announcedLength{};
    bool announceLength = true;
    std::vector<std::pair<std::string, std::string>> headers{};
    // Send this many bytes of the body, then wait for `release(path)` before the rest.
    std::optional<std::size_t> holdAfter{};
    // Send the body one byte at a time, with this pause before each.
    std::optional<std::chrono::milliseconds> byteInterval{};
    // After the body, send `fill` bytes until the client hangs up (256 MiB at most).
    bool endless = false;
};

// A tiny HTTP/1.0-style server on 127.0.0.1 and a port of the system's choosing, for download tests: one
// request per connection, each on its own thread. Every wait is bounded, and it stops when destroyed.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void route(std::string path, HttpReply reply);
    std::string url(std::string_view path) const;
    int requestCount(std::string_view path) const;
    // Waits (10 s at most) until `path` was asked for `count` times.
    bool waitForRequests(std::string_view path, int count);
    // Lets the replies on `path`, held now or later, send the rest of their body.
    void release(std::string_view path);

private:
    void acceptLoop();
    void serve(int client);
    bool waitForRelease(const std::string& path);

    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable requested_;
    std::set<std::string, std::less<>> releasedPaths_;
    std::map<std::string, HttpReply, std::less<>> routes_;
    std::map<std::string, int, std::less<>> requests_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> clients_;  // guarded by mutex_
    std::thread acceptor_;
};

}  // namespace murmurelle::testing
