/*
 * Serves canned HTTP replies on the loopback interface so that download tests can control what the
 * client sees. One thread accepts connections and starts a thread for each, which reads the
 * request, counts it, picks the reply for its path and sends it whole, held halfway, byte by byte
 * or followed by endless data. Routes, request counts, released paths and client threads share one
 * mutex, and two condition variables wake the waiting test and the held replies.
 */
#include "LoopbackHttpServer.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace murmurelle::testing {

using namespace std::chrono_literals;

LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back, so tests running
    // side by side do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listening socket at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The flag is set first so that loops and held replies give up, and the
// acceptor is joined before the client list is taken so that no thread can be added afterwards.
LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_.store(true);
    released_.notify_all();
    acceptor_.join();
    std::vector<std::thread> clients;
    {
        const std::lock_guard lock(mutex_);
        // Taken out under the lock but joined without it: a client thread needs the same mutex to
        // finish, so joining while holding it could deadlock.
        clients.swap(clients_);
    }
    for (auto& client : clients) client.join();
    ::close(listener_);
}

// A later call for the same path replaces the reply. Requests that already picked theirs keep it,
// since they work on a copy.
void LoopbackHttpServer::route(std::string path, HttpReply reply) {
    const std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(reply);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int LoopbackHttpServer::requestCount(std::string_view path) const {
    const std::lock_guard lock(mutex_);
    const auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
}

// Counts requests since the server started, not since the call, and returns false after 10 seconds
// without enough of them.
bool LoopbackHttpServer::waitForRequests(std::string_view path, int count) {
    std::unique_lock lock(mutex_);
    return requested_.wait_for(lock, 10s, [&] {
        const auto found = requests_.find(path);
        return found != requests_.end() && found->second >= count;
    });
}

// A path stays released, so later requests for it are not held, and a release before the request
// also works.
void LoopbackHttpServer::release(std::string_view path) {
    {
        const std::lock_guard lock(mutex_);
        releasedPaths_.emplace(path);
    }
    released_.notify_all();
}

// False when the server is stopping or 20 seconds have passed; the rest of the body is then not
// sent.
bool LoopbackHttpServer::waitForRelease(const std::string& path) {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, 20s, [&] { return releasedPaths_.contains(path) || stopping_.load(); }) &&
           !stopping_.load();
}

void LoopbackHttpServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd waiting{listener_, POLLIN, 0};
        // The short timeout lets the loop notice stopping_ within about 50 ms, where a blocking
        // accept would hold up the destructor.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::lock_guard lock(mutex_);
        clients_.emplace_back([this, client] { serve(client); });
    }
}

// A send may take only part of the data, so the loop continues with what is left. MSG_NOSIGNAL
// turns a client that hung up into an error instead of a signal that would end the test process.
static bool sendAll(int socket, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

static std::string readRequestHead(int socket) {
    std::string head;
    char buffer[1024];
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Ends at the blank line after the headers, at the size limit, after 5 seconds or when the
    // client closes, so the result can be incomplete.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

void LoopbackHttpServer::serve(int client) {
    const std::string head = readRequestHead(client);
    // "GET /path HTTP/1.1"
    const std::size_t pathStart = head.find(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4. A
    // head without two spaces gives an empty path.
    const std::size_t pathEnd = pathStart == std::string::npos ? std::string::npos : head.find(' ', pathStart + 1);
    const std::string path = pathEnd == std::string::npos ? "" : head.substr(pathStart + 1, pathEnd - pathStart - 1);

    HttpReply reply{404, "no such path", std::nullopt, true, {}, std::nullopt, std::nullopt, false};
    {
        const std::lock_guard lock(mutex_);
        // Counted before anything is sent, so a test can wait for the request while its reply is
        // still held.
        ++requests_[path];
        if (const auto found = routes_.find(path); found != routes_.end()) reply = found->second;
    }
    requested_.notify_all();
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\nConnection: close\r\n";
    // The announced length may differ from the real body size, which lets a test play a transfer
    // that ends short.
    if (reply.announceLength)
        response += "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    response += "\r\n";

    const std::string_view body(reply.body);
    // With 10 bytes and holdAfter 4, 4 bytes go out, then the reply waits for release, then 6
    // follow. Without holdAfter this covers the whole body and the second send is empty.
    const std::size_t first = std::min(reply.holdAfter.value_or(body.size()), body.size());
    bool sending = sendAll(client, response);
    // Sending byte by byte takes precedence, and holdAfter is then ignored.
    if (sending && reply.byteInterval) {
        for (std::size_t i = 0; sending && i < body.size() && !stopping_.load(); ++i) {
            std::this_thread::sleep_for(*reply.byteInterval);
            sending = sendAll(client, body.substr(i, 1));
        }
    } else if (sending && sendAll(client, body.substr(0, first)) && (!reply.holdAfter || waitForRelease(path))) {
        sending = sendAll(client, body.substr(first));
    }
    if (reply.endless) {
        const std::string block(64 * 1024, 'm');
        // Stops when the client hangs up, when the server stops, or after 256 MiB, which is 4096
        // blocks of 64 KiB.
        for (std::size_t sent = 0; sending && sent < (256u << 20) && !stopping_.load(); sent += block.size())
            sending = sendAll(client, block);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

}  // namespace murmurelle::testing
