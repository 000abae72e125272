#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor::base::json {
class Object;
}

namespace zor::log {

// A rotating set of log files on disk:
//
//   <directory>[.<instanceID>]/Logs.YYYYmmddHHMMSS/<identity>_<hostname>YYYYmmddHHMMSSmmm.log
//                                                  ...log.<n>.gz   (rolled-over, compressed)
//
// Every Reopen() starts a new set directory and deletes the oldest sets beyond
// numFileSets; a file is rolled over once it reaches maxFileSize, and files
// beyond the newest numFilesInSet are compressed (zip) or deleted. Files whose
// time stamp is more than `expire` days old are deleted by an hourly pass.
//
// Deletion never follows a symbolic link and removes only regular files of the
// effective user whose names begin with "<identity>_"; a set directory goes
// only once it is empty. Folders are made 0700 and files 0600.
//
// All operations take the set's recursive lock.
class FileSet {
public:
    // Configuration as read from a JSON object; an empty field means the
    // property was absent (or of a type that the reader ignores).
    struct Settings {
        std::optional<std::int32_t> numFileSets;
        std::optional<std::int32_t> numFilesInSet;
        std::optional<std::int32_t> maxFileSize;
        std::optional<std::string> directory;
        std::optional<std::string> instanceID;
        std::optional<std::string> identity;
        std::optional<std::string> hostname;
        std::optional<bool> flush;
        std::optional<bool> zip;
        std::optional<std::int32_t> expire;  // days; 0 or less: never

        // The properties of a configuration object. For construction a
        // mistyped "zip" reads as false and a mistyped "expire" as 0; for an
        // update every mistyped property is ignored and "expire" is not read.
        static Settings FromConfiguration(const base::json::Object& configuration, bool forUpdate);
    };

    static constexpr std::int32_t kMinFileSize = 65536;
    static constexpr std::int32_t kDefaultExpireDays = 14;
    static constexpr std::chrono::hours kExpiryInterval{1};

    // Throws Appender::CreateException on an unusable configuration, also
    // when the base directory cannot be made or written in. Opens nothing;
    // call Reopen() to start a set.
    explicit FileSet(const base::json::Object& configuration);
    explicit FileSet(const Settings& settings);
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // Closes the current file when the owner has not done so.
    ~FileSet();

    // Validates the configuration and builds the base path; creates the base
    // directory (one level). Throws Appender::CreateException.
    void CheckDirectory();
    // Closes the current file, runs the expiry pass, deletes the oldest sets
    // beyond numFileSets and starts a new set with its first file.
    void Reopen();
    void Close();
    // Writes one text, rolling over first when the current file is full.
    void Append(std::string_view text);

    void getConfiguration(base::json::Object& configuration) const;
    // Applies the present properties and starts a new set (Reopen); throws
    // Appender::CreateException when the result is unusable.
    void UpdateConfiguration(const base::json::Object& configuration);
    void UpdateConfiguration(const Settings& settings);

    // Full paths of the base directory's entries whose names begin with
    // "Logs.", in directory order.
    std::vector<std::string> get_all_sets() const;
    // Local time as YYYYmmddHHMMSS, followed by the milliseconds of the
    // current time when asked.
    static std::string get_timestamp_string(std::time_t seconds, bool withMilliseconds);
    static std::string get_timestamp_string(bool withMilliseconds);

    // Creates the next file of the current set; without success there is no
    // current file and the next append tries again.
    void StartNewFile();
    // Compresses (when zip is on) and deletes one rolled-over file of the
    // current set; true when the plain file is gone.
    bool cleanup_old_file(const std::string& path);
    // The hourly expiry pass (on the monotonic process clock).
    void cleanup_expired();

    // The directory of the current set; empty before the first Reopen().
    std::string GetSetPath() const;
    bool IsOpen() const;

private:
    enum class CleanupResult { Removed, KeptUncompressed, DeleteFailed };

    void ApplyDefaults(const Settings& settings);
    // False when closing showed a write error (reported).
    bool CloseFile();
    CleanupResult CleanupOldFile(const std::string& path);
    bool CompressFile(int setDir, const std::string& path);
    void RemoveOldSets();
    void RemoveSet(int baseDir, const std::string& name);
    bool RemoveOwnFile(int dir, const char* name) const;
    bool IsOwnFileName(std::string_view name) const;
    void WriteText(std::string_view text);
    // Reports a write or compression failure once, at the front of the next
    // append and on standard error, until a roll-over succeeds again.
    void ReportFailure(const std::string& message);
    void ReportWriteFailure();

    std::int32_t m_numFileSets = 0;
    std::int32_t m_numFilesInSet = 0;
    std::int32_t m_maxFileSize = 0;
    std::string m_directory;
    std::string m_instanceID;
    std::string m_basePath;
    std::string m_setPath;
    std::string m_identity;
    std::string m_hostname;
    std::FILE* m_file = nullptr;
    bool m_flush = false;
    std::string m_pendingMessage;
    bool m_zip = true;
    std::int32_t m_compressionCounter = 1;
    std::int32_t m_expire = kDefaultExpireDays;
    std::chrono::nanoseconds m_lastExpiryCheck{0};
    std::vector<std::string> m_files;    // oldest first, the current file last
    std::int64_t m_position = 0;         // bytes written to the current file
    std::int64_t m_lastFileStampMs = 0;  // time stamp of the newest file name
    bool m_failureReported = false;
    mutable std::recursive_mutex m_lock;
};

}  // namespace zor::log
