#pragma once

#include <cstdint>
#include <string>

#include "zor/base/Semaphore.h"

// The level of DebugLogging::Log; each maps onto the log priority one above.
enum LOG_LEVEL : std::int32_t {
    LOG_LEVEL_FATAL = 0,
    LOG_LEVEL_CRITICAL = 1,
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_NOTICE = 4,
    LOG_LEVEL_INFO = 5,
    LOG_LEVEL_DEBUG = 6,
    LOG_LEVEL_TRACE = 7,
};

// The engine's debug-logging service: reads the "DebugLogging" settings of
// the profile once, at construction. The destruction of the service made
// last resets the root log category, ending the logging set up through it;
// an older one (kept past a new start) leaves the logging as it is.
class DebugLogging {
public:
    static const char* const DEBUG_LOGGING_REG_KEY;   // "DebugLogging"
    static const char* const NUM_FILE_SETS_NAME;      // "NumberOfFileSets"
    static const char* const NUM_FILES_IN_SET_NAME;   // "NumberOfFilesInEachSet"
    static const char* const MAX_FILE_SIZE_NAME;      // "MaxFileSize"
    static const char* const LOGGING_PRIORITY_NAME;   // "LoggingPriority"
    static const char* const CONSOLE_LOGS_ENABLED;    // "ConsoleLogsEnabled"
    static const char* const PATH_TO_LOGS_DIRECTORY;  // "PathToLogsDirectory"

    DebugLogging(const std::string& logsBaseDirectory, const std::string& settingsFilePath);
    virtual ~DebugLogging();
    DebugLogging(const DebugLogging&) = delete;
    DebugLogging& operator=(const DebugLogging&) = delete;

    // The in-memory log (the appender tagged "_GenericMemoryMapper_") as one
    // gzip member; the caller frees it with delete[]. Null and size 0 when
    // there is no such log, it is empty or compression fails.
    virtual unsigned char* GetInMemoryLogCompressed(std::uint64_t& size);
    // The same bytes in Base64 (RFC 4648, padded); empty when there are none.
    virtual std::string GetInMemoryLogCompressedBase64();
    // The whole logging configuration as standard JSON text; the first "network"
    // appender shows the port it listens on.
    virtual std::string GetConfiguration();
    // Applies a logging configuration given as JSON text, the paths of its
    // file and file-set appenders kept under the logs base. Text with a parse error is not
    // applied and gives false.
    virtual bool SetConfiguration(const std::string& jsonText);
    // Writes the message, as given, to the category of that dotted name when
    // its threshold allows; a level outside 0..7 writes nothing. Always true.
    virtual bool Log(LOG_LEVEL level, const std::string& category, const std::string& message);

    // The settings file path with "Local" appended when that file can be read,
    // else the path itself.
    static std::string ChooseSettingsFile(const std::string& settingsFilePath);

    // A file-set directory kept under the logs base: a relative one is taken
    // below the base; one whose normal absolute form lies outside the base
    // becomes the base and its last component (the base itself without one).
    static std::string ConfineToLogsBase(const std::string& base, const std::string& directory);

    const std::string& GetLogsBaseDirectory() const { return m_logsBaseDirectory; }
    std::int32_t GetNumberOfFileSets() const { return m_numFileSets; }
    std::int32_t GetNumberOfFilesInEachSet() const { return m_numFilesInSet; }
    std::int64_t GetMaxFileSize() const { return m_maxFileSize; }
    bool GetConsoleLogsEnabled() const { return m_consoleLogsEnabled; }
    const std::string& GetPathToLogsDirectory() const { return m_pathToLogsDirectory; }
    std::int32_t GetLoggingPriority() const { return m_loggingPriority; }

private:
    void GetDebugLogSettings(const std::string& settingsFilePath);

    std::string m_logsBaseDirectory;
    // Serialises the compressed log and the configuration calls.
    zor::base::MutexSemaphore m_lock;
    std::int32_t m_numFileSets = 7;
    std::int32_t m_numFilesInSet = 28;
    std::int64_t m_maxFileSize = 4194304;
    bool m_consoleLogsEnabled = false;
    std::string m_pathToLogsDirectory;
    std::int32_t m_loggingPriority = 7;
};
