/*
 * Keeps a profile's named secrets in the session's secret service or, failing that, in sealed
 * files in a directory. Store and Lookup try the service first and turn to the file when it does
 * not deliver, while Remove clears both places. Every service request is one run of the helper
 * program through CallService, limited by m_bound. The file side depends on the callbacks in
 * m_sealing: without seal nothing is written, and without open nothing is read.
 */
#include "zor/platform/ProtectedStore.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "HelperProcess.h"
#include "zor/platform/FileDescriptor.h"

#ifndef VELMORA_SECRET_HELPER_BUILD_PATH
#define VELMORA_SECRET_HELPER_BUILD_PATH ""
#endif

namespace zor::platform {

namespace {

constexpr const char* kHelperName = "velmora-secret-helper";
constexpr const char* kHelperOverride = "VELMORA_SECRET_HELPER";

// libsecret runs in a helper process: GLib keeps its D-Bus connection and its
// worker threads ("gmain", "gdbus") for the rest of any process that used
// them, so calls made here would leave them in the engine's process.
struct HelperAnswer {
    bool ok = false;
    // The helper's exit status; -1 when it did not finish.
    int exitCode = -1;
    std::string output;
};

// The helper's lookup status when the service holds no such item.
constexpr int kNoItem = 3;

// Runs the helper once for one operation. A null secret means that the operation carries none, and
// the third input field is then left out.
HelperAnswer CallService(const char* operation, const std::string& profile,
                          const std::string& name, const std::string* secret,
                          std::chrono::milliseconds bound) {
    HelperCommand command;
    command.path = FindHelperProgram(kHelperName, kHelperOverride, VELMORA_SECRET_HELPER_BUILD_PATH);
    command.arguments = {operation};
    // The helper finds the same session bus, and nothing else of ours.
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') {
            command.environment.push_back(std::string(variable) + "=" + value);
        }
    }
    // Each field ends with a NUL byte: profile "p", name "n" and secret "s" make the six bytes p,
    // NUL, n, NUL, s, NUL. The secret travels as input and not as an argument, because other
    // processes can read a command line through /proc.
    std::string input = profile + '\0' + name + '\0';
    if (secret != nullptr) {
        input += *secret + '\0';
    }
    command.input = std::move(input);
    command.maxOutput = 1 << 20;
    // The bound becomes a point on the steady clock, so a change of the wall clock neither
    // shortens nor stretches the wait.
    HelperResult run = RunHelperProcess(command, std::chrono::steady_clock::now() + bound);
    // Below the base library's SecureWipe: libc's own.
    ::explicit_bzero(command.input->data(), command.input->size());
    HelperAnswer answer;
    answer.ok = run.finished && run.exitCode == 0;
    // An exit status means something only after the helper has finished; -1 cannot be taken for
    // kNoItem.
    answer.exitCode = run.finished ? run.exitCode : -1;
    // Output is handed on only after full success. What a failed or interrupted run printed may
    // hold part of a secret, so it is wiped.
    if (answer.ok) {
        answer.output = std::move(run.output);
    } else {
        ::explicit_bzero(run.output.data(), run.output.size());
    }
    return answer;
}

// An empty result covers both a missing item and a failed call; LookupInService is the way to tell
// them apart.
std::optional<std::string> ServiceLookup(const std::string& profile, const std::string& name,
                                         std::chrono::milliseconds bound) {
    HelperAnswer answer = CallService("lookup", profile, name, nullptr, bound);
    if (!answer.ok) {
        return std::nullopt;
    }
    return std::move(answer.output);
}

bool ServiceStore(const std::string& profile, const std::string& name,
                  const std::string& secret, std::chrono::milliseconds bound) {
    return CallService("store", profile, name, &secret, bound).ok;
}

// True when the service answered (whether or not it held the item).
bool ServiceClear(const std::string& profile, const std::string& name,
                  std::chrono::milliseconds bound) {
    return CallService("clear", profile, name, nullptr, bound).ok;
}

}  // namespace

ProtectedStore::ProtectedStore(std::string profile, std::string directory, FileSealing sealing,
                               std::chrono::milliseconds bound)
    : m_profile(std::move(profile)),
      m_directory(std::move(directory)),
      m_sealing(std::move(sealing)),
      m_bound(bound) {}

// Looks only for signs of a bus, an address variable or a socket named "bus" in the runtime
// directory, and does not connect. Where there is none, callers avoid starting a helper that could
// not succeed.
bool ProtectedStore::SessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') {
        return false;
    }
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string ProtectedStore::FallbackPath(const std::string& name) const {
    return m_directory + "/" + name + kFileSuffix;
}

// Falls through to the file on any service failure, including "no such item", since Store may have
// put the secret there while the service was out of reach.
std::optional<std::string> ProtectedStore::Lookup(const std::string& name) const {
    if (SessionBusConfigured()) {
        if (std::optional<std::string> secret = ServiceLookup(m_profile, name, m_bound)) {
            return secret;
        }
    }
    return ReadFile(name);
}

// Never reads the file. The kind keeps its initial value when there is no bus, the helper fails or
// time runs out, so NoItem means that the service itself gave that answer.
ProtectedStore::ServiceAnswer ProtectedStore::LookupInService(const std::string& name) const {
    ServiceAnswer result;
    if (!SessionBusConfigured()) {
        return result;
    }
    auto answer = CallService("lookup", m_profile, name, nullptr, m_bound);
    if (answer.ok) {
        result.kind = ServiceAnswer::Kind::Found;
        result.secret = std::move(answer.output);
    } else if (answer.exitCode == kNoItem) {
        result.kind = ServiceAnswer::Kind::NoItem;
    }
    return result;
}

ProtectedStore::Where ProtectedStore::Store(const std::string& name,
                                            const std::string& secret) const {
    // Once the service has the secret, the file copy is dropped; otherwise a later Lookup without
    // the service would return an outdated secret.
    if (SessionBusConfigured() && ServiceStore(m_profile, name, secret, m_bound)) {
        ::unlink(FallbackPath(name).c_str());
        return Where::Service;
    }
    return WriteFile(name, secret) ? Where::File : Where::Nowhere;
}

// Tries both places even if the first one fails. A file that does not exist counts as removed, and
// with no bus configured the service is not asked and does not spoil the result.
bool ProtectedStore::Remove(const std::string& name) const {
    bool clean = true;
    if (SessionBusConfigured() && !ServiceClear(m_profile, name, m_bound)) {
        clean = false;
    }
    if (::unlink(FallbackPath(name).c_str()) != 0 && errno != ENOENT) {
        clean = false;
    }
    return clean;
}

std::optional<std::string> ProtectedStore::ReadFile(const std::string& name) const {
    if (!m_sealing.open) {
        return std::nullopt;
    }
    // O_NOFOLLOW refuses a symbolic link as the last path component. The checks then use fstat on
    // the open descriptor, so they apply to the very file that is read, even if the name is
    // pointed elsewhere meanwhile.
    UniqueFd fd(::open(FallbackPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    // Only a regular file of ours that nobody else may read.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size > (1 << 20)) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // WriteFile ends the file with a newline that is not part of the sealed text. All trailing
    // line ends go, so sealed text must not itself end in one.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return m_sealing.open(text);
}

// Writes a temporary file and renames it over the final name, so a reader finds either the old
// content or the new, never half of it.
bool ProtectedStore::WriteFile(const std::string& name, const std::string& secret) const {
    if (!m_sealing.seal) {
        return false;
    }
    const std::optional<std::string> sealed = m_sealing.seal(secret);
    if (!sealed) {
        return false;
    }
    const std::string path = FallbackPath(name);
    // A leftover from an interrupted write is deleted first, because O_EXCL makes open fail on an
    // existing file.
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       0600));
    if (!fd) {
        return false;
    }
    const std::string text = *sealed + "\n";
    // The umask may have taken bits from the mode given to open, so fchmod sets it exactly. The
    // fsync comes before the rename so that the final name does not point at data that never
    // reached the disk.
    const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                         WriteAll(fd.get(), text.data(), text.size()) && ::fsync(fd.get()) == 0;
    fd.reset();
    // After a failure the temporary file is removed and a secret stored earlier stays as it was.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace zor::platform
