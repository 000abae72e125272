// The application's secret store: generic passwords keyed by account under
// one service, in the Secret Service (libsecret) of the session bus. When no
// Secret Service answers (no session bus, none activatable, no answer within
// the call time-out) the store is the file "credentials.json" (mode 0600) in
// the application's data folder, each value protected as "zv1:" text with
// the profile's protection key. The first call chooses; the choice holds for
// the object's life. With the Secret Service chosen, the file is its
// fallback: a write the service does not take (an error, or no answer within
// the time-out) goes to the file, and so does every later write of the
// object's life; a read the service cannot answer from its items is answered
// from the file, and a secret found only there moves into the service while
// the service takes writes.
//
// Calls are queued from the GUI thread and run one at a time, in order, on
// the store's worker thread, each cancelled after the time-out. The worker
// uses no Qt types; results come back on the GUI thread through GuiExecutor,
// to callbacks dropped when their context is gone. Secrets are never logged.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvo {

class GuiExecutor;

// The service of every item: the application's identifier.
inline constexpr const char* kOrvoApplicationId = "com.zelvane.Orvo";
inline constexpr const char* kKeychainManualAccount = "Orvo_Manual";
inline constexpr const char* kKeychainProvisionAccount = "Orvo_Provision";
inline constexpr const char* kKeychainProvisionCodeAccount = "Orvo_ProvisionCode";
// Followed by the meeting address.
inline constexpr const char* kKeychainPinAccountPrefix = "Orvo_PIN:";
inline constexpr const char* kCredentialsFileName = "credentials.json";
// The application's engine profile, "Zelvane/Orvo", as the engine names it
// in the Secret Service (its parts joined by "\").
inline constexpr const char* kOrvoEngineKeyProfile = "Zelvane\\Orvo";

class Keychain final : public QObject {
    Q_OBJECT

public:
    enum class Status {
        Ok,
        NotFound,  // reads only: no such item
        Failed,
        // Writes only: the Secret Service did not take it; the file holds it.
        StoredInFile,
    };
    enum class Backend {
        Undecided,
        SecretService,
        File,
    };

    struct Options {
        std::string service = kOrvoApplicationId;
        // Holds credentials.json and, unless one is set already, the
        // protection key file "Protection.key".
        std::string dataDirectory;
        // The session bus; empty: none (the file store).
        std::string busAddress;
        std::chrono::milliseconds timeout{5000};
        // The engine profile whose Secret Service item holds the protection
        // key (as the engine files it); empty: the key file alone.
        std::string keyProfile;
    };

    // The session bus of the environment: DBUS_SESSION_BUS_ADDRESS, else
    // $XDG_RUNTIME_DIR/bus when that socket exists, else "".
    static std::string sessionBusAddress();
    // $XDG_DATA_HOME/Zelvane/Orvo (the engine profile's folder).
    static std::string applicationDataDirectory();
    // Over the environment's bus and the application's data folder; made on
    // first use, on the GUI thread, and gone (after running what is queued)
    // when the application object is destroyed.
    static Keychain& sharedKeychain();

    // GUI thread.
    explicit Keychain(Options options, QObject* parent = nullptr);
    // Runs what is queued (each call bounded by the time-out), then stops;
    // results not yet delivered are dropped.
    ~Keychain() override;
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    using ReadDone = std::function<void(Status, const std::optional<QString>& secret)>;
    using WriteDone = std::function<void(Status)>;

    // GUI thread. `done` runs later on the GUI thread unless `context` is
    // gone by then; either may be null (fire and forget).
    void read(const QString& account, QObject* context, ReadDone done);
    // An empty secret removes the item.
    void write(const QString& account, const QString& secret, QObject* context, WriteDone done);
    // Removing an absent item succeeds.
    void remove(const QString& account, QObject* context, WriteDone done);

    // Undecided until the first call has chosen. Any thread.
    Backend backend() const { return backend_.load(); }
    // GUI thread; blocks until every queued call has run and delivered.
    // For tests and shut-down paths.
    void waitForIdle();

private:
    struct Request {
        QPointer<QObject> context;
        bool hasContext = false;
        ReadDone readDone;
        WriteDone writeDone;
    };
    struct Worker;

    void enqueue(int kind, const QString& account, const QString& secret, QObject* context,
                 ReadDone readDone, WriteDone writeDone);
    void deliver(std::uint64_t id, Status status, std::optional<std::string> secret);

    std::unique_ptr<GuiExecutor> executor_;
    std::map<std::uint64_t, Request> requests_;
    std::uint64_t nextId_ = 1;
    std::atomic<Backend> backend_{Backend::Undecided};
    // Last: stopped first.
    std::unique_ptr<Worker> worker_;
};

}  // namespace orvo
