// One running Orvo per user: the first instance listens on a local socket
// at $XDG_RUNTIME_DIR/Orvo/instance (the folder 0700 and ours, else the
// socket is not used at all); a later instance hands it its launch URL, or
// "show", and ends. Messages are one line of at most kMaxMessageBytes; a
// connection that sends none within 2 s is closed. A socket file left by
// an instance that is gone is removed only after a connect to it failed.
// A claim holds an flock on <folder>/instance.lock, so two instances
// starting at once cannot both listen. GUI thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace orvo {

class AppClock;

inline constexpr qsizetype kMaxInstanceMessageBytes = 8192;
// The longest launch URL (UTF-8) a message carries whole.
inline constexpr qsizetype kMaxLaunchURLBytes = kMaxInstanceMessageBytes - 5;

// What a request asks of the running instance.
struct InstanceRequest {
    // Empty: show the main window.
    QString url;
    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};

// Whether a launch URL is one the application takes: sip, sips and
// halvern-121 only, of at most kMaxLaunchURLBytes with each control
// character counted as its three-byte escape.
bool isAcceptedLaunchURL(const QString& url);

// The launch URL among the program's arguments (after the program name):
// the first that is not an option. nullopt: none.
std::optional<QString> launchURLFromArguments(const QStringList& arguments);

// The line a request travels as, and its reading (nullopt: not a request).
QByteArray instanceMessage(const InstanceRequest& request);
std::optional<InstanceRequest> parseInstanceMessage(const QByteArray& line);

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        Primary,      // listening: this is the running instance
        Forwarded,    // another instance took the request
        Unavailable,  // no usable folder or socket: run alone
    };

    // `folder` empty: $XDG_RUNTIME_DIR/Orvo (none without XDG_RUNTIME_DIR).
    // `lockWait`: how long a claim waits for another instance's claim.
    explicit SingleInstance(AppClock& clock, QString folder = QString(), QObject* parent = nullptr,
                            std::chrono::milliseconds lockWait = std::chrono::seconds(5));
    ~SingleInstance() override;

    static QString defaultFolder();
    QString socketPath() const;
    // Why the folder is not used; empty when it is.
    QString folderProblem() const { return problem_; }

    // Forwards `request` to a running instance (waiting for its answer, 2 s
    // at most), else listens.
    Claim claim(const InstanceRequest& request);

    // Runs between a forward that found no instance and the listen (tests
    // put a second instance's claim there).
    void setBeforeListenHook(std::function<void()> hook) { beforeListen_ = std::move(hook); }

    // Requests of later instances.
    void setHandler(std::function<void(const InstanceRequest&)> handler) {
        handler_ = std::move(handler);
    }

private:
    bool checkFolder();
    Claim claimLocked(const InstanceRequest& request);
    bool forward(const InstanceRequest& request, bool* refused);
    bool listen();
    void accept();
    void read(QLocalSocket* socket);

    AppClock& clock_;
    QString folder_;
    QString problem_;
    std::chrono::milliseconds lockWait_;
    QLocalServer* server_ = nullptr;
    std::function<void(const InstanceRequest&)> handler_;
    std::function<void()> beforeListen_;
};

}  // namespace orvo
