#include "MediaEngine/DebugLogging.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"

const char* const DebugLogging::DEBUG_LOGGING_REG_KEY = "DebugLogging";
const char* const DebugLogging::NUM_FILE_SETS_NAME = "NumberOfFileSets";
const char* const DebugLogging::NUM_FILES_IN_SET_NAME = "NumberOfFilesInEachSet";
const char* const DebugLogging::MAX_FILE_SIZE_NAME = "MaxFileSize";
const char* const DebugLogging::LOGGING_PRIORITY_NAME = "LoggingPriority";
const char* const DebugLogging::CONSOLE_LOGS_ENABLED = "ConsoleLogsEnabled";
const char* const DebugLogging::PATH_TO_LOGS_DIRECTORY = "PathToLogsDirectory";

DebugLogging::DebugLogging(const std::string& logsBaseDirectory,
                           const std::string& settingsFilePath)
    : m_logsBaseDirectory(logsBaseDirectory) {
    GetDebugLogSettings(settingsFilePath);
}

DebugLogging::~DebugLogging() {
    zor::log::Category::GetRoot().Reset();
}

std::string DebugLogging::ChooseSettingsFile(const std::string& settingsFilePath) {
    const std::string local = settingsFilePath + "Local";
    int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        return settingsFilePath;
    }
    ::close(fd);
    return local;
}

std::string DebugLogging::ConfineToLogsBase(const std::string& base, const std::string& directory) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(base).lexically_normal();
    fs::path candidate = fs::path(directory);
    if (candidate.is_relative()) {
        candidate = root / candidate;
    }
    candidate = candidate.lexically_normal();
    if (candidate.filename().empty() && candidate.has_parent_path()) {
        candidate = candidate.parent_path();  // no trailing separator
    }
    const fs::path inside = candidate.lexically_relative(root);
    if (!inside.empty() && *inside.begin() != "..") {
        return candidate.string();
    }
    const fs::path last = candidate.filename();
    return (last.empty() || last == "/" ? root : root / last).string();
}

void DebugLogging::GetDebugLogSettings(const std::string& settingsFilePath) {
    const zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(ChooseSettingsFile(settingsFilePath))
            .CreateSubkeySettingsIO(DEBUG_LOGGING_REG_KEY);
    m_numFileSets = settings.ReadInt(NUM_FILE_SETS_NAME, 2, 100, m_numFileSets);
    m_numFilesInSet = settings.ReadInt(NUM_FILES_IN_SET_NAME, 2, 100, m_numFilesInSet);
    m_maxFileSize = settings.ReadLong(MAX_FILE_SIZE_NAME, 65536, 4194304, m_maxFileSize);
    m_loggingPriority = settings.ReadInt(LOGGING_PRIORITY_NAME, 1, 8, m_loggingPriority);
    m_consoleLogsEnabled = settings.ReadBoolean(CONSOLE_LOGS_ENABLED, m_consoleLogsEnabled);
    m_pathToLogsDirectory = settings.ReadString(PATH_TO_LOGS_DIRECTORY);
}
