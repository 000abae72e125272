/*
 * Keeps logs in a base directory that holds one "Logs.<time stamp>" directory per Reopen, with a
 * bounded number of files in it. Reopen closes the current file, checks the settings, removes
 * expired and surplus sets, and starts a new set. Append then writes, and moves to a new file once
 * the current one has reached the size limit; the oldest file of a full set is compressed or
 * deleted. Write and compression failures go to stderr and into m_pendingMessage, which the next
 * successful Append puts in front of its text. Public methods call each other with m_lock held, so
 * it has to be a recursive mutex.
 */
#include "zor/log/FileSet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"
#include "zor/base/StringUtils.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/platform/FileDescriptor.h"

namespace zor::log {

namespace json = base::json;
using base::SubstituteVariables;

namespace {

[[noreturn]] void ThrowCreateException() {
    throw Appender::CreateException();
}

// A JSON number as a 32-bit count, saturated.
std::int32_t ToInt32(std::int64_t value) {
    // Clamping before the cast keeps the sign and order of large values: 5000000000 becomes
    // 2147483647 instead of wrapping to 705032704.
    return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A missing value and one of the wrong type both give nullopt, so callers cannot tell them apart
// here; FromConfiguration uses contains() where that matters.
std::optional<std::int32_t> ReadNumber(const json::Object& config, const char* name) {
    json::Value value = config.get(name);
    if (!value.isNumeric()) {
        return std::nullopt;
    }
    return ToInt32(value.asInteger().get());
}

std::optional<std::string> ReadString(const json::Object& config, const char* name) {
    json::Value value = config.get(name);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.asString().get();
}

std::optional<bool> ReadBoolean(const json::Object& config, const char* name) {
    json::Value value = config.get(name);
    if (!value.isBoolean()) {
        return std::nullopt;
    }
    return value.asBoolean().get();
}

// The engine's wall-clock time (NtpTime::SystemNow) in milliseconds since 1970.
std::int64_t WallNowMs() {
    // Seconds and milliseconds come from one reading, so they belong to the same instant.
    base::NtpTime now = base::NtpTime::SystemNow();
    // Microseconds() rounds and can reach 1,000,000.
    std::uint32_t ms = std::min<std::uint32_t>(now.Microseconds() / 1000, 999);
    return std::int64_t(now.getTime()) * 1000 + ms;
}

constexpr std::size_t kCompressChunk = 1 << 20;
constexpr const char kSetPrefix[] = "Logs.";
constexpr std::size_t kStampLength = 14;  // YYYYmmddHHMMSS

using zor::platform::UniqueFd;

// Opens a directory without following a symbolic link in its last component.
int OpenDirectory(int at, const char* path) {
    return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Names of a directory's entries except "." and "..", read before the caller
// changes the directory.
std::vector<std::string> ListDirectory(int dir) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so a duplicate is handed over and the caller's
    // stays open. The duplicate shares its read position with the original, hence the rewinddir
    // before reading.
    int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return names;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return names;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(d);
    return names;
}

std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path without a slash lies in the current directory, so "." is returned, which OpenDirectory
// can open.
std::string DirName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FormatStamp(std::time_t seconds, int milliseconds) {
    std::tm tm{};
    // An empty string marks a time that cannot be converted; cleanup_expired tests the length for
    // this reason.
    if (::localtime_r(&seconds, &tm) == nullptr) {
        return std::string();
    }
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &tm);
    std::string stamp(buffer, n);
    // A negative value means no milliseconds. For 5 March 2024, 07:08:09 local time, -1 gives
    // "20240305070809" and 42 gives "20240305070809042"; the padding to three digits keeps the
    // width fixed.
    if (milliseconds >= 0) {
        std::snprintf(buffer, sizeof buffer, "%03u", unsigned(milliseconds));
        stamp += buffer;
    }
    return stamp;
}

}  // namespace

// Fields stay empty when the configuration does not give them in the right type, which an update
// reads as "leave unchanged" and the constructor as "use the default".
FileSet::Settings FileSet::Settings::FromConfiguration(const json::Object& config, bool forUpdate) {
    Settings s;
    s.numFileSets = ReadNumber(config, "numFileSets");
    s.numFilesInSet = ReadNumber(config, "numFilesInSet");
    s.maxFileSize = ReadNumber(config, "maxFileSize");
    s.directory = ReadString(config, "directory");
    s.instanceID = ReadString(config, "instanceID");
    s.identity = ReadString(config, "identity");
    s.hostname = ReadString(config, "hostname");
    s.flush = ReadBoolean(config, "flush");
    s.zip = ReadBoolean(config, "zip");
    if (!forUpdate) {
        // Present but mistyped: "zip" reads as false and "expire" as 0.
        if (!s.zip && config.contains("zip")) {
            s.zip = false;
        }
        // Read at construction alone: with forUpdate the field stays empty, and
        // UpdateConfiguration does not look at it.
        s.expire = ReadNumber(config, "expire");
        if (!s.expire && config.contains("expire")) {
            s.expire = 0;
        }
    }
    return s;
}

FileSet::FileSet(const json::Object& config)
    : FileSet(Settings::FromConfiguration(config, false)) {}

// Checks the settings and creates the base directory but starts no file. Until Reopen has set
// m_setPath, StartNewFile returns at once and Append drops its text.
FileSet::FileSet(const Settings& settings) {
    ApplyDefaults(settings);
    CheckDirectory();
    // A base that could not be made (or is no directory we may write in)
    // would take every line without keeping any.
    struct stat st {};
    // CheckDirectory ignores the result of mkdir, because the directory may exist already. This
    // test decides whether the base can be used, and creating entries in it needs both write and
    // search permission.
    if (::stat(m_basePath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(m_basePath.c_str(), W_OK | X_OK) != 0) {
        ThrowCreateException();
    }
}

FileSet::~FileSet() {
    CloseFile();
}

void FileSet::ApplyDefaults(const Settings& s) {
    // Zero is no valid value for these three numbers, nor is an empty directory name.
    // CheckDirectory therefore refuses a configuration that lacks one of them.
    m_numFileSets = s.numFileSets.value_or(0);
    m_numFilesInSet = s.numFilesInSet.value_or(0);
    m_maxFileSize = s.maxFileSize.value_or(0);
    m_directory = s.directory.value_or(std::string());
    m_instanceID = s.instanceID.value_or(std::string());
    m_identity = s.identity.value_or(std::string());
    m_hostname = s.hostname.value_or(std::string());
    m_flush = s.flush.value_or(false);
    m_zip = s.zip.value_or(true);
    m_expire = s.expire.value_or(kDefaultExpireDays);
    m_files.clear();
    m_pendingMessage.clear();
}

// Validates the settings and rebuilds m_basePath from them. It throws before m_basePath is
// changed, so a refused configuration leaves the earlier path in place.
void FileSet::CheckDirectory() {
    std::lock_guard lock(m_lock);
    if (m_directory.empty() || m_numFileSets < 1 || m_numFilesInSet < 1 ||
        m_maxFileSize < kMinFileSize) {
        ThrowCreateException();
    }
    std::string base;
    try {
        base = SubstituteVariables(m_directory);
    } catch (const std::exception&) {
        ThrowCreateException();
    }
    // The instance ID becomes a suffix of the base directory: "/var/log/x" with ID "7" gives
    // "/var/log/x.7", so instances with different IDs do not clean up each other's sets.
    if (!m_instanceID.empty()) {
        base += '.';
        base += m_instanceID;
    }
    m_basePath = std::move(base);
    ::mkdir(m_basePath.c_str(), 0700);
}

void FileSet::Reopen() {
    std::lock_guard lock(m_lock);
    // The file is closed before the checks, so it stays closed when CheckDirectory throws.
    CloseFile();
    CheckDirectory();
    cleanup_expired();
    // Runs before the new set is made, because it leaves room for exactly that one.
    RemoveOldSets();

    m_setPath = m_basePath + "/" + kSetPrefix + get_timestamp_string(false);
    // mkdir never follows a symbolic link in the last component; an existing
    // directory of the same second is reused.
    ::mkdir(m_setPath.c_str(), 0700);
    // The counter and the file list belong to one set. Files of earlier sets are from now on
    // reached through the directory listing in RemoveSet and cleanup_expired.
    m_compressionCounter = 1;
    m_files.clear();
    StartNewFile();
}

void FileSet::Close() {
    std::lock_guard lock(m_lock);
    CloseFile();
}

// Returns false when the final flush or close failed, which Append uses to judge whether a
// rollover went cleanly. With no open file there is nothing to lose, so the result is true.
bool FileSet::CloseFile() {
    if (m_file == nullptr) {
        return true;
    }
    std::FILE* file = m_file;
    // Cleared first because the stream is unusable after fclose, even when that fails.
    m_file = nullptr;
    if (std::fclose(file) != 0) {
        ReportWriteFailure();
        return false;
    }
    return true;
}

void FileSet::Append(std::string_view text) {
    std::lock_guard lock(m_lock);
    // The size is tested before writing, so a text is never split across two files. With
    // m_position one byte below the limit, a text of 500 bytes is still written whole and the file
    // ends 499 bytes above it.
    if (m_file == nullptr || m_position >= m_maxFileSize) {
        bool rolledOver = m_file != nullptr;
        bool clean = true;
        if (rolledOver) {
            clean = CloseFile();
            // Makes room for the file about to start. With m_numFilesInSet at 3 and three files
            // listed, the first one goes and the new one is the third again.
            if (m_files.size() >= std::size_t(m_numFilesInSet)) {
                std::string oldest = m_files.front();
                CleanupResult result = CleanupOldFile(oldest);
                if (result == CleanupResult::DeleteFailed) {
                    m_pendingMessage += "FileSet::Append: Delete file " + oldest + " failed.\n";
                }
                // A file kept because it could not be compressed also counts as unclean, so the
                // failure is not reported again at each rollover.
                clean = clean && result == CleanupResult::Removed;
                // The entry is dropped whatever the result was, so a file that cannot be removed
                // is not tried again at the next rollover.
                m_files.erase(m_files.begin());
            }
        }
        cleanup_expired();
        StartNewFile();
        if (m_file == nullptr) {
            // This text is lost, but m_pendingMessage stays for later, and the next Append tries
            // to start a file again because m_file is still null.
            return;
        }
        // Reporting is armed again after a rollover in which closing, cleaning up and starting the
        // new file all worked.
        if (rolledOver && clean) {
            m_failureReported = false;
        }
    }
    if (!m_pendingMessage.empty()) {
        std::string pending;
        // Emptied before writing, because WriteText can fail and add a new message to
        // m_pendingMessage, which must wait for the next Append.
        pending.swap(m_pendingMessage);
        WriteText(pending);
    }
    WriteText(text);
    // Buffered text often reaches the disk here and not in fwrite, so a full disk may first show
    // up at this point.
    if (m_flush && std::fflush(m_file) != 0) {
        ReportWriteFailure();
    }
}

void FileSet::WriteText(std::string_view text) {
    // Counted even when the write fails, so the file still reaches its limit and a new one is
    // tried.
    m_position += std::int64_t(text.size());
    if (text.empty()) {
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size()) {
        ReportWriteFailure();
    }
}

void FileSet::ReportWriteFailure() {
    // Saved first, since building the strings below may change errno.
    int error = errno;
    std::string path = m_files.empty() ? m_setPath : m_files.back();
    ReportFailure("FileSet::Append: Write file " + path + " failed (" + std::strerror(error) +
                  ").\n");
}

void FileSet::ReportFailure(const std::string& message) {
    // One report covers a run of failures. Without this gate a full disk would add a message for
    // each text, and m_pendingMessage would keep growing.
    if (m_failureReported) {
        return;
    }
    m_failureReported = true;
    m_pendingMessage += message;
    std::fputs(message.c_str(), stderr);
}

// Leaves m_file null on failure and changes the file list, the last stamp and the position only
// once the stream is open.
void FileSet::StartNewFile() {
    std::lock_guard lock(m_lock);
    CloseFile();
    if (m_setPath.empty()) {
        return;
    }
    // File names must grow with time and differ from the previous one even
    // when two files are started within one millisecond.
    std::int64_t stampMs = std::max(WallNowMs(), m_lastFileStampMs + 1);
    // If the last file was stamped 5000 ms and the clock still says 5000, or has been set back,
    // this one gets 5001. With identity "app" and host "h" the name is "app_h", 17 digits and
    // ".log".
    std::string name = m_identity + "_" + m_hostname +
                       FormatStamp(std::time_t(stampMs / 1000), int(stampMs % 1000)) + ".log";

    UniqueFd setDir(OpenDirectory(AT_FDCWD, m_setPath.c_str()));
    if (!setDir) {
        return;
    }
    // Opened relative to the checked directory descriptor, so the path is not resolved a second
    // time. O_EXCL refuses a name that exists already instead of appending to it.
    UniqueFd fd(::openat(setDir.get(), name.c_str(),
                         O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return;
    }
    std::FILE* file = ::fdopen(fd.get(), "a+");
    if (file == nullptr) {
        ::unlinkat(setDir.get(), name.c_str(), 0);
        return;
    }
    // The stream owns the descriptor from here on; without the release it would be closed twice.
    fd.release();
    m_lastFileStampMs = stampMs;
    m_files.push_back(m_setPath + "/" + name);
    m_file = file;
    m_position = 0;
}

bool FileSet::cleanup_old_file(const std::string& path) {
    std::lock_guard lock(m_lock);
    return CleanupOldFile(path) == CleanupResult::Removed;
}

// Compresses the file first if m_zip is set and deletes it only after the copy is complete. A file
// that has vanished skips compression and ends as DeleteFailed, because RemoveOwnFile cannot find
// it.
FileSet::CleanupResult FileSet::CleanupOldFile(const std::string& path) {
    std::string name = BaseName(path);
    UniqueFd setDir(OpenDirectory(AT_FDCWD, DirName(path).c_str()));
    if (!setDir) {
        return CleanupResult::DeleteFailed;
    }
    if (m_zip) {
        struct stat st {};
        bool present = ::fstatat(setDir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (present && !CompressFile(setDir.get(), path)) {
            // The plain file stays: no data is lost while the disk is full.
            return CleanupResult::KeptUncompressed;
        }
    }
    return RemoveOwnFile(setDir.get(), name.c_str()) ? CleanupResult::Removed
                                                     : CleanupResult::DeleteFailed;
}

// Writes <name>.<counter>.gz next to the file. False, with the failure
// reported and any partial output removed, when the copy is not complete.
bool FileSet::CompressFile(int setDir, const std::string& path) {
    std::string name = BaseName(path);
    // The error arrives by value, so the unlinkat below cannot overwrite the errno that is
    // reported. An empty gzName means that no output was created and there is nothing to remove.
    auto fail = [&](const std::string& gzName, int error) {
        if (!gzName.empty()) {
            ::unlinkat(setDir, gzName.c_str(), 0);
        }
        ReportFailure("FileSet::Append: Compress file " + path + " failed (" +
                      std::strerror(error) + ").\n");
        return false;
    };

    UniqueFd source(::openat(setDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!source || ::fstat(source.get(), &st) != 0) {
        return fail(std::string(), errno);
    }
    // The same conditions as in RemoveOwnFile, tested on the opened descriptor. A file that could
    // not be deleted afterwards is thus not copied either.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !IsOwnFileName(name)) {
        return fail(std::string(), EPERM);
    }

    // O_EXCL: never write through a link or over a file that is already there.
    std::string gzName;
    UniqueFd out;
    // Each try uses up a counter value, so names already taken are skipped: if "x.log.1.gz"
    // exists, "x.log.2.gz" is next. Errors other than EEXIST would not go away with another name
    // and end the loop at once.
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        gzName = name + "." + std::to_string(m_compressionCounter++) + ".gz";
        out.reset(::openat(setDir, gzName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno != EEXIST) {
            return fail(std::string(), errno);
        }
    }
    if (!out) {
        return fail(std::string(), EEXIST);
    }
    gzFile gz = ::gzdopen(out.get(), "wb");
    if (gz == nullptr) {
        return fail(gzName, errno ? errno : ENOMEM);
    }
    // gzclose closes the descriptor from now on, so the guard has to let go of it.
    out.release();

    std::unique_ptr<char[]> buffer(new char[kCompressChunk]);
    int error = 0;
    for (;;) {
        // A chunk is at most 1 MiB, so the count fits both the unsigned length and the int result
        // of gzwrite.
        ssize_t n = ::read(source.get(), buffer.get(), kCompressChunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        // zlib can fail without setting errno. Clearing it keeps an old value out of the report,
        // and EIO stands in when it is still zero.
        errno = 0;
        if (::gzwrite(gz, buffer.get(), unsigned(n)) != int(n)) {
            error = errno ? errno : EIO;
            break;
        }
    }
    if (error == 0) {
        errno = 0;
        // Writes out what zlib still buffers, so that a full disk is noticed while the original
        // file still exists.
        if (::gzflush(gz, Z_FINISH) != Z_OK) {
            error = errno ? errno : EIO;
        }
    }
    errno = 0;
    // Called after an error too, since it frees the zlib state and closes the descriptor. Its own
    // result counts only if nothing failed earlier.
    int closed = ::gzclose(gz);
    if (error == 0 && closed != Z_OK) {
        error = errno ? errno : EIO;
    }
    if (error != 0) {
        return fail(gzName, error);
    }
    return true;
}

// With identity "app", "app_h20240305070809042.log" matches, while "apple_1.log" does not, because
// its fourth character is no underscore. The size test keeps the index in range. Files named under
// a former identity no longer match and are left alone.
bool FileSet::IsOwnFileName(std::string_view name) const {
    return name.size() > m_identity.size() && name.compare(0, m_identity.size(), m_identity) == 0 &&
           name[m_identity.size()] == '_';
}

// Deletes a regular file of the effective user whose name marks it as one of
// this set's files. unlinkat never follows a link, so a link is at most seen
// here and left alone.
bool FileSet::RemoveOwnFile(int dir, const char* name) const {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !IsOwnFileName(name)) {
        return false;
    }
    return ::unlinkat(dir, name, 0) == 0;
}

std::vector<std::string> FileSet::get_all_sets() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> sets;
    UniqueFd base(::open(m_basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        return sets;
    }
    for (const std::string& name : ListDirectory(base.get())) {
        // The size of kSetPrefix includes its terminating zero, so one less compares the five
        // characters of "Logs.".
        if (name.compare(0, sizeof kSetPrefix - 1, kSetPrefix) == 0) {
            sets.push_back(m_basePath + "/" + name);
        }
    }
    return sets;
}

void FileSet::RemoveOldSets() {
    std::vector<std::string> sets = get_all_sets();
    if (sets.size() < std::size_t(m_numFileSets)) {
        return;
    }
    UniqueFd base(::open(m_basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        return;
    }
    // Fixed-width time stamps: descending byte order is newest first.
    std::sort(sets.begin(), sets.end(), std::greater<>());
    // Stops one below the limit, since Reopen adds a set next: with a limit of 3 and four sets
    // present, the two oldest go. The entry is popped even if its directory could not be removed,
    // which guarantees that the loop ends.
    while (sets.size() >= std::size_t(m_numFileSets)) {
        RemoveSet(base.get(), BaseName(sets.back()));
        sets.pop_back();
    }
}

void FileSet::RemoveSet(int baseDir, const std::string& name) {
    UniqueFd set(OpenDirectory(baseDir, name.c_str()));
    if (!set) {
        // Not a directory (or a link to one): at most a file of ours goes.
        RemoveOwnFile(baseDir, name.c_str());
        return;
    }
    // ListDirectory has read the names completely, so deleting entries here does not disturb the
    // listing.
    for (const std::string& entry : ListDirectory(set.get())) {
        RemoveOwnFile(set.get(), entry.c_str());
    }
    // Fails while anything foreign is left in it, which keeps the set.
    ::unlinkat(baseDir, name.c_str(), AT_REMOVEDIR);
}

void FileSet::cleanup_expired() {
    std::lock_guard lock(m_lock);
    // An expiry of zero or less switches expiry off.
    if (m_expire <= 0) {
        return;
    }
    auto now = base::MonotonicNow();
    // Append calls this at each file start, so the interval spares it frequent directory scans.
    // The monotonic clock keeps changes of the system time from stretching or skipping the wait.
    if (now - m_lastExpiryCheck < kExpiryInterval) {
        return;
    }
    m_lastExpiryCheck = now;

    // Days are converted to seconds in 64 bits: an expiry of 2 puts the cutoff 172800 seconds
    // before now, while a large day count would overflow 32 bits.
    std::int64_t cutoffSeconds = WallNowMs() / 1000 - std::int64_t(m_expire) * 86400;
    std::string cutoff = FormatStamp(std::time_t(cutoffSeconds), -1);
    // An empty or odd-length stamp would make the comparisons below meaningless, so nothing is
    // deleted.
    if (cutoff.size() != kStampLength) {
        return;
    }
    UniqueFd base(::open(m_basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        return;
    }
    std::string current = m_file != nullptr && !m_files.empty() ? m_files.back() : std::string();
    for (const std::string& path : get_all_sets()) {
        auto dot = path.rfind('.');
        // A set is named after its start, so one that started after the cutoff is skipped without
        // looking inside. For a cutoff of 20240310120000, "Logs.20240310120001" is skipped and
        // "Logs.20240310120000" is examined.
        if (dot == std::string::npos ||
            std::strncmp(path.c_str() + dot + 1, cutoff.c_str(), kStampLength) > 0) {
            continue;
        }
        std::string setName = BaseName(path);
        UniqueFd set(OpenDirectory(base.get(), setName.c_str()));
        // Skips a set that has vanished, and an entry that is a link or no directory.
        if (!set) {
            continue;
        }
        bool inUse = false;
        for (const std::string& entry : ListDirectory(set.get())) {
            auto underscore = entry.find('_');
            bool expired =
                underscore != std::string::npos &&
                std::strncmp(entry.c_str() + underscore + 1, cutoff.c_str(), kStampLength) <= 0;
            // The open file of a long-running set is never pulled from under it.
            if (expired && path + "/" + entry != current &&
                RemoveOwnFile(set.get(), entry.c_str())) {
                continue;
            }
            // Reached for an entry that is not expired, is the open file or could not be removed;
            // one such entry keeps the directory.
            inUse = true;
        }
        if (!inUse) {
            ::unlinkat(base.get(), setName.c_str(), AT_REMOVEDIR);
        }
    }
}

void FileSet::getConfiguration(json::Object& config) const {
    std::lock_guard lock(m_lock);
    config.put("numFileSets", json::Integer(m_numFileSets));
    config.put("numFilesInSet", json::Integer(m_numFilesInSet));
    config.put("maxFileSize", json::Integer(m_maxFileSize));
    config.put("directory", json::String(m_directory));
    config.put("identity", json::String(m_identity));
    if (!m_hostname.empty()) {
        config.put("hostname", json::String(m_hostname));
    }
    if (m_flush) {
        config.put("flush", json::Boolean(true));
    }
    if (m_zip) {
        config.put("zip", json::Boolean(true));
    }
}

void FileSet::UpdateConfiguration(const json::Object& config) {
    UpdateConfiguration(Settings::FromConfiguration(config, true));
}

// Stores the given values first and lets Reopen check them, so it throws for invalid settings when
// they are already in place and the file is closed.
void FileSet::UpdateConfiguration(const Settings& s) {
    std::lock_guard lock(m_lock);
    if (s.numFileSets) {
        m_numFileSets = *s.numFileSets;
    }
    if (s.numFilesInSet) {
        m_numFilesInSet = *s.numFilesInSet;
    }
    if (s.maxFileSize) {
        m_maxFileSize = *s.maxFileSize;
    }
    if (s.directory) {
        m_directory = *s.directory;
        try {
            std::string base = SubstituteVariables(m_directory);
            if (!m_instanceID.empty()) {
                base += "." + m_instanceID;
            }
            m_basePath = std::move(base);
        } catch (const std::exception&) {
            // the previous base path stays; Reopen() refuses the directory
        }
    }
    if (s.instanceID) {
        m_instanceID = *s.instanceID;
    }
    if (s.identity) {
        m_identity = *s.identity;
    }
    if (s.hostname) {
        m_hostname = *s.hostname;
    }
    if (s.flush) {
        m_flush = *s.flush;
    }
    if (s.zip) {
        m_zip = *s.zip;
    }
    // Starts a new set even if no value changed. CheckDirectory builds the base path again here,
    // now with the new instance ID.
    Reopen();
}

std::string FileSet::get_timestamp_string(std::time_t seconds, bool withMilliseconds) {
    return FormatStamp(seconds, withMilliseconds ? int(WallNowMs() % 1000) : -1);
}

std::string FileSet::get_timestamp_string(bool withMilliseconds) {
    std::int64_t now = WallNowMs();
    return FormatStamp(std::time_t(now / 1000), withMilliseconds ? int(now % 1000) : -1);
}

std::string FileSet::GetSetPath() const {
    std::lock_guard lock(m_lock);
    return m_setPath;
}

bool FileSet::IsOpen() const {
    std::lock_guard lock(m_lock);
    return m_file != nullptr;
}

}  // namespace zor::log
