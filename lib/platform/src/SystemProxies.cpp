#include "zor/platform/SystemProxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "zor/platform/FileDescriptor.h"
#include "zor/platform/Process.h"

#ifndef VELMORA_PROXY_HELPER_BUILD_PATH
#define VELMORA_PROXY_HELPER_BUILD_PATH ""
#endif

namespace zor::platform {

namespace {

constexpr const char* kHelperName = "velmora-proxy-helper";
constexpr const char* kHelperOverride = "VELMORA_PROXY_HELPER";

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Printable ASCII without the space.
bool IsGraphic(char c) {
    return c > 0x20 && c < 0x7f;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// 1 to 5 digits, at most 65535.
std::optional<int> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return std::nullopt;
    }
    return value;
}

// host [":" port], the host a name or a bracketed IPv6 literal.
bool ParseHostPort(std::string_view text, std::string& host, int& port) {
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string literal(text.substr(1, close - 1));
        in6_addr address{};
        if (literal.empty() || ::inet_pton(AF_INET6, literal.c_str(), &address) != 1) {
            return false;
        }
        host = literal;
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        if (name.empty() || name.size() > 253) {
            return false;
        }
        for (char c : name) {
            if (!IsNameChar(c)) {
                return false;
            }
        }
        host = std::string(name);
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    port = 0;
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != ':') {
        return false;
    }
    const auto value = ParsePort(rest.substr(1));
    if (!value) {
        return false;
    }
    port = *value;
    return true;
}

}  // namespace

std::string ProxyUrl::ToString() const {
    std::string text = scheme + "://";
    if (host.find(':') != std::string::npos) {
        text += "[" + host + "]";
    } else {
        text += host;
    }
    if (port != 0) {
        text += ":" + std::to_string(port);
    }
    return text;
}

std::optional<ProxyUrl> ParseProxyUrl(std::string_view text) {
    if (text.empty() || text.size() > kMaxProxyUrlLength) {
        return std::nullopt;
    }
    for (char c : text) {
        if (!IsGraphic(c)) {
            return std::nullopt;
        }
    }
    ProxyUrl url;
    if (StartsWithNoCase(text, "http://")) {
        url.scheme = "http";
        text.remove_prefix(7);
    } else if (StartsWithNoCase(text, "https://")) {
        url.scheme = "https";
        text.remove_prefix(8);
    } else {
        return std::nullopt;
    }
    // The path may only be the root.
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        if (slash + 1 != text.size()) {
            return std::nullopt;
        }
        text = text.substr(0, slash);
    }
    // Credentials are not ours to use; the host follows the last "@".
    const auto at = text.rfind('@');
    if (at != std::string_view::npos) {
        text.remove_prefix(at + 1);
    }
    if (!ParseHostPort(text, url.host, url.port)) {
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> ReadProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

namespace {

std::optional<std::string> ReadEither(const EnvironmentReader& environment, const char* lower,
                                      const char* upper) {
    auto value = environment(lower);
    if (!value) {
        value = environment(upper);
    }
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int EffectivePort(const ProxyUrl& url) {
    if (url.port != 0) {
        return url.port;
    }
    return url.scheme == "https" ? 443 : 80;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IgnoreEntryMatches(std::string_view entry, const std::string& host, int port) {
    std::string pattern = LowerText(entry);
    if (pattern.empty()) {
        return false;
    }
    if (pattern.rfind("*.", 0) == 0) {
        pattern.erase(0, 1);
    }
    if (pattern.front() == '.') {
        return pattern.size() > 1 && EndsWith(host, pattern);
    }
    // "name:port" (an IPv6 literal only in brackets).
    std::string name = pattern;
    std::optional<int> wantedPort;
    const auto colon = pattern.rfind(':');
    const auto close = pattern.rfind(']');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        wantedPort = ParsePort(std::string_view(pattern).substr(colon + 1));
        if (!wantedPort) {
            return false;
        }
        name = pattern.substr(0, colon);
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    return name == host && (!wantedPort || *wantedPort == port);
}

bool IsIgnored(const ProxyUrl& target, const EnvironmentReader& environment) {
    const auto list = ReadEither(environment, "no_proxy", "NO_PROXY");
    if (!list) {
        return false;
    }
    const std::string host = LowerText(target.host);
    const int port = EffectivePort(target);
    std::string_view rest = *list;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view entry = Trim(rest.substr(0, comma));
        if (IgnoreEntryMatches(entry, host, port)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::vector<std::string> ConfiguredProxiesForUrl(const ProxyUrl& target,
                                                 const EnvironmentReader& environment) {
    std::optional<std::string> value;
    if (target.scheme == "https") {
        value = ReadEither(environment, "https_proxy", "HTTPS_PROXY");
    }
    if (!value) {
        value = ReadEither(environment, "http_proxy", "HTTP_PROXY");
    }
    // A variable set to nothing configures nothing; it does not fall back.
    if (!value || value->empty() || IsIgnored(target, environment)) {
        return {};
    }
    return {*value};
}

std::string ProxyHelperPath() {
    if (const char* overridden = std::getenv(kHelperOverride); overridden && *overridden) {
        return overridden;
    }
    // Installed next to the library that holds this code.
    if (const auto library = ObjectPathOf(reinterpret_cast<const void*>(&ProxyHelperPath))) {
        const auto slash = library->rfind('/');
        if (slash != std::string::npos) {
            std::string beside = library->substr(0, slash + 1) + kHelperName;
            if (::access(beside.c_str(), X_OK) == 0) {
                return beside;
            }
        }
    }
    return VELMORA_PROXY_HELPER_BUILD_PATH;
}

std::optional<std::vector<std::string>> ParseProxyHelperOutput(std::string_view output) {
    if (output.empty() || output.size() > kMaxHelperOutput || output.back() != '\n') {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);  // present: the text ends with one
        const std::string_view line = output.substr(start, end - start);
        if (line.empty() || line.size() > kMaxProxyUrlLength || lines.size() == kMaxHelperLines) {
            return std::nullopt;
        }
        for (char c : line) {
            if (!IsGraphic(c)) {
                return std::nullopt;
            }
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

namespace {

class FileActions {
public:
    FileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions() {
        if (m_ok) {
            ::posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes() {
        if (m_ok) {
            ::posix_spawnattr_destroy(&m_attributes);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
    bool m_ok = false;
};

using zor::platform::UniqueFd;

using SteadyClock = std::chrono::steady_clock;

int MillisecondsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

// Spawns the helper in a process group of its own with stdout on a pipe,
// stdin and stderr on /dev/null and no other descriptor. Its environment is empty: it takes nothing
// of ours, and its libproxy sees no setting but the one it is given.
pid_t SpawnHelper(const std::string& path, const std::string& pacUrl, const std::string& targetUrl,
                  int& readEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd readFd(fds[0]);
    UniqueFd writeFd(fds[1]);
    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        return -1;
    }
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
            0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), writeFd.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                           0) != 0 ||
        // Descriptors the engine opened without close-on-exec stay ours.
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP |
                                                         POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) != 0 ||
        ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        ::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &all) != 0) {
        return -1;
    }
    std::string program = path;
    std::string pac = pacUrl;
    std::string target = targetUrl;
    char* argv[] = {program.data(), pac.data(), target.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv, envp) != 0) {
        return -1;
    }
    readEnd = readFd.release();
    return pid;
}

// Collects the helper's output until it closes its end or the deadline, the
// size cap or a read error; false unless it closed its end in time.
bool ReadUntilClosed(int fd, SteadyClock::time_point deadline, std::string& output) {
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (ready == 0) {
            return false;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > kMaxHelperOutput) {
            return false;
        }
    }
}

// Waits until the helper has exited, leaving it unreaped so that its process
// group id cannot be taken by another process yet; false at the deadline.
bool WaitForExit(pid_t pid, SteadyClock::time_point deadline) {
    for (;;) {
        siginfo_t info{};
        const int done =
            ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (done == 0 && info.si_pid == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        if (SteadyClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Kills what is left of the helper's process group (the helper itself being
// a zombie or alive, the group id is still its own) and reaps the helper.
int KillAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace

std::optional<std::vector<std::string>> EvaluatePacFile(const std::string& pacUrl,
                                                        const std::string& targetUrl,
                                                        std::chrono::milliseconds limit,
                                                        const std::string& helperPath) {
    if (helperPath.empty() || pacUrl.empty() || pacUrl.size() > kMaxProxyUrlLength ||
        !ParseProxyUrl(targetUrl)) {
        return std::nullopt;
    }
    for (char c : pacUrl) {
        if (!IsGraphic(c)) {
            return std::nullopt;
        }
    }
    const auto deadline = SteadyClock::now() + limit;
    int readEnd = -1;
    const pid_t pid = SpawnHelper(helperPath, pacUrl, targetUrl, readEnd);
    if (pid < 0) {
        return std::nullopt;
    }
    UniqueFd output(readEnd);
    std::string text;
    const bool closed = ReadUntilClosed(output.get(), deadline, text);
    output.reset();
    // Too slow, too talkative or unreadable: the helper and anything it
    // started go. After a clean exit, so does anything it left behind.
    const bool exited = closed && WaitForExit(pid, deadline);
    const int status = KillAndReap(pid);
    if (!exited || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return ParseProxyHelperOutput(text);
}

}  // namespace zor::platform
