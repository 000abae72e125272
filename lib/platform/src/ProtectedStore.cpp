#include "zor/platform/ProtectedStore.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "zor/platform/FileDescriptor.h"

namespace zor::platform {

namespace {

// Items match on the attributes alone, so items filed by other tools with
// the same attributes are found too.
const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "org.velmora.ProtectedStore",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// libsecret keeps its service proxy (and GLib its D-Bus connection and worker
// threads "gmain", "pool" and "gdbus") for the rest of the process once used;
// dropping them after each call leaks GLib's per-connection data instead.

// One asynchronous libsecret call run on a private main context until it
// finishes; cancelled when the bound passes. Heap-held: a call that ignores
// its cancellation is left to finish on its own (never seen in practice).
struct Call {
    GMainContext* context = g_main_context_new();
    GCancellable* cancellable = g_cancellable_new();
    bool done = false;
    gchar* password = nullptr;  // lookup's answer
    gboolean ok = FALSE;        // store's and clear's answer

    ~Call() {
        if (password != nullptr) {
            secret_password_free(password);
        }
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }
};

gboolean OnTimeout(gpointer data) {
    g_cancellable_cancel(static_cast<Call*>(data)->cancellable);
    return G_SOURCE_REMOVE;
}

// Starts the call with `start`, iterates until its callback ran; false when
// it could not finish even after cancelling.
template <class Start>
bool RunBounded(Call& call, std::chrono::milliseconds bound, Start start) {
    g_main_context_push_thread_default(call.context);
    GSource* timeout = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(timeout, OnTimeout, &call, nullptr);
    g_source_attach(timeout, call.context);
    start();
    gint64 giveUp = 0;
    while (!call.done) {
        if (g_cancellable_is_cancelled(call.cancellable)) {
            const gint64 now = g_get_monotonic_time();
            if (giveUp == 0) {
                giveUp = now + G_USEC_PER_SEC;
            } else if (now >= giveUp) {
                break;
            }
        }
        g_main_context_iteration(call.context, !g_cancellable_is_cancelled(call.cancellable));
    }
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_main_context_pop_thread_default(call.context);
    return call.done;
}

void Finish(Call* call, bool finished) {
    if (finished) {
        delete call;
    }
    // Else the call still refers to it; it stays.
}

void ClearError(GError* error) {
    if (error != nullptr) {
        g_error_free(error);
    }
}

std::optional<std::string> ServiceLookup(const std::string& profile, const std::string& name,
                                         std::chrono::milliseconds bound) {
    auto* call = new Call;
    const bool finished = RunBounded(*call, bound, [&] {
        secret_password_lookup(
            Schema(), call->cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Call*>(data);
                GError* error = nullptr;
                c->password = secret_password_lookup_finish(result, &error);
                ClearError(error);
                c->done = true;
            },
            call, "application", ProtectedStore::kApplication, "profile", profile.c_str(), "name",
            name.c_str(), nullptr);
    });
    std::optional<std::string> secret;
    if (finished && call->password != nullptr) {
        secret = std::string(call->password);
    }
    Finish(call, finished);
    return secret;
}

bool ServiceStore(const std::string& profile, const std::string& name,
                  const std::string& secret, std::chrono::milliseconds bound) {
    auto* call = new Call;
    const std::string label = std::string(ProtectedStore::kApplication) + " " + profile + " " + name;
    const bool finished = RunBounded(*call, bound, [&] {
        secret_password_store(
            Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), call->cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Call*>(data);
                GError* error = nullptr;
                c->ok = secret_password_store_finish(result, &error);
                ClearError(error);
                c->done = true;
            },
            call, "application", ProtectedStore::kApplication, "profile", profile.c_str(), "name",
            name.c_str(), nullptr);
    });
    const bool ok = finished && call->ok;
    Finish(call, finished);
    return ok;
}

// True when the service answered (whether or not it held the item).
bool ServiceClear(const std::string& profile, const std::string& name,
                  std::chrono::milliseconds bound) {
    auto* call = new Call;
    bool answered = false;
    const bool finished = RunBounded(*call, bound, [&] {
        secret_password_clear(
            Schema(), call->cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Call*>(data);
                GError* error = nullptr;
                c->ok = secret_password_clear_finish(result, &error);
                // No error: the service answered, with or without an item.
                if (error == nullptr) {
                    c->ok = TRUE;
                }
                ClearError(error);
                c->done = true;
            },
            call, "application", ProtectedStore::kApplication, "profile", profile.c_str(), "name",
            name.c_str(), nullptr);
    });
    answered = finished && call->ok;
    Finish(call, finished);
    return answered;
}

}  // namespace

ProtectedStore::ProtectedStore(std::string profile, std::string directory, FileSealing sealing,
                               std::chrono::milliseconds bound)
    : m_profile(std::move(profile)),
      m_directory(std::move(directory)),
      m_sealing(std::move(sealing)),
      m_bound(bound) {}

bool ProtectedStore::SessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') {
        return false;
    }
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string ProtectedStore::FallbackPath(const std::string& name) const {
    return m_directory + "/" + name + kFileSuffix;
}

std::optional<std::string> ProtectedStore::Lookup(const std::string& name) const {
    if (SessionBusConfigured()) {
        if (std::optional<std::string> secret = ServiceLookup(m_profile, name, m_bound)) {
            return secret;
        }
    }
    return ReadFile(name);
}

ProtectedStore::Where ProtectedStore::Store(const std::string& name,
                                            const std::string& secret) const {
    if (SessionBusConfigured() && ServiceStore(m_profile, name, secret, m_bound)) {
        ::unlink(FallbackPath(name).c_str());
        return Where::Service;
    }
    return WriteFile(name, secret) ? Where::File : Where::Nowhere;
}

bool ProtectedStore::Remove(const std::string& name) const {
    bool clean = true;
    if (SessionBusConfigured() && !ServiceClear(m_profile, name, m_bound)) {
        clean = false;
    }
    if (::unlink(FallbackPath(name).c_str()) != 0 && errno != ENOENT) {
        clean = false;
    }
    return clean;
}

std::optional<std::string> ProtectedStore::ReadFile(const std::string& name) const {
    if (!m_sealing.open) {
        return std::nullopt;
    }
    UniqueFd fd(::open(FallbackPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    // Only a regular file of ours that nobody else may read.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size > (1 << 20)) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return m_sealing.open(text);
}

bool ProtectedStore::WriteFile(const std::string& name, const std::string& secret) const {
    if (!m_sealing.seal) {
        return false;
    }
    const std::optional<std::string> sealed = m_sealing.seal(secret);
    if (!sealed) {
        return false;
    }
    const std::string path = FallbackPath(name);
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       0600));
    if (!fd) {
        return false;
    }
    const std::string text = *sealed + "\n";
    const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                         WriteAll(fd.get(), text.data(), text.size()) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace zor::platform
