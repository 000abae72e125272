// The main of the application's module tests that use Qt: one QApplication
// on the offscreen platform (unless QT_QPA_PLATFORM names another), the
// tests on its GUI thread. HOME, TMPDIR and the XDG folders point into a
// temporary folder of the run, so no test reads or writes the user's
// settings, caches or engine profiles, and what a test, a death test's child
// or a killed program leaves in its temporary folders goes with the run's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK). The race
// detector's clone interceptor runs its fork bookkeeping in the child too,
// which with CLONE_VM lands on the parent thread's state: that thread's
// locks and waits go unseen from then on. As the detector's own vfork does,
// the child gets a copy of the memory instead; CLONE_VFORK still holds the
// parent until the child has called exec or _exit, and the child reports a
// failed exec through its pipe, not through shared memory.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    constexpr int vfork = CLONE_VM | CLONE_VFORK;
    if ((flags & vfork) == vfork && (flags & (CLONE_THREAD | CLONE_SIGHAND)) == 0) {
        flags &= ~CLONE_VM;
    }
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace {

// The run's folder, removed at exit after the statics made during the tests
// (registered later, so destroyed first) have written their last settings;
// only by the process that made it (a forked death test's child exits too).
QString g_madeHome;
pid_t g_madeBy = 0;

void removeRunFolder() {
    if (!g_madeHome.isEmpty() && ::getpid() == g_madeBy) {
        QDir(g_madeHome).removeRecursively();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A death test's child runs main again: it takes its parent's folder.
    const QString inherited = qEnvironmentVariable("ORVO_TEST_HOME");
    QTemporaryDir made(QDir::tempPath() + "/orvo-test-XXXXXX");
    if (inherited.isEmpty() && !made.isValid()) {
        return 2;
    }
    if (!inherited.isEmpty()) {
        made.remove();
    } else {
        made.setAutoRemove(false);
        g_madeHome = made.path();
        g_madeBy = ::getpid();
        std::atexit(removeRunFolder);
    }
    const QString home = inherited.isEmpty() ? made.path() : inherited;
    qputenv("ORVO_TEST_HOME", QFile::encodeName(home));
    qputenv("HOME", QFile::encodeName(home));
    const QString temp = home + "/tmp";
    QDir().mkpath(temp);
    qputenv("TMPDIR", QFile::encodeName(temp));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home + "/" + QString::fromLatin1(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(path));
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
