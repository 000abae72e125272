// The engine's 2 MiB in-memory log, full of formatted log lines, handed out
// compressed as the debug-logging service does for a report (gzip, level 9),
// beside the gzip program ("gzip -9") compressing the same bytes from a file.
// Target: ours within 1.2 times gzip's time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "MediaEngine/DebugLogging.h"
#include "RatioReporter.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"
#include "zor/log/MemoryAppender.h"

// POSIX leaves it to the program to declare this variable; it hands gzip this process's
// environment, PATH included.
extern char** environ;

namespace {

namespace json = zor::base::json;

constexpr std::int64_t kLogSize = 2 * 1024 * 1024;

// Fills the log once and keeps three views of it: the live memory log behind the service, a string
// copy and a file copy. The comparison holds only while nothing more is logged after the copy is
// taken.
struct Fixture {
    Fixture() : service("", "/nonexistent/settings.conf") {
        zor::log::Category& root = zor::log::Category::GetRoot();
        json::Object config;
        config.put("type", json::String("memory"));
        config.put("size", json::Integer(kLogSize));
        config.put("tag", json::String("_GenericMemoryMapper_"));
        std::unique_ptr<zor::log::Appender> appender = zor::log::AppenderFactory::create(config);
        // The raw pointer is taken before ownership moves to the root category, because the
        // filling below still needs the appender. The cast also gives null when the factory
        // returned nothing or another kind.
        auto* memory = dynamic_cast<zor::log::MemoryAppender*>(appender.get());
        if (memory == nullptr) {
            throw std::runtime_error("no memory appender");
        }
        root.AddAppender(std::move(appender));
        // Set before the first line is logged, since every seventh line is only at debug level.
        root.SetPriority(zor::log::Priority::Trace);
        // Well past the ring's size, so it has wrapped, in batches the logger
        // thread takes without dropping any.
        for (int i = 0; i < 40000; ++i) {
            // The remainders vary the text so that it does not compress like one repeated line.
            // For i = 12 this logs at info level under endpoint.endpoint: call 12, state 2,
            // user4965 (12 * 7919 = 95028, modulo 10007) and port 20012. The largest product,
            // 39999 * 7919, still fits an int.
            service.Log(i % 7 == 0 ? LOG_LEVEL_DEBUG : LOG_LEVEL_INFO,
                        i % 3 == 0 ? "endpoint.endpoint" : "sip.transaction",
                        "call " + std::to_string(i % 97) + " state " + std::to_string(i % 5) +
                            " remote sip:user" + std::to_string(i * 7919 % 10007) +
                            "@example.com;transport=tls rtp port " +
                            std::to_string(20000 + i % 5000));
            if (i % 4000 == 3999) {
                memory->SyncLogger();
            }
        }
        memory->SyncLogger();
        memory->GetCurrentLog(content);
        // A writable array, because mkstemp replaces the X characters in place; the path is
        // therefore read from it only afterwards.
        char name[] = "/tmp/debug_log_bench_XXXXXX";
        const int fd = ::mkstemp(name);
        // A short write counts as failure too, as gzip would otherwise be timed on fewer bytes.
        if (fd == -1 ||
            ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            throw std::runtime_error("cannot write the log copy");
        }
        ::close(fd);
        path = name;
    }
    ~Fixture() { ::unlink(path.c_str()); }

    DebugLogging service;
    std::string content;
    std::string path;
};

// Built on the first call, which main makes before running anything, so the filling is never
// timed. The destructor removes the file at normal process exit.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_VelmoraCompressedLog(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::uint64_t size = 0;
    for (auto _ : state) {
        // The returned array is owned here and freed with delete[] in each iteration, inside the
        // timed part.
        std::unique_ptr<unsigned char[]> bytes(f.service.GetInMemoryLogCompressed(size));
        if (!bytes) {
            state.SkipWithError("no compressed log");
            break;
        }
        benchmark::DoNotOptimize(bytes.get());
    }
    state.counters["bytes out"] = static_cast<double>(size);
    // Counts uncompressed input, as the gzip side does, so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.content.size()));
}

void BM_Gzip9(benchmark::State& state) {
    Fixture& f = TheFixture();
    // The actions are prepared once and carried out in each new child, so every gzip opens the
    // file afresh and reads from its start. Output goes to /dev/null to keep disk writes out of
    // the time.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, f.path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("gzip"), const_cast<char*>("-9"), const_cast<char*>("-c"),
                    nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // The order matters: the wait happens only after a successful spawn, and the exit code is
        // read only for a child that exited normally. Process start and file reading are part of
        // the measured time.
        if (posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("gzip failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.content.size()));
}

// Real time is needed because gzip works in a child process, whose CPU time would not show up in
// this process's own.
BENCHMARK(BM_VelmoraCompressedLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gzip9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const Fixture& f = TheFixture();
    zor::bench::RatioReporter reporter("velmora", "gzip -9");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintNote("memory log: %zu bytes\n", f.content.size());
    // The last argument is the limit on the ratio: with gzip at 100 ms, ours may take 120 ms.
    reporter.PrintRatio("2 MiB memory log compressed", "BM_VelmoraCompressedLog", "BM_Gzip9", 1.2);
    benchmark::Shutdown();
    return 0;
}
