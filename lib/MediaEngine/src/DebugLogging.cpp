#include "MediaEngine/DebugLogging.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <new>

#include "zor/base/Base64.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/StringUtils.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/Writer.h"
#include "zor/log/Category.h"
#include "zor/log/Event.h"
#include "zor/log/MemoryAppender.h"
#include "zor/net/log/NetworkPolicy.h"

namespace {

namespace json = zor::base::json;

const char* const kMemoryLogTag = "_GenericMemoryMapper_";

// The service made last: the logging set up now is its.
std::atomic<const DebugLogging*> g_newest{nullptr};

class Hold {
public:
    explicit Hold(zor::base::MutexSemaphore& lock) : m_lock(lock) { m_lock.Wait(); }
    ~Hold() { m_lock.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    zor::base::MutexSemaphore& m_lock;
};

// The first "network" appender of the configuration shows the port it
// listens on instead of the first port of its range.
void ShowListeningPort(const json::Object& configuration) {
    for (std::size_t i = 0; i < configuration.getNumNames(); ++i) {
        const std::string name = configuration.getName(i);
        const json::Array entries = configuration.get(name).asObject().get("appenders").asArray();
        const zor::log::AppenderList appenders =
            zor::log::Category::GetInstance(name).GetAllAppenders();
        for (std::size_t k = 0; k < entries.getSize(); ++k) {
            json::Object entry = entries.getAt(k).asObject();
            if (entry.get("type").asString().get() != "network") {
                continue;
            }
            const auto* network =
                k < appenders.size()
                    ? dynamic_cast<const zor::log::network_appender*>(appenders[k].get())
                    : nullptr;
            if (network != nullptr && network->GetListeningPort() != 0) {
                entry.put("port", json::Unsigned(network->GetListeningPort()));
            }
            return;
        }
    }
}

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    return new (std::nothrow) unsigned char[static_cast<std::size_t>(items) * size];
}

void ZFree(voidpf, voidpf address) {
    delete[] static_cast<unsigned char*>(address);
}

// One gzip member of `input` (level 9, window 15, memory level 9); null when
// zlib fails. The output room is zlib's bound, so any input fits.
std::unique_ptr<unsigned char[]> Gzip(const std::string& input, std::uint64_t& size) {
    size = 0;
    if (input.size() > static_cast<std::size_t>(static_cast<uInt>(-1))) {
        return nullptr;
    }
    z_stream stream{};
    stream.zalloc = ZAlloc;
    stream.zfree = ZFree;
    stream.opaque = Z_NULL;
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return nullptr;
    }
    const uLong room = deflateBound(&stream, static_cast<uLong>(input.size()));
    std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[room]());
    if (!output) {
        deflateEnd(&stream);
        return nullptr;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.get();
    stream.avail_out = static_cast<uInt>(room);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        deflateEnd(&stream);
        return nullptr;
    }
    const uLong total = stream.total_out;
    if (deflateEnd(&stream) != Z_OK) {
        return nullptr;
    }
    size = total;
    return output;
}

// The output paths of every file appender, in every category, kept under the
// logs base: "directory" of the file sets, the folder of a "file"'s
// "fileName". Types are matched ignoring case, as the appender factory does.
void ConfineFileAppenders(const std::string& base, json::Object& configuration) {
    for (std::size_t i = 0; i < configuration.getNumNames(); ++i) {
        json::Object entry = configuration.get(configuration.getName(i)).asObject();
        if (!entry.isDefined()) {
            continue;
        }
        json::Array appenders = entry.get("appenders").asArray();
        for (std::size_t k = 0; k < appenders.getSize(); ++k) {
            json::Object appender = appenders.getAt(k).asObject();
            if (!appender.isDefined()) {
                continue;
            }
            const std::string type = appender.get("type").asString().get();
            if (zor::base::equalIgnoreCase(type, "fileset") ||
                zor::base::equalIgnoreCase(type, "filesetST")) {
                const std::string directory = appender.get("directory").asString().get();
                appender.put("directory",
                             json::String(DebugLogging::ConfineToLogsBase(base, directory)));
            } else if (zor::base::equalIgnoreCase(type, "file")) {
                const std::filesystem::path file(appender.get("fileName").asString().get());
                if (file.filename().empty()) {
                    continue;  // no file: the appender refuses it
                }
                const std::filesystem::path folder(
                    DebugLogging::ConfineToLogsBase(base, file.parent_path().string()));
                appender.put("fileName", json::String((folder / file.filename()).string()));
            }
        }
    }
}

}  // namespace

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
    // A service made while an earlier one lives (replaced here, or still
    // held elsewhere) takes the root over: what that one set up goes now,
    // since its own end will leave the root alone.
    if (g_newest.exchange(this) != nullptr) {
        zor::log::Category::GetRoot().Reset();
    }
}

DebugLogging::~DebugLogging() {
    // An older service, kept alive past a new start, leaves the new logging.
    const DebugLogging* self = this;
    if (g_newest.compare_exchange_strong(self, nullptr)) {
        zor::log::Category::GetRoot().Reset();
    }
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
    // Judged as the file set will open it: with its "$(NAME)" references
    // expanded. One that cannot be expanded would fail there: the base.
    std::string expanded;
    try {
        expanded = zor::base::SubstituteVariables(directory);
    } catch (const std::exception&) {
        return root.string();
    }
    fs::path candidate = fs::path(expanded);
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

unsigned char* DebugLogging::GetInMemoryLogCompressed(std::uint64_t& size) {
    Hold hold(m_lock);
    size = 0;
    const zor::log::AppenderPtr appender = zor::log::Category::FindAppenderByTag(kMemoryLogTag);
    if (!appender || std::string(appender->getType()) != "memory") {
        return nullptr;
    }
    const auto* memory = dynamic_cast<const zor::log::MemoryAppender*>(appender.get());
    if (memory == nullptr) {
        return nullptr;
    }
    std::string log;
    if (!memory->GetCurrentLog(log) || log.empty()) {
        return nullptr;
    }
    std::uint64_t compressedSize = 0;
    std::unique_ptr<unsigned char[]> compressed = Gzip(log, compressedSize);
    if (!compressed) {
        return nullptr;
    }
    size = compressedSize;
    return compressed.release();
}

std::string DebugLogging::GetInMemoryLogCompressedBase64() {
    std::uint64_t size = 0;
    const std::unique_ptr<unsigned char[]> bytes(GetInMemoryLogCompressed(size));
    if (!bytes || size == 0) {
        return std::string();
    }
    return zor::base::b64_encode(bytes.get(), static_cast<std::size_t>(size));
}

std::string DebugLogging::GetConfiguration() {
    Hold hold(m_lock);
    const json::Object configuration = zor::log::Category::getConfiguration();
    ShowListeningPort(configuration);
    json::ErrorLog errors;
    return json::Writer().writeStandardString(configuration, errors);
}

bool DebugLogging::SetConfiguration(const std::string& jsonText) {
    Hold hold(m_lock);
    json::ErrorLog errors;
    json::Object configuration = json::Reader().readString(jsonText, errors);
    if (errors.getNumErrors() != 0 || !configuration.isDefined()) {
        return false;  // half-read text is not applied
    }
    if (!m_logsBaseDirectory.empty()) {
        ConfineFileAppenders(m_logsBaseDirectory, configuration);
    }
    zor::log::Category::setConfiguration(configuration);
    return true;
}

bool DebugLogging::Log(LOG_LEVEL level, const std::string& category, const std::string& message) {
    if (level < LOG_LEVEL_FATAL || level > LOG_LEVEL_TRACE) {
        return true;
    }
    zor::log::Category& target = zor::log::Category::GetInstance(category);
    const zor::log::Priority priority(static_cast<std::int32_t>(level) + 1);
    if (target.IsEnabledFor(priority)) {
        target.call_appenders(
            zor::log::loging_event_factory::create(target.GetSharedFullName(), priority, message));
    }
    return true;
}
