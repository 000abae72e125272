/*
 * Lets a later start of the program pass its request to the instance already running. claim()
 * checks the folder, takes a file lock, then tries forward(); only when nobody answers behind the
 * socket does listen() make this process the primary one. From then on accept() and read() serve
 * later instances: one line in, one answer out, then the handler. Both sides share the message
 * format of instanceMessage() and parseInstanceMessage().
 */
#include "App/Shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <chrono>

#include "App/Bridge/AppLog.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Applies to each wait in forward() by itself: connecting, writing and every read of the answer.
constexpr int kWaitMs = 900;
constexpr auto kReadLimit = std::chrono::seconds(2);
const QByteArray kShow = QByteArrayLiteral("show");
const QByteArray kUrlPrefix = QByteArrayLiteral("url ");
const QByteArray kOk = QByteArrayLiteral("ok\n");
const QByteArray kRefused = QByteArrayLiteral("refused\n");

}  // namespace

namespace {

bool isControlByte(char c) {
    // Plain char may be signed: without the cast the UTF-8 bytes from 0x80 up would be negative
    // and count as control bytes.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// A control character travels as its percent escape, which the launch
// parser refuses as it refuses the character itself.
QByteArray escapedControls(const QByteArray& url) {
    QByteArray out;
    out.reserve(url.size());
    for (const char c : url) {
        if (isControlByte(c)) {
            out += '%';
            // A newline is 0x0A: the number gives "a", padded to "0a", then "0A", so "%0A" is sent
            // and the message stays one line.
            out += QByteArray::number(static_cast<unsigned char>(c), 16)
                       .rightJustified(2, '0')
                       .toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool isAcceptedLaunchURL(const QString& url) {
    // Measured as it travels: "url " takes 4 bytes and the newline 1, so 4 + 8187 + 1 fills the
    // 8192 of a message exactly.
    if (escapedControls(url.toUtf8()).size() > kMaxLaunchURLBytes) {
        return false;
    }
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Covers both no colon (-1) and an empty scheme such as ":x" (0).
    if (colon <= 0) {
        return false;
    }
    const QString scheme = url.left(colon).toLower();
    return scheme == QLatin1String("sip") || scheme == QLatin1String("sips") ||
           scheme == QLatin1String("halvern-121");
}

std::optional<QString> launchURLFromArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        // The scheme is not looked at here; isAcceptedLaunchURL() does that.
        if (!argument.startsWith(QLatin1Char('-')) && !argument.isEmpty()) {
            return argument;
        }
    }
    return std::nullopt;
}

QByteArray instanceMessage(const InstanceRequest& request) {
    if (request.url.isEmpty()) {
        return kShow + '\n';
    }
    // One line, and the running instance refuses a URL with a control
    // character as this one would.
    return kUrlPrefix + escapedControls(request.url.toUtf8()) + '\n';
}

// Expects the line without its newline, as read() passes it; "show" must match exactly, so "show "
// is not a request.
std::optional<InstanceRequest> parseInstanceMessage(const QByteArray& line) {
    if (line == kShow) {
        return InstanceRequest{};
    }
    if (!line.startsWith(kUrlPrefix)) {
        return std::nullopt;
    }
    const QString url = QString::fromUtf8(line.mid(kUrlPrefix.size()));
    if (!isAcceptedLaunchURL(url) || url.contains(QLatin1Char('\n'))) {
        return std::nullopt;
    }
    return InstanceRequest{url};
}

SingleInstance::SingleInstance(AppClock& clock, QString folder, QObject* parent,
                               std::chrono::milliseconds lockWait)
    : QObject(parent),
      clock_(clock),
      folder_(folder.isEmpty() ? defaultFolder() : folder),
      lockWait_(lockWait) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        // Closing a listening server also removes its socket file, so the next start finds no
        // stale one.
        server_->close();
    }
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/Orvo");
}

QString SingleInstance::socketPath() const {
    return folder_ + QStringLiteral("/instance");
}

bool SingleInstance::checkFolder() {
    if (folder_.isEmpty()) {
        problem_ = QStringLiteral("XDG_RUNTIME_DIR is not set");
        return false;
    }
    const QByteArray path = QFile::encodeName(folder_);
    // Makes one level only, so the runtime directory must exist already. A folder that is there is
    // fine and goes through the same checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        problem_ = QStringLiteral("cannot make ") + folder_;
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder is refused as well.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem_ = folder_ + QStringLiteral(" is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        problem_ = folder_ + QStringLiteral(" belongs to another user");
        return false;
    }
    // No bit for group or others may be set: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        problem_ = folder_ + QStringLiteral(" is open to others");
        return false;
    }
    // Drops the reason left by an earlier claim, so folderProblem() speaks of the latest check.
    problem_.clear();
    return true;
}

SingleInstance::Claim SingleInstance::claim(const InstanceRequest& request) {
    ORVO_DCHECK_GUI_THREAD();
    if (!checkFolder()) {
        ORVO_APP_LOG(4, QStringLiteral("Single instance off: ") + problem_);
        return Claim::Unavailable;
    }
    const QByteArray lockPath = QFile::encodeName(folder_ + QStringLiteral("/instance.lock"));
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the lock on. The lock file stays in place afterwards: were it deleted, two instances could
    // lock two different files of the same name.
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        ORVO_APP_LOG(4, QStringLiteral("Single instance off: cannot open its lock"));
        return Claim::Unavailable;
    }
    // A claim takes a few seconds at most; one that holds the lock longer is
    // stuck, and this instance runs alone.
    const auto deadline = std::chrono::steady_clock::now() + lockWait_;
    // Tried without blocking, because a blocking flock has no time limit. The first try comes
    // before the deadline is looked at, so even a wait of zero gets one.
    while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Held by another process or interrupted by a signal: both are worth another try, other
        // errors are not.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(lock);
            ORVO_APP_LOG(4, QStringLiteral("Single instance off: its lock failed"));
            return Claim::Unavailable;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(lock);
            ORVO_APP_LOG(4,
                         QStringLiteral("Another instance's start holds the single-instance lock"));
            return Claim::Unavailable;
        }
        ::usleep(20'000);
    }
    // The lock covers both the forward and the listen. When it is dropped, a primary instance is
    // already listening, so the next claimer's connect finds it.
    const Claim result = claimLocked(request);
    ::close(lock);
    return result;
}

SingleInstance::Claim SingleInstance::claimLocked(const InstanceRequest& request) {
    bool refused = false;
    if (forward(request, &refused)) {
        return Claim::Forwarded;
    }
    // With a file left by an ended instance the connect is refused, `refused` is true and listen()
    // replaces the file. After a timeout it is false, and a file that exists is left alone.
    if (!refused && QFile::exists(socketPath())) {
        // A live server that did not answer in time keeps its socket.
        ORVO_APP_LOG(4, QStringLiteral("The running instance did not answer"));
        return Claim::Unavailable;
    }
    if (beforeListen_) {
        beforeListen_();
    }
    return listen() ? Claim::Primary : Claim::Unavailable;
}

bool SingleInstance::forward(const InstanceRequest& request, bool* refused) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kWaitMs)) {
        // These two errors mean that nobody listens at the path. Any other one, a timeout
        // included, proves nothing about the owner and leaves `refused` false.
        const auto error = socket.error();
        *refused = error == QLocalSocket::ConnectionRefusedError ||
                   error == QLocalSocket::ServerNotFoundError;
        return false;
    }
    socket.write(instanceMessage(request));
    if (!socket.waitForBytesWritten(kWaitMs)) {
        return false;
    }
    QByteArray answer;
    // Ends at the newline, at 64 bytes or after one silent wait; a cut answer matches neither
    // known one.
    while (!answer.endsWith('\n') && answer.size() < 64 && socket.waitForReadyRead(kWaitMs)) {
        answer += socket.read(64 - answer.size());
    }
    socket.disconnectFromServer();
    // A refusal counts too: a live instance has read the request, so this one must not start
    // beside it.
    return answer == kOk || answer == kRefused;
}

bool SingleInstance::listen() {
    const QString path = socketPath();
    // Only after a connect to it failed, under the lock: the instance that
    // made it is gone.
    if (QFile::exists(path)) {
        // listen() would fail on a path that is still there.
        QLocalServer::removeServer(path);
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        ORVO_APP_LOG(4, QStringLiteral("Single instance socket: ") + server->errorString());
        // server_ is set only for a server that listens, so a failed one is deleted here.
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // One byte above the limit, so that read() can see a message that is too long; with
        // exactly the limit, bytesAvailable() might never exceed it.
        socket->setReadBufferSize(kMaxInstanceMessageBytes + 1);
        QPointer<QLocalSocket> weak(socket);
        // Runs once from the accept, so a sender that trickles bytes gains no time. `weak` is null
        // if the socket was deleted before.
        clock_.singleShot(kReadLimit, socket, [weak] {
            if (weak) {
                weak->abort();
                weak->deleteLater();
            }
        });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected raise no new signal, so they are read
        // here.
        if (socket->bytesAvailable() > 0) {
            read(socket);
        }
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    // One request for each connection: whatever follows the first line is dropped.
    if (socket->property("orvoAnswered").toBool()) {
        socket->readAll();
        return;
    }
    // Peeked, not read, so a partial line stays in the buffer until the rest arrives.
    const qsizetype newline = socket->peek(kMaxInstanceMessageBytes + 1).indexOf('\n');
    if (newline < 0) {
        if (socket->bytesAvailable() > kMaxInstanceMessageBytes) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->read(newline + 1).chopped(1);
    // Marked before the answer and the handler, so a readyRead raised while they run does not
    // start a second request.
    socket->setProperty("orvoAnswered", true);
    const std::optional<InstanceRequest> request = parseInstanceMessage(line);
    // Answered before the handler runs, since the other instance is waiting and the handler may
    // take long.
    socket->write(request ? kOk : kRefused);
    socket->flush();
    socket->disconnectFromServer();
    if (request && handler_) {
        handler_(*request);
    }
}

}  // namespace orvo
