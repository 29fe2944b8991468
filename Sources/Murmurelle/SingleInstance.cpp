#include "Murmurelle/SingleInstance.h"

#include "MurmurelleLog/Log.h"

#include <QCoreApplication>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace murmurelle {

namespace fs = std::filesystem;

namespace {

constexpr char answerLine[] = "shown\n";
// The first program may be starting still when the second one asks: its socket comes a moment after
// its locks.
constexpr auto connectPatience = std::chrono::seconds(3);
// Its main thread may be busy for a moment (a window being built).
constexpr int answerPatienceMs = 5000;

bool fillAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    text.copy(address.sun_path, text.size());
    return true;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

// Asks the program listening at `path` to come to the front; true once it said it did.
bool askFirstProgram(const fs::path& path) {
    sockaddr_un address{};
    if (path.empty() || !fillAddress(path, address)) return false;
    const auto deadline = std::chrono::steady_clock::now() + connectPatience;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            pollfd wait{fd, POLLIN, 0};
            char reply[sizeof answerLine] = {};
            ssize_t got = 0;
            if (::poll(&wait, 1, answerPatienceMs) == 1) got = ::read(fd, reply, sizeof reply - 1);
            ::close(fd);
            return got > 0 && std::string_view(reply, static_cast<std::size_t>(got)) == answerLine;
        }
        const int error = errno;
        ::close(fd);
        if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

fs::path SingleInstance::socketPath(const Environment& environment, const Folders& folders) {
    const auto runtime = environment.get("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || !fs::path(*runtime).is_absolute()) return {};
    struct stat folder {};
    if (::lstat(runtime->c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::getuid() ||
        (folder.st_mode & 0077) != 0)
        return {};
    // Named after the data folder itself, not its spelling: two names of one folder meet at one socket.
    struct stat data {};
    if (::stat(folders.applicationSupport().c_str(), &data) != 0) return {};
    fs::path path = fs::path(*runtime) / ("murmurelle-" + hex(data.st_dev) + "-" + hex(data.st_ino) + ".socket");
    sockaddr_un address{};
    return fillAddress(path, address) ? path : fs::path();
}

SingleInstance::SingleInstance(const Environment& environment, const Folders& folders)
    : lock_({folders.applicationSupport(), folders.stateHome() / "Murmurelle", folders.configHome() / "Murmurelle"}) {
    socket_ = socketPath(environment, folders);
    if (isSecond()) return;
    guardsHistory_ = lock_.guards(folders.applicationSupport()) && lock_.guards(folders.stateHome() / "Murmurelle");
    if (!lock_.unguarded().empty()) Log::warn(LogModule::ui, "instance_lock_unavailable");
    if (socket_.empty()) return;

    struct stat found {};
    if (::lstat(socket_.c_str(), &found) == 0) {
        // Left by a program that was killed: the locks say no other one runs. Without them another
        // one may be listening there, and its socket is not ours to take.
        if (lock_.outcome() != InstanceLock::Outcome::held || !S_ISSOCK(found.st_mode) || found.st_uid != ::getuid() ||
            ::unlink(socket_.c_str()) != 0) {
            socket_.clear();
            return;
        }
    }
    sockaddr_un address{};
    fillAddress(socket_, address);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The socket file takes its mode from the umask: made 0600 at once. Even before, nobody else can
    // reach it, inside a runtime folder that is the user's alone (0700, checked above).
    const bool bound =
        listener_ >= 0 && ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!bound || ::chmod(socket_.c_str(), 0600) != 0 || ::listen(listener_, 8) != 0) {
        if (listener_ >= 0) ::close(listener_);
        if (bound) ::unlink(socket_.c_str());
        listener_ = -1;
        socket_.clear();
        Log::warn(LogModule::ui, "second_launch_socket_failed");
    }
}

SingleInstance::~SingleInstance() {
    delete notifier_.data();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socket_.c_str());
    }
}

int SingleInstance::refuseSecondStart() {
    const bool answered = askFirstProgram(socket_);
    Log::warn(LogModule::ui, "instance_already_running");
    if (answered)
        Log::info(LogModule::ui, "second_launch_answered");
    else
        Log::warn(LogModule::ui, "second_launch_unanswered");
    Log::flush();
    if (answered)
        std::fprintf(stderr,
                     "Murmurelle tourne déjà pour cet utilisateur : il affiche ses Préférences, et cette "
                     "instance s'arrête.\n");
    else
        std::fprintf(stderr, "Murmurelle tourne déjà pour cet utilisateur : cette instance s'arrête.\n");
    return 3;
}

std::string SingleInstance::unguardedMessage() const {
    if (lock_.unguarded().empty()) return {};
    std::string folders;
    for (const auto& folder : lock_.unguarded()) folders += (folders.empty() ? "" : ", ") + folder.string();
    return "Murmurelle ne peut pas verrouiller " + folders +
           (guardsHistory_ ? std::string(".")
                           : std::string(" : l'historique personnel reste fermé pendant cette session, pour "
                                         "qu'un autre Murmurelle sur ces dossiers ne le perde pas."));
}

void SingleInstance::answerLaterStarts(std::function<void()> show) {
    show_ = std::move(show);
    if (listener_ < 0 || notifier_) return;
    notifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier_.data(), &QSocketNotifier::activated, notifier_.data(), [this] { answer(); });
}

void SingleInstance::answer() {
    for (;;) {
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR) continue;
            return;  // nothing more waiting
        }
        ucred credentials{};
        socklen_t size = sizeof credentials;
        const bool ours = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                          size == sizeof credentials && credentials.uid == ::getuid();
        if (!ours) {
            Log::warn(LogModule::ui, "second_launch_peer_refused");
            ::close(peer);
            continue;
        }
        [[maybe_unused]] const ssize_t written = ::send(peer, answerLine, sizeof answerLine - 1, MSG_NOSIGNAL);
        ::close(peer);
        if (show_) show_();
    }
}

}  // namespace murmurelle
