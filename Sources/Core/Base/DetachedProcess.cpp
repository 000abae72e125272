/*
 * Builds the whole command line first, then forks twice: the middle process starts a new session
 * and exits at once, which leaves the program's process to the system to reap. A close-on-exec
 * pipe carries the outcome back, as a failed execve writes its errno there and a successful one
 * closes it unwritten. The caller waits for the middle process, then for the pipe.
 */
#include "Core/Base/DetachedProcess.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace orvo {

namespace {

// Between fork and exec (async-signal-safe): every descriptor above the
// standard streams close-on-exec; the report pipe stays usable until then.
void closeOnExecAboveStandardStreams() {
    // On failure, for example on a kernel without the call, the loop below marks the descriptors
    // one by one.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    rlimit limit{};
    // An unreadable or unlimited limit would give the loop no usable end, so 65536 stands in.
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = STDERR_FILENO + 1; fd < most; ++fd) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

bool startDetachedProgram(const QString& program, const QStringList& arguments) {
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return false;
    }
    // Everything the child needs is made before the fork.
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    texts.push_back(QFile::encodeName(path));
    for (const QString& argument : arguments) {
        texts.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    // These pointers lead into `texts`, which must not change from here on. Two arguments give
    // four entries: path, both arguments and the closing null that execve needs.
    for (QByteArray& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            closeOnExecAboveStandardStreams();
            ::execve(argv[0], argv.data(), environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file: the program replaced the child (close-on-exec).
    int error = 0;
    ssize_t got = 0;
    // Our own write end had to be closed before this, or the read would wait forever for end of
    // file.
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A failed second fork also leaves the pipe empty, so the exit status of 1 is what tells it
    // from success.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace orvo
