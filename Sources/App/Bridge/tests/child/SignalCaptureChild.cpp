// A child the signal tests start: SignalCaptureChild <cache folder> <action>.
// It installs the handlers and runs its event loop, printing "ready" from
// inside it; first "segv" writes to an inaccessible page and "abort" aborts,
// and "deep" runs the loop 300 frames down. A quit request ends the loop,
// unless the action is "stay" (it prints "quitting") or "hang" (it prints
// "quitting" and blocks its event loop, with a quit watchdog of one second).
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/Bridge/CrashReportController.h"

extern "C" {

__attribute__((noinline)) void orvoChildFaultsInside(volatile int* target) {
    *target = 1;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void orvoChildCallsTheFault() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    orvoChildFaultsInside(static_cast<volatile int*>(page));
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void orvoChildAborts() {
    // Through a pointer the compiler cannot see as abort: a frame of its own.
    void (*volatile end)() = std::abort;
    end();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int orvoChildRunsEventLoop() {
    const int result = QCoreApplication::exec();
    asm volatile("" ::: "memory");
    return result;
}

// Runs the event loop below `depth` frames of its own.
__attribute__((noinline)) int orvoChildRecurses(int depth) {
    const int result = depth == 0 ? orvoChildRunsEventLoop() : orvoChildRecurses(depth - 1);
    asm volatile("" ::: "memory");
    return result;
}
}

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    const bool stay = std::strcmp(argv[2], "stay") == 0;
    const bool hang = std::strcmp(argv[2], "hang") == 0;
    const bool installed =
        orvo::SignalExceptionHandler::install(QString::fromLocal8Bit(argv[1]), [stay, hang] {
            if (stay || hang) {
                std::puts("quitting");
                std::fflush(stdout);
            }
            while (hang) {
                ::pause();
            }
            if (!stay) {
                QCoreApplication::quit();
            }
        });
    if (!installed) {
        return 3;
    }
    if (hang) {
        orvo::SignalExceptionHandler::setQuitWatchdog(std::chrono::seconds(1));
    }
    if (std::strcmp(argv[2], "segv") == 0) {
        orvoChildCallsTheFault();
    } else if (std::strcmp(argv[2], "abort") == 0) {
        orvoChildAborts();
    }
    // Ready once inside the loop, so every later signal finds its frames.
    QMetaObject::invokeMethod(
        &app,
        [] {
            std::puts("ready");
            std::fflush(stdout);
        },
        Qt::QueuedConnection);
    return std::strcmp(argv[2], "deep") == 0 ? orvoChildRecurses(300) : orvoChildRunsEventLoop();
}
