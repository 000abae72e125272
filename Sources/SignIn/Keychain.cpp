/*
 * Runs credential reads, writes and removals off the GUI thread and brings each outcome back to
 * the caller. A call on the GUI thread is filed under a number in a map, and a job with that
 * number goes into the worker's queue; callbacks stay on the GUI side. The worker takes jobs in
 * order, lets the first one choose the backend, performs the job against the Secret Service or the
 * credentials file, and posts the result. The posted closure writes the log lines, looks the
 * number up again and runs the callback. The queue, its counter and the stop flag are shared under
 * one mutex, and the chosen backend is atomic. The worker must be created last and joined first,
 * since it uses the owner's other members while it runs.
 */
#include "SignIn/Keychain.h"

// GLib names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#include <string.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "App/Bridge/AppLog.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/KeychainFile.h"

namespace orvo {
namespace {

enum Kind { kRead, kWrite, kRemove };

// libsecret's service binds itself to the process's session bus. This
// subclass takes the connection it is given instead (the Keychain's own,
// so each Keychain has its bus and none ends the process when it closes).
struct OrvoSecretService {
    // Must stay the first member: GObject casts the same pointer between the subclass and its
    // parent. The same holds for the class struct below.
    SecretService parent;
};
struct OrvoSecretServiceClass {
    SecretServiceClass parent_class;
};
G_DEFINE_TYPE(OrvoSecretService, orvo_secret_service, SECRET_TYPE_SERVICE)

GObject* orvoSecretServiceConstructor(GType type, guint count,
                                      GObjectConstructParam* properties) {
    // The parent's constructor makes the object, so the property can only be changed afterwards.
    // It has to change before initialisation starts, because the proxy picks its bus or its given
    // connection there.
    GObject* object = G_OBJECT_CLASS(orvo_secret_service_parent_class)
                          ->constructor(type, count, properties);
    // Set by the parent's constructor; the given "g-connection" serves.
    g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
    return object;
}

void orvo_secret_service_class_init(OrvoSecretServiceClass* klass) {
    G_OBJECT_CLASS(klass)->constructor = orvoSecretServiceConstructor;
}

void orvo_secret_service_init(OrvoSecretService*) {}

const SecretSchema* schema() {
    // Static because callers keep the returned pointer across asynchronous calls. The entry with
    // the null name ends the attribute list. With SECRET_SCHEMA_NONE the schema name takes part in
    // matching, so renaming it would hide items stored earlier.
    static const SecretSchema s = {
        "com.zelvane.Orvo.Credential",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void wipe(std::string& text) {
    // The bytes go first, since clear() sets the size to 0 and nothing would then be overwritten.
    // explicit_bzero is used because a plain memset before a clear may be optimised away.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// One asynchronous GIO call on the worker's context, cancelled when it has
// not finished within the time-out. Some steps (a bus connection's Hello)
// notice the cancellation only when their own call ends: the worker does not
// wait for them; their late answer is dropped.
class BoundedCall {
public:
    // State lives on the heap because GIO keeps its address as user data and may call ready()
    // after this object is gone. Each instance serves one call, which must be started with
    // cancellable(), ready and data(), as that call's answer decides who frees State.
    BoundedCall(GMainContext* context, std::chrono::milliseconds timeout)
        : context_(context), state_(new State) {
        state_->cancellable = g_cancellable_new();
        timer_ = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(
            timer_,
            [](gpointer data) -> gboolean {
                auto* state = static_cast<State*>(data);
                // The flag lets wait() give up even when the operation does not react to the
                // cancellation.
                state->expired = true;
                g_cancellable_cancel(state->cancellable);
                return G_SOURCE_REMOVE;
            },
            state_, nullptr);
        g_source_attach(timer_, context_);
    }
    ~BoundedCall() {
        // Allowed also when the timer has already fired, as timer_ still holds a reference.
        // Without it a timer still pending could fire on a State that has been freed.
        g_source_destroy(timer_);
        g_source_unref(timer_);
        if (state_->answered) {
            delete state_;
        } else {
            state_->abandoned = true;  // ready() frees it
        }
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return state_->cancellable; }
    gpointer data() const { return state_; }
    static void ready(GObject* source, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<State*>(data);
        // The caller has stopped waiting, so neither source nor result is referenced; this is the
        // last use of State.
        if (state->abandoned) {
            delete state;
            return;
        }
        state->answered = true;
        // GIO lends source and result only for the length of the callback, while the finish
        // functions run later, after wait() returns. ~State() gives both references back.
        state->source = source != nullptr ? G_OBJECT(g_object_ref(source)) : nullptr;
        state->result = G_ASYNC_RESULT(g_object_ref(result));
    }
    // Runs the context until the call has answered or the time-out has
    // passed (then null, a little later at most than the cancellation).
    GAsyncResult* wait() {
        // The blocking iteration cannot hang for good: the timer is attached to the same context
        // and wakes it at the time-out at the latest.
        while (!state_->answered && !state_->expired) {
            g_main_context_iteration(context_, TRUE);
        }
        // A cancelled call mostly answers in the same pass.
        while (!state_->answered && g_main_context_iteration(context_, FALSE)) {
        }
        // May be non-null after the time-out too, when the cancelled call answered in the loop
        // above; its finish function then reports the error. The pointer is borrowed and dies with
        // State, so it must be finished before the BoundedCall leaves its scope.
        return state_->result;
    }
    GObject* source() const { return state_->source; }

private:
    // Touched only on the worker thread, where the timer and ready() are dispatched by the
    // worker's context, so the flags need no lock.
    struct State {
        ~State() {
            if (result != nullptr) {
                g_object_unref(result);
            }
            if (source != nullptr) {
                g_object_unref(source);
            }
            g_object_unref(cancellable);
        }
        GCancellable* cancellable = nullptr;
        GObject* source = nullptr;
        GAsyncResult* result = nullptr;
        bool answered = false;
        bool expired = false;
        bool abandoned = false;
    };

    GMainContext* context_;
    State* state_;
    GSource* timer_ = nullptr;
};

const char kTimedOut[] = "no answer in time";

std::string errorText(GError* error) {
    // Takes ownership of the error: the message is copied before the error is freed, so the caller
    // must not use the pointer again. Null gives "unknown".
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
    if (error != nullptr) {
        g_error_free(error);
    }
    return text;
}

}  // namespace

// The thread behind a Keychain and everything it owns. push() and waitIdle() are called from the
// GUI thread; the other methods run on the worker thread. mutex_ guards jobs_, pending_ and
// stopping_; it is not held while a job is performed, so queueing does not wait for the bus.
struct Keychain::Worker {
    struct Job {
        // The key of the waiting entry in the owner's requests_; it is the only link from a job to
        // its callback.
        std::uint64_t id;
        int kind;
        std::string account;
        std::string secret;
    };
    struct Result {
        std::uint64_t id;
        Status status;
        // Set only by a read that found something; it stays empty for other outcomes and kinds.
        std::optional<std::string> secret;
        // Lines for the log, written on the GUI thread: level and text.
        std::vector<std::pair<int, std::string>> log;
    };

    Worker(Keychain& owner, Options options)
        : owner_(owner),
          options_(std::move(options)),
          file_(options_.dataDirectory, options_.keyProfile) {
        // Started in the body, when the members run() relies on have been initialised.
        thread_ = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so the worker cannot miss it between testing its condition and
            // going to sleep.
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void push(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // Counts queued jobs plus the one being performed. An empty jobs_ would not do as the
            // idle test, since the last job leaves the queue before it runs.
            ++pending_;
        }
        wake_.notify_all();
    }
    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
    }

    void run() {
        context_ = g_main_context_new();
        // GIO delivers asynchronous answers to the context that is the thread's default when the
        // call starts. Without this they would go to the global context, and BoundedCall::wait(),
        // which iterates only this one, would see nothing but its timer.
        g_main_context_push_thread_default(context_);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Empty after the wait means stopping. A stop with jobs still queued goes on: with
                // two left, both are performed and the third pass leaves the loop.
                if (jobs_.empty()) {
                    break;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            Result result = perform(job);
            wipe(job.secret);
            // The owner outlives the worker: it joins it before going.
            // The owner's executor drops this when the owner goes first.
            Keychain* owner = &owner_;
            // Posted before pending_ goes down, so once waitIdle() returns, every result is
            // already with the executor. The lambda is mutable so that the secret can be moved on
            // instead of copied.
            owner_.executor_->Post([owner, result = std::move(result)]() mutable {
                for (const auto& [level, text] : result.log) {
                    appLogMessage(level, u"Keychain", QString::fromStdString(text));
                }
                owner->deliver(result.id, result.status, std::move(result.secret));
            });
            {
                std::lock_guard lock(mutex_);
                --pending_;
            }
            idle_.notify_all();
        }
        if (service_ != nullptr) {
            // The service uses the connection, so it is released before the connection is closed.
            g_object_unref(service_);
        }
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        // Runs what closing left behind.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    void choose(Result& result) {
        // Only the first job gets past this line; the worker is the one writer, and the value
        // never returns to Undecided.
        if (owner_.backend_.load() != Backend::Undecided) {
            return;
        }
        // Success is judged by service_, not by the text, which serves the log line alone.
        const std::string why = connect();
        if (service_ != nullptr) {
            owner_.backend_.store(Backend::SecretService);
            result.log.emplace_back(6, "secrets in the Secret Service");
            return;
        }
        owner_.backend_.store(Backend::File);
        result.log.emplace_back(4, "no Secret Service (" + why + "): secrets in " + file_.path());
    }

    // "" when connected, else why not.
    std::string connect() {
        if (options_.busAddress.empty()) {
            return "no session bus";
        }
        {
            // The scope ends this call before the next one begins, so each step has its own
            // time-out. At 5000 ms, connecting and opening the session can take about 10 seconds
            // together, before the first job's own call.
            BoundedCall call(context_, options_.timeout);
            g_dbus_connection_new_for_address(
                options_.busAddress.c_str(),
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, call.cancellable(), &BoundedCall::ready, call.data());
            GAsyncResult* result = call.wait();
            if (result == nullptr) {
                return kTimedOut;
            }
            GError* error = nullptr;
            connection_ = g_dbus_connection_new_for_address_finish(result, &error);
            if (connection_ == nullptr) {
                return errorText(error);
            }
        }
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        BoundedCall call(context_, options_.timeout);
        // Opening a session is part of the initialisation, so a bus on which no Secret Service can
        // be reached fails here, while the file can still be chosen, and not at the first item.
        g_async_initable_new_async(orvo_secret_service_get_type(), G_PRIORITY_DEFAULT,
                                   call.cancellable(), &BoundedCall::ready, call.data(), "flags",
                                   SECRET_SERVICE_OPEN_SESSION, "g-connection", connection_,
                                   nullptr);
        GAsyncResult* result = call.wait();
        if (result == nullptr) {
            return kTimedOut;
        }
        GError* error = nullptr;
        // The finish function needs the object under construction, which is the source that
        // ready() kept. On failure connection_ stays set while service_ is null; run() closes it
        // at the end.
        GObject* service =
            g_async_initable_new_finish(G_ASYNC_INITABLE(call.source()), result, &error);
        if (service == nullptr) {
            return errorText(error);
        }
        service_ = SECRET_SERVICE(service);
        return std::string();
    }

    Result perform(Job& job) {
        // Starts as Failed, so a path that gets no usable answer reports failure without setting
        // anything.
        Result result{job.id, Status::Failed, std::nullopt, {}};
        choose(result);
        if (owner_.backend_.load() == Backend::File) {
            performFile(job, result);
        } else {
            performService(job, result);
        }
        return result;
    }

    void performFile(Job& job, Result& result) {
        using keychainfile::Result;
        Result r = Result::Failed;
        if (job.kind == kRead) {
            std::string secret;
            r = file_.read(job.account, secret);
            if (r == Result::Ok) {
                result.secret = std::move(secret);
            }
        } else if (job.kind == kWrite) {
            r = file_.write(job.account, job.secret);
        } else {
            r = file_.remove(job.account);
        }
        result.status = r == Result::Ok         ? Status::Ok
                        : r == Result::NotFound ? Status::NotFound
                                                : Status::Failed;
        // NotFound is an ordinary answer and is not logged.
        if (result.status == Status::Failed) {
            result.log.emplace_back(3, "credential file: " +
                                           std::string(job.kind == kRead ? "read" : "write") +
                                           " of " + job.account + " failed");
        }
    }

    // The Secret Service first, the file as its fallback.
    void performService(Job& job, Result& result) {
        // After one write the service did not take, later ones go straight to the file instead of
        // perhaps waiting out the time-out each time.
        if (job.kind == kWrite && !serviceWrites_) {
            writeToFile(job, result);
            return;
        }
        callService(job, result);
        if (job.kind == kWrite) {
            if (result.status == Status::Ok) {
                // Drops an older copy, which a later read could otherwise return if the service
                // failed. If the removal fails, the write still counts as Ok.
                dropFromFile(job.account, result);
            } else {
                serviceWrites_ = false;
                writeToFile(job, result);
            }
        } else if (job.kind == kRead && result.status != Status::Ok) {
            readFromFile(job, result);
        } else if (job.kind == kRemove) {
            // Also when the service failed: no copy stays behind.
            if (file_.remove(job.account) != keychainfile::Result::Ok) {
                result.status = Status::Failed;
            }
        }
    }

    void writeToFile(Job& job, Result& result) {
        if (file_.write(job.account, job.secret) == keychainfile::Result::Ok) {
            // Replaces the Failed that the service call left, so the caller learns that the secret
            // was kept, and where.
            result.status = Status::StoredInFile;
            result.log.emplace_back(4, "Secret Service: " + job.account + " kept in " +
                                           file_.path() + " instead");
        } else {
            result.status = Status::Failed;
            result.log.emplace_back(3, "credential file: write of " + job.account + " failed");
        }
    }

    // A secret the service did not give: the file's. When the service
    // answered without it, it moves there (as far as the service takes it).
    void readFromFile(Job& job, Result& result) {
        // Must be taken before status is overwritten below. Failed would mean it is unknown
        // whether the service holds an item, and moving the file's secret could then replace that
        // one; only NotFound permits the move.
        const bool serviceAnswered = result.status == Status::NotFound;
        std::string secret;
        const keychainfile::Result r = file_.read(job.account, secret);
        if (r == keychainfile::Result::NotFound) {
            return;  // the service's answer stands
        }
        if (r != keychainfile::Result::Ok) {
            result.status = Status::Failed;
            result.log.emplace_back(3, "credential file: read of " + job.account + " failed");
            return;
        }
        result.status = Status::Ok;
        if (serviceAnswered && serviceWrites_) {
            // The move gets its own copy of the secret and its own result, so a failed move
            // neither empties nor fails the read. Only the log lines are carried over.
            Job move{job.id, kWrite, job.account, secret};
            Result moved{job.id, Status::Failed, std::nullopt, {}};
            callService(move, moved);
            wipe(move.secret);
            result.log.insert(result.log.end(), moved.log.begin(), moved.log.end());
            if (moved.status == Status::Ok) {
                // Only after the service has stored the secret, so at least one copy exists at
                // every moment.
                dropFromFile(job.account, result);
                result.log.emplace_back(6, "Secret Service: " + job.account + " moved from " +
                                               file_.path());
            } else {
                serviceWrites_ = false;
            }
        }
        result.secret = std::move(secret);
    }

    void dropFromFile(const std::string& account, Result& result) {
        if (file_.remove(account) != keychainfile::Result::Ok) {
            result.log.emplace_back(4, "credential file: " + account + " could not be removed");
        }
    }

    void callService(Job& job, Result& result) {
        // Service and account together identify an item, for example "com.zelvane.Orvo" with
        // "Orvo_Manual". The null ends the argument list. The caller passes a result whose status
        // is Failed; the branches below change it only on a definite answer.
        GHashTable* attributes = secret_attributes_build(
            schema(), "service", options_.service.c_str(), "account", job.account.c_str(),
            nullptr);
        BoundedCall call(context_, options_.timeout);
        GError* error = nullptr;
        bool timedOut = false;
        if (job.kind == kRead) {
            secret_service_lookup(service_, schema(), attributes, call.cancellable(),
                                  &BoundedCall::ready, call.data());
            GAsyncResult* answer = call.wait();
            SecretValue* value =
                answer != nullptr ? secret_service_lookup_finish(service_, answer, &error) : nullptr;
            if (answer == nullptr) {
                timedOut = true;
            } else if (value != nullptr) {
                const gchar* text = secret_value_get_text(value);
                // Null when the stored value is not text. The status then stays Failed, and a read
                // goes on to the file.
                if (text != nullptr) {
                    result.status = Status::Ok;
                    result.secret = std::string(text);
                }
                secret_value_unref(value);
            } else if (error == nullptr) {
                // No value and no error is how libsecret reports that nothing matched.
                result.status = Status::NotFound;
            }
        } else if (job.kind == kWrite && !job.secret.empty()) {
            // The length -1 means the text ends at its null byte. An empty secret does not come
            // here: a write job carrying one, possible when an empty value is moved from the file,
            // takes the clearing branch instead.
            SecretValue* value = secret_value_new(job.secret.c_str(), -1, "text/plain");
            const std::string label = options_.service + " " + job.account;
            // An item with the same attributes is updated, so writing an account twice does not
            // leave two items.
            secret_service_store(service_, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value, call.cancellable(), &BoundedCall::ready,
                                 call.data());
            secret_value_unref(value);
            GAsyncResult* answer = call.wait();
            if (answer == nullptr) {
                timedOut = true;
            } else if (secret_service_store_finish(service_, answer, &error)) {
                result.status = Status::Ok;
            }
        } else {
            secret_service_clear(service_, schema(), attributes, call.cancellable(),
                                 &BoundedCall::ready, call.data());
            GAsyncResult* answer = call.wait();
            if (answer == nullptr) {
                timedOut = true;
            } else {
                // The returned boolean is ignored because it is also false when nothing matched;
                // the error alone tells a failure.
                secret_service_clear_finish(service_, answer, &error);
                if (error == nullptr) {
                    result.status = Status::Ok;  // also when there was none
                }
            }
        }
        g_hash_table_unref(attributes);
        // At most one of the two holds, since a timed-out call is never finished. errorText()
        // frees the error here. The log names the account and the cause, not the secret.
        if (error != nullptr || timedOut) {
            result.log.emplace_back(3, "Secret Service: " +
                                           std::string(job.kind == kRead ? "read" : "write") +
                                           " of " + job.account + " failed: " +
                                           (timedOut ? kTimedOut : errorText(error)));
        }
    }

    // The worker thread itself touches only backend_, which is atomic, and executor_. Everything
    // else of the owner is reached from the posted closure on the GUI thread.
    Keychain& owner_;
    // Declared before file_, which is initialised from it.
    const Options options_;
    const keychainfile::Store file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    int pending_ = 0;
    bool stopping_ = false;
    // The worker thread's own.
    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    // Non-null exactly when the Secret Service was chosen; the service calls rely on that.
    SecretService* service_ = nullptr;
    // Cleared by the first write the service does not take.
    bool serviceWrites_ = true;
    std::thread thread_;
};

std::string Keychain::sessionBusAddress() {
    // A variable that is set but empty also counts: it gives "", thus no bus, and the runtime
    // folder is not tried.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') {
        return std::string();
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // Shows only that a socket exists; whether a bus answers on it is found out in connect().
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return std::string();
    }
    // With "/run/user/1000" as the runtime folder this gives "unix:path=/run/user/1000/bus".
    return "unix:path=" + socket;
}

std::string Keychain::applicationDataDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative path is passed over as if unset. With HOME "/home/u" and no usable XDG_DATA_HOME
    // the result is "/home/u/.local/share/Zelvane/Orvo"; with neither usable it lies under "/tmp".
    if (data != nullptr && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp";
    }
    return base + "/Zelvane/Orvo";
}

namespace {
// Used on the GUI thread only, hence no lock. It is null before the first use and again once the
// post routine has run.
Keychain* g_shared = nullptr;
}

Keychain& Keychain::sharedKeychain() {
    ORVO_DCHECK_GUI_THREAD();
    if (g_shared == nullptr) {
        g_shared = new Keychain(Options{kOrvoApplicationId, applicationDataDirectory(),
                                        sessionBusAddress(), std::chrono::milliseconds(5000),
                                        kOrvoEngineKeyProfile});
        // While the application still exists: what is queued is written first.
        qAddPostRoutine([] { delete std::exchange(g_shared, nullptr); });
    }
    return *g_shared;
}

Keychain::Keychain(Options options, QObject* parent)
    : QObject(parent), executor_(std::make_unique<GuiExecutor>()) {
    ORVO_DCHECK_GUI_THREAD();
    // Last, because the new thread posts through executor_ and may do so at once.
    worker_ = std::make_unique<Worker>(*this, std::move(options));
}

Keychain::~Keychain() {
    // Joins the thread while executor_, requests_ and backend_ still exist. Queued jobs are
    // performed first, so this can block for several time-outs.
    worker_.reset();
}

void Keychain::read(const QString& account, QObject* context, ReadDone done) {
    enqueue(kRead, account, QString(), context, std::move(done), nullptr);
}

void Keychain::write(const QString& account, const QString& secret, QObject* context,
                     WriteDone done) {
    enqueue(kWrite, account, secret, context, nullptr, std::move(done));
}

void Keychain::remove(const QString& account, QObject* context, WriteDone done) {
    enqueue(kRemove, account, QString(), context, nullptr, std::move(done));
}

void Keychain::enqueue(int kind, const QString& account, const QString& secret,
                       QObject* context, ReadDone readDone, WriteDone writeDone) {
    ORVO_DCHECK_GUI_THREAD();
    const std::uint64_t id = nextId_++;
    // hasContext is kept separately because a null QPointer alone cannot tell "no context given"
    // from "context destroyed", and only the second drops the callback.
    requests_[id] = Request{context, context != nullptr, std::move(readDone),
                            std::move(writeDone)};
    std::string text = secret.toStdString();
    // An empty write is turned into a removal here, so it also clears the file's copy. Braced
    // initialisers are evaluated left to right, so text.empty() is read before text is moved away.
    worker_->push(Worker::Job{id, kind == kWrite && text.empty() ? kRemove : kind,
                              account.toStdString(), std::move(text)});
}

void Keychain::deliver(std::uint64_t id, Status status, std::optional<std::string> secret) {
    const auto it = requests_.find(id);
    if (it == requests_.end()) {
        return;
    }
    Request request = std::move(it->second);
    // Erased before the callback runs, so a callback may queue new calls or wait for idle without
    // meeting its own entry. A request whose context is gone is erased as well; otherwise
    // waitForIdle() would wait for it.
    requests_.erase(it);
    std::optional<QString> text;
    if (secret) {
        text = QString::fromStdString(*secret);
        // Clears the worker's copy once the QString has been made; the callback receives only the
        // QString.
        wipe(*secret);
    }
    if (request.hasContext && request.context.isNull()) {
        return;
    }
    if (request.readDone) {
        request.readDone(status, text);
    } else if (request.writeDone) {
        request.writeDone(status);
    }
}

void Keychain::waitForIdle() {
    ORVO_DCHECK_GUI_THREAD();
    worker_->waitIdle();
    // Limits delivery alone, to 10 seconds; the wait above ends when the worker has no job left.
    // The loop repeats because a callback may queue further calls.
    const QDeadlineTimer deadline(10000);
    while (!requests_.empty() && !deadline.hasExpired()) {
        // Restricted to the executor, so unrelated posted events are not run from inside this
        // call.
        QCoreApplication::sendPostedEvents(executor_.get());
    }
}

}  // namespace orvo
