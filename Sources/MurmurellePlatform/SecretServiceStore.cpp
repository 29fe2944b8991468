/*
 * Keeps secrets in the desktop's keyring through libsecret, whose blocking calls may hang. A store
 * exists only if connect finds a session bus where the secret service runs or can be started. Each
 * read, write and removal then goes through bounded, which runs it on a detached thread and waits
 * for a limited time. The store and those threads share a Calls record, which lets one call out at
 * a time and outlives the store if a call is late.
 */
#include "MurmurellePlatform/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace murmurelle {

// Items are found by service and account together with the schema's name, which libsecret also
// matches under SECRET_SCHEMA_NONE. Changing the name or an attribute would leave stored items
// unfound.
static const SecretSchema* itemSchema() {
    static const SecretSchema schema = {"dev.tessaravin.Murmurelle.Secret",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// GLib would otherwise try to launch a bus when none is configured, which can hang a headless machine.
static bool sessionBusConfigured(const Environment& environment) {
    if (const auto address = environment.get("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return true;
    const auto runtime = environment.get("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return false;
    struct stat info {};
    const std::string socket = *runtime + "/bus";
    // Without an address, the bus counts as configured only if its usual path under the runtime
    // directory is really a socket.
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Asks the bus daemon itself, without starting any service. The reply is null on an error, a
// timeout or an unexpected reply type; otherwise the caller owns it and must unref it. The call
// takes over a floating `arguments`.
static bool busAnswers(GDBusConnection* bus, const char* method, const char* replyType, GVariant* arguments,
                       int timeoutMs, GVariant** reply) {
    GError* error = nullptr;
    *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         method, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                         timeoutMs, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return *reply != nullptr;
}

// A service that is not running still counts if the bus can start it on demand. Each of the two
// questions has its own timeout, so the whole check can take twice `timeoutMs`.
static bool secretServiceReachable(GDBusConnection* bus, int timeoutMs) {
    static constexpr const char* name = "org.freedesktop.secrets";
    GVariant* reply = nullptr;
    if (!busAnswers(bus, "NameHasOwner", "(b)", g_variant_new("(s)", name), timeoutMs, &reply)) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) return true;
    if (!busAnswers(bus, "ListActivatableNames", "(as)", nullptr, timeoutMs, &reply)) return false;
    bool activatable = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* candidate = nullptr;
    // "&s" lends a pointer into the reply instead of copying the string, so the reply is released
    // only after the loop.
    while (g_variant_iter_next(names, "&s", &candidate))
        if (std::string_view(candidate) == name) activatable = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return activatable;
}

// `timeout` limits each question put to the bus here, while `answerLimit` is kept for the store's
// later calls. Null means that no secret service can be reached.
std::unique_ptr<SecretServiceStore> SecretServiceStore::connect(const Environment& environment,
                                                                std::chrono::milliseconds timeout,
                                                                std::chrono::milliseconds answerLimit) {
    if (!sessionBusConfigured(environment)) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    const bool reachable = secretServiceReachable(bus, static_cast<int>(timeout.count()));
    g_object_unref(bus);
    if (!reachable) return nullptr;
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(answerLimit));
}

// An unanswered call is reported with GLib's own timed-out code; the build breaks if the two
// numbers drift apart.
static_assert(SecretServiceStore::noAnswer == G_IO_ERROR_TIMED_OUT);

// Shared by the store and the thread of its current call. The mutex guards the fields and also the
// answer that the thread hands over; `answered` is signalled when a call finishes and when the
// store stops.
struct SecretServiceStore::Calls {
    std::mutex mutex;
    std::condition_variable answered;
    bool stopped = false;
    GCancellable* out = nullptr;  // the call under way's, until its thread returns
};

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds answerLimit)
    : answerLimit_(answerLimit), calls_(std::make_shared<Calls>()) {}

// A call still out keeps the shared state alive on its own thread.
SecretServiceStore::~SecretServiceStore() {
    stopWaiting();
}

// Final: `stopped` is never reset, so a waiting call returns its unanswered value, unless its
// answer is already in, and later calls return theirs at once. Cancelling under the lock keeps the
// worker from releasing the cancellable meanwhile.
void SecretServiceStore::stopWaiting() {
    std::lock_guard lock(calls_->mutex);
    calls_->stopped = true;
    if (calls_->out) g_cancellable_cancel(calls_->out);
    calls_->answered.notify_all();
}

// Runs `work` on its own thread and gives `unanswered` if no result comes within the limit. It
// also gives that at once while an earlier call is still out, even one whose caller stopped
// waiting, so a hung service ties up one thread of this store and not one per request.
template <class R, class Work>
R SecretServiceStore::bounded(Work work, R unanswered) {
    const std::shared_ptr<Calls> calls = calls_;
    GCancellable* cancellable = g_cancellable_new();
    {
        std::lock_guard lock(calls->mutex);
        if (calls->stopped || calls->out) {
            g_object_unref(cancellable);
            return unanswered;
        }
        calls->out = cancellable;
    }
    // On the heap and shared, because a late thread still writes its result here after the caller
    // has returned.
    auto answer = std::make_shared<std::optional<R>>();
    std::thread([calls, answer, cancellable, work = std::move(work)]() mutable {
        R result = work(cancellable);
        std::lock_guard lock(calls->mutex);
        *answer = std::move(result);
        // Frees the slot for the next call, under the same lock that stores the answer, so no one
        // can cancel a released cancellable through it.
        calls->out = nullptr;
        g_object_unref(cancellable);
        calls->answered.notify_all();
    }).detach();
    std::unique_lock lock(calls->mutex);
    // The condition is tested again at each wake-up, so a spurious one does not end the wait
    // early.
    calls->answered.wait_for(lock, answerLimit_, [&] { return answer->has_value() || calls->stopped; });
    // An answer that is in wins over a stop or a timeout. Without one, the lock still held here
    // means the worker has not yet released the cancellable, so it can be cancelled below.
    if (answer->has_value()) return std::move(**answer);
    // Left to end by itself: libsecret is asked to give up, and may never.
    g_cancellable_cancel(cancellable);
    return unanswered;
}

// Frees the error and keeps its number only, without the GLib domain; -1 stands for a failure that
// came with no error.
static std::int32_t takeErrorCode(GError* error) {
    const std::int32_t code = error != nullptr ? error->code : -1;
    if (error != nullptr) g_error_free(error);
    return code;
}

// libsecret answers a lookup or a removal of an item in a locked keyring that could not be unlocked (no
// prompt to type the password in, or the user dismissed it) as if there were no item. Told apart here:
// to the history, "no key" means making a new one, and the history the locked key opens would be lost.
static bool lockedItemExists(GCancellable* cancellable, const std::string& service, const std::string& account) {
    // The search flags ask neither to unlock nor to load secrets, so a locked item is found
    // without a prompt.
    GError* error = nullptr;
    GList* items = secret_password_search_sync(itemSchema(), SECRET_SEARCH_ALL, cancellable, &error, "service",
                                               service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
}

static constexpr SecretOutcome lockedOutcome{SecretStatus::failure, SECRET_ERROR_IS_LOCKED};

// The names are copied into the work because its thread may outlast the caller's string views.
SecretRead SecretServiceStore::read(std::string_view service, std::string_view account) {
    return bounded(
        [s = std::string(service), a = std::string(account)](GCancellable* cancellable) -> SecretRead {
            GError* error = nullptr;
            SecretValue* value = secret_password_lookup_binary_sync(itemSchema(), cancellable, &error, "service",
                                                                    s.c_str(), "account", a.c_str(), nullptr);
            // The error comes first: a null value means "no item" only when no error was set.
            if (error != nullptr) return {{SecretStatus::failure, takeErrorCode(error)}, {}};
            if (value == nullptr) {
                if (lockedItemExists(cancellable, s, a)) return {lockedOutcome, {}};
                return {{SecretStatus::notFound, 0}, {}};
            }
            gsize length = 0;
            const gchar* data = secret_value_get(value, &length);
            // Copies the bytes out before the unref below, after which `data` may point to freed
            // memory.
            SecretRead result{{SecretStatus::success, 0},
                              SecretBytes(std::span(reinterpret_cast<const unsigned char*>(data), length))};
            secret_value_unref(value);  // the value's memory is libsecret's own, wiped by it
            return result;
        },
        SecretRead{{SecretStatus::failure, noAnswer}, {}});
}

SecretOutcome SecretServiceStore::write(std::string_view service, std::string_view account,
                                        std::span<const unsigned char> bytes) {
    // The secret's copy lives in libsecret's value, which wipes it, until the call is done with it.
    std::shared_ptr<SecretValue> value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                                        static_cast<gssize>(bytes.size()), "application/octet-stream"),
                                       secret_value_unref);
    return bounded(
        [s = std::string(service), a = std::string(account), value](GCancellable* cancellable) -> SecretOutcome {
            GError* error = nullptr;
            const std::string label = s + " (" + a + ")";
            // Storing under the same service and account replaces the earlier item. The label is
            // only what keyring tools display: service "a" and account "b" give "a (b)".
            const gboolean stored = secret_password_store_binary_sync(
                itemSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), cancellable, &error, "service",
                s.c_str(), "account", a.c_str(), nullptr);
            // A refusal without an error is a failure too, with code -1.
            if (!stored || error != nullptr) return {SecretStatus::failure, takeErrorCode(error)};
            return {SecretStatus::success, 0};
        },
        SecretOutcome{SecretStatus::failure, noAnswer});
}

SecretOutcome SecretServiceStore::remove(std::string_view service, std::string_view account) {
    return bounded(
        [s = std::string(service), a = std::string(account)](GCancellable* cancellable) -> SecretOutcome {
            GError* error = nullptr;
            // False without an error means that nothing was removed, either because no item
            // matches or because it is locked; the search below tells which.
            const gboolean removed = secret_password_clear_sync(itemSchema(), cancellable, &error, "service", s.c_str(),
                                                                "account", a.c_str(), nullptr);
            if (error != nullptr) return {SecretStatus::failure, takeErrorCode(error)};
            if (removed) return {SecretStatus::success, 0};
            if (lockedItemExists(cancellable, s, a)) return lockedOutcome;
            return {SecretStatus::notFound, 0};
        },
        SecretOutcome{SecretStatus::failure, noAnswer});
}

}  // namespace murmurelle
