#include "PrivateKeyring.h"

#include "QuietSessionBus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

// Under LeakSanitizer: libsecret 0.20 leaks a few bytes for each locked item a search returns, inside
// the item's construction by GLib (the list and the items are freed); the quick unwinder sees only
// GLib's allocator there. Our own code's leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0\nleak:libgio-2.0\nleak:libsecret-1\n";
}

namespace murmurelle::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a daemon starting on a busy two-core machine; the waits end as soon as it answers.
constexpr auto kLimit = 60s;
constexpr const char* kPassword = "mot de passe de test";

// `input` becomes the child's standard input, `output` its standard output (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, int input, int output) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, 0);
    dup2(output >= 0 ? output : null, 1);
    if (!std::getenv("MURMURELLE_SESSION_VERBOSE")) dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) std::this_thread::sleep_for(20ms);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, WNOHANG);
    pid = 0;
}

std::optional<std::string> readLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

GVariant* callSecrets(const char* path, const char* interface, const char* method, GVariant* arguments,
                      const char* replyType) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    if (!bus) return nullptr;
    error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, arguments,
                                    G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(bus);
    return reply;
}

// The default collection is in place once the daemon has made the login keyring.
bool loginKeyringReady() {
    GVariant* reply = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                  g_variant_new("(s)", "default"), "(o)");
    if (!reply) return false;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const bool ready = std::string(path) != "/";
    g_variant_unref(reply);
    return ready;
}

// The program's one session bus, started at the first keyring; empty with the reason it could not be.
std::string startSharedBus(const fs::path& folder) {
    static std::optional<std::string> outcome;
    if (outcome) return *outcome;
    const std::string dbus = "/usr/bin/dbus-daemon";
    if (access(dbus.c_str(), X_OK) != 0) return *(outcome = "dbus-daemon is not installed (package dbus)");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "runtime", ignored);
    chmod(folder.c_str(), 0700);
    chmod((folder / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    int fds[2];
    if (pipe(fds) != 0) return *(outcome = "no pipe");
    // Ended with the program by its parent-death signal.
    spawn({dbus, "--config-file=" + writeQuietSessionBusConfig(folder), "--nofork", "--nopidfile", "--print-address=1"},
          -1, fds[1]);
    close(fds[1]);
    const auto address = readLine(fds[0]);
    close(fds[0]);
    if (!address || address->empty()) return *(outcome = "the session bus did not start");
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    return *(outcome = "");
}

}  // namespace

PrivateKeyring::PrivateKeyring(const fs::path& folder) {
    if (!start(folder)) stop(daemon_);
}

PrivateKeyring::~PrivateKeyring() {
    // libsecret keeps its connection to the service for the process: the next keyring is another daemon.
    secret_service_disconnect();
    stop(daemon_);
}

bool PrivateKeyring::start(const fs::path& folder) {
    const std::string keyring = "/usr/bin/gnome-keyring-daemon";
    if (access(keyring.c_str(), X_OK) != 0)
        return skipReason_ = "gnome-keyring-daemon is not installed (package gnome-keyring)", false;
    skipReason_ = startSharedBus(folder);
    if (!skipReason_.empty()) return false;

    int fds[2];
    // --unlock reads the password on standard input, creates the login keyring with it if there is none,
    // and unlocks it: what a session's login does.
    if (pipe(fds) != 0) return skipReason_ = "no pipe", false;
    daemon_ = spawn({keyring, "--foreground", "--unlock", "--components=secrets"}, fds[0], -1);
    close(fds[0]);
    const std::string password = kPassword;
    const bool written = write(fds[1], password.data(), password.size()) == ssize_t(password.size());
    close(fds[1]);
    if (!written) return skipReason_ = "the keyring daemon took no password", false;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!loginKeyringReady()) {
        if (std::chrono::steady_clock::now() > deadline)
            return skipReason_ = "the keyring daemon did not answer", false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool PrivateKeyring::lock() {
    GVariant* reply =
        callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                    g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/collection/login'],)"), "(aoo)");
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

void PrivateKeyring::endDaemon() {
    stop(daemon_);
}

}  // namespace murmurelle::testing
