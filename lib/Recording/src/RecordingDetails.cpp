/*
 * Works out where recordings are stored and what they are called, measures free disk space, and
 * opens recordings on the desktop. Paths are built from the home directory plus an optional
 * profile name, and session names from local time. Opening a path runs in stages: check that it
 * exists, make it absolute, then hand it to a replaceable opener or start a separate program. The
 * test hooks are process-wide state behind one mutex. Failures come back as an empty string, zero
 * or false.
 */
#include "recording/RecordingDetails.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "zor/base/NtpTime.h"
#include "zor/platform/FileDescriptor.h"

// libstdc++'s regex compiler trips a false -Wmaybe-uninitialized in its
// std::function members when optimised with the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

extern char** environ;

namespace recording::details {

namespace {

constexpr const char* kOpenProgram = "/usr/bin/xdg-open";

// Guards the three hooks, including g_open_program further down. Readers copy a hook under the
// lock and use the copy after releasing it, so a hook may call one of the setters without
// deadlocking.
std::mutex g_hooks_mutex;
AvailableSpaceQuery g_space_query;  // empty: statvfs
Opener g_opener;                    // empty: xdg-open

// A failed query returns 0, which callers can't tell from a full disk. Both factors are widened to
// 64 bits before multiplying: 1000 blocks of 4096 bytes give 4096000.
std::uint64_t statvfs_available(const std::string& path) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// The strings in the passwd entry point into the local buffer, so the directory is copied into the
// returned string before the buffer goes away.
std::string password_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer was too small. Starting from 16384 bytes it can double six times to
    // 1 MiB; if that is still too small, the loop ends with found null and the result is empty.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

std::string g_open_program;  // empty: xdg-open

// The order matters: the test program wins, then the fixed path, then the first executable match
// in PATH. An empty result means nothing can be started.
std::string find_open_program() {
    {
        std::lock_guard<std::mutex> lock(g_hooks_mutex);
        if (!g_open_program.empty()) {
            return g_open_program;
        }
    }
    if (::access(kOpenProgram, X_OK) == 0) {
        return kOpenProgram;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    // For "/a::/b" the loop tries /a, skips the empty entry, which would otherwise yield
    // "/xdg-open", and then tries /b. The last entry has no colon, so both min calls are needed to
    // keep npos from running past the end.
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(':'), rest.size());
        const std::string candidate = std::string(rest.substr(0, end)) + "/xdg-open";
        if (end != 0 && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return {};
}

// Starts the program as a grandchild, which the system reaps: no child and
// no thread is left waiting for it. True once the program has started.
bool spawn_open_program(const std::string& absolute_path) {
    // Resolved before the fork, because the lookup locks a mutex and allocates memory, neither of
    // which is allowed in the forked child.
    const std::string program = find_open_program();
    if (program.empty()) {
        return false;
    }
    std::string name = "xdg-open";
    std::vector<char*> argv{name.data(), const_cast<char*>(absolute_path.c_str()), nullptr};
    // Carries the errno of a failed exec back to the parent. The parent must close its own write
    // end before reading, or it would never see end of file.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // The report pipe is close-on-exec already; it stays until then.
            zor::platform::CloseOnExecAboveStandardStreams();
            ::execve(program.c_str(), argv.data(), environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return false;
    }
    // This wait is short, since the direct child exits right after its own fork and does not wait
    // for the program.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file: the program replaced the grandchild (close on exec).
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // Both checks are needed. If the second fork fails, the pipe still reads 0 bytes but the exit
    // status is 1; if the exec fails, the status is 0 but got is the size of an int.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

// The error_code overload keeps this from throwing; a path that can't be examined counts as
// missing.
bool exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace

// An unset or empty HOME falls back to the password database, and the result may still be empty.
std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    return password_home();
}

// An empty home gives an empty path rather than one that starts at the root. An empty profile name
// leaves out the last folder level.
std::string recording_path_under(const std::string& home, const std::string& profile_name) {
    if (home.empty()) {
        return {};
    }
    std::string path = home + "/Documents/Orvo Recordings";
    if (!profile_name.empty()) {
        path += "/" + profile_name;
    }
    return path;
}

std::string recording_default_path(const std::string& profile_name) {
    return recording_path_under(home_directory(), profile_name);
}

// tm_year counts from 1900 and tm_mon from 0, so 124 prints as 2024 and month 0 as 01. The layout
// must stay in step with the pattern in is_session_name.
std::string format_session_name(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d.%02d.%02d Orvo Meeting", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string session_name_at(std::time_t seconds_since_1970) {
    std::tm local{};
    ::localtime_r(&seconds_since_1970, &local);
    return format_session_name(local);
}

std::string generate_session_name() {
    return session_name_at(
        static_cast<std::time_t>(zor::base::NtpTime::HighResolutionNow().seconds));
}

bool is_session_name(const std::string& name) {
    // Function-local static: compiled once, thread-safe initialisation.
    static const std::regex pattern(R"(^\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2} Orvo Meeting$)",
                                    std::regex::ECMAScript);
    // regex_match has to cover the whole name. Only the shape is tested, so the digits need not
    // form a real calendar date.
    return std::regex_match(name, pattern);
}

std::string get_session_filename(const std::string& directory) {
    return (std::filesystem::path(directory) / "session.mp4").string();
}

// There is no default case, so the compiler can warn when a new state is left out; the final
// return covers values outside the enumeration.
const char* to_string(KDRecordingSessionState state) {
    switch (state) {
        case KDRSS_Idle:
            return "Idle";
        case KDRSS_Recording:
            return "Recording";
        case KDRSS_Paused:
            return "Paused";
        case KDRSS_Stopped:
            return "Stopped";
    }
    return "???";
}

std::uint64_t available_space(const std::string& path) {
    AvailableSpaceQuery query;
    {
        std::lock_guard<std::mutex> lock(g_hooks_mutex);
        query = g_space_query;
    }
    return query ? query(path) : statvfs_available(path);
}

// Returns the previous hook so that a test can put it back; an empty query restores statvfs.
AvailableSpaceQuery SetAvailableSpaceQueryForTest(AvailableSpaceQuery query) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    std::swap(g_space_query, query);
    return query;
}

std::string SetOpenProgramForTest(std::string program) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    std::swap(g_open_program, program);
    return program;
}

// While an opener is set, no program is started, so the one given to SetOpenProgramForTest has no
// effect.
Opener SetOpenerForTest(Opener opener) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    std::swap(g_opener, opener);
    return opener;
}

// True from the built-in route means the program started, not that it managed to show the path.
bool shell_execute_simple(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Absolute, so the program never takes the path for an option.
    std::error_code error;
    const std::string absolute =
        std::filesystem::absolute(std::filesystem::path(path), error).string();
    if (error || absolute.empty()) {
        return false;
    }
    Opener opener;
    {
        std::lock_guard<std::mutex> lock(g_hooks_mutex);
        opener = g_opener;
    }
    return opener ? opener(absolute) : spawn_open_program(absolute);
}

bool open_with_default_application(const std::string& path) {
    return exists(path) && shell_execute_simple(path);
}

// Falls back one level only: a missing file opens its folder, but a missing folder gives false. A
// bare file name has an empty parent, which counts as missing.
bool show_in_shell(const std::string& path) {
    if (exists(path)) {
        return shell_execute_simple(path);
    }
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (exists(parent)) {
        return shell_execute_simple(parent);
    }
    return false;
}

}  // namespace recording::details
