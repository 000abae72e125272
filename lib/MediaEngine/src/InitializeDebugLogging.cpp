/*
 * Sets up the engine's logging by attaching a memory, an optional console and a file-set appender
 * to the root category and then applying the configured priorities. The helpers describe each
 * appender as a JSON object, which AppenderFactory turns into the appender. The root priority is
 * set first and the per-category ones follow, read from the settings. The result is 0 on success,
 * or kIncorrectFormat when the memory or file-set appender cannot be created.
 */
#include <cctype>
#include <locale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaEngine/DebugLogging.h"
#include "MediaEngine/MediaEngine.h"
#include "MediaEngine/OsUtils.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"

namespace {

// Returned when the factory gives back no memory or file-set appender for its description.
constexpr std::uint32_t kIncorrectFormat = 10000;

// The size check comes first because the loop indexes both strings by the length of the first. The
// two-argument toupper takes a char directly, so negative char values need no cast as they would
// with the one-argument C function.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::locale locale;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) {
            return false;
        }
    }
    return true;
}

zor::base::json::Object MemoryDescription() {
    zor::base::json::Object config;
    config.put("type", zor::base::json::String("memory"));
    config.put("size", zor::base::json::Integer(2097152));
    config.put("tag", zor::base::json::String("_GenericMemoryMapper_"));
    return config;
}

zor::base::json::Object ConsoleDescription() {
    zor::base::json::Object config;
    config.put("type", zor::base::json::String("console"));
    config.put("useStderr", zor::base::json::Boolean(true));
    return config;
}

zor::base::json::Object FileSetDescription(const DebugLogging& service,
                                           const std::string& logDirectory) {
    // An empty configured path selects a folder under the log directory: "/tmp/logs" gives
    // "/tmp/logs/MediaEngineDebugLogs". A configured path goes through ConfineToLogsBase together
    // with the log directory.
    const std::string& configured = service.GetPathToLogsDirectory();
    zor::base::json::Object config;
    config.put("type", zor::base::json::String("fileset"));
    config.put("numFileSets", zor::base::json::Integer(service.GetNumberOfFileSets()));
    config.put("numFilesInSet", zor::base::json::Integer(service.GetNumberOfFilesInEachSet()));
    config.put("maxFileSize", zor::base::json::Integer(service.GetMaxFileSize()));
    config.put("directory",
               zor::base::json::String(
                   configured.empty() ? logDirectory + "/MediaEngineDebugLogs"
                                      : DebugLogging::ConfineToLogsBase(logDirectory, configured)));
    config.put("identity", zor::base::json::String("MediaEngine"));
    config.put("flush", zor::base::json::Boolean(true));
    config.put("zip", zor::base::json::Boolean(true));
    return config;
}

// The per-category priorities of the "DebugLogging" subkey: "all" entries at
// once, this library's after them, others ignored.
void ApplyCategoryPriorities(const std::string& settingsFilePath) {
    const zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(
            DebugLogging::ChooseSettingsFile(settingsFilePath))
            .CreateSubkeySettingsIO(DebugLogging::DEBUG_LOGGING_REG_KEY);
    const std::string module = MediaEngine::OsUtils::engine_module_name();
    std::vector<std::string> names;
    settings.EnumValuesSettingsIO(names);
    std::vector<std::pair<std::string, zor::log::Priority>> ours;
    for (const std::string& name : names) {
        // This name sits in the same subkey but holds no category entry, so it must not be split
        // as one.
        if (name == DebugLogging::LOGGING_PRIORITY_NAME) {
            continue;
        }
        const std::string value = settings.ReadString(name);
        if (value.empty()) {
            continue;
        }
        // Entries read "module@category". split2 reads "category@module", so
        // with an at sign its two halves are swapped here.
        auto [entryModule, category] = zor::log::Category::split2_module_and_category(name);
        if (name.find('@') != std::string::npos) {
            std::swap(entryModule, category);
        }
        const zor::log::Priority priority(value);
        if (EqualsIgnoringCase(entryModule, zor::log::Category::ALL)) {
            zor::log::Category::GetInstance(category).SetPriority(priority);
        } else if (!module.empty() && EqualsIgnoringCase(entryModule, module)) {
            ours.emplace_back(category, priority);
        }
    }
    // Applying these last lets an entry for this library win over an "all" entry for the same
    // category, whatever order the settings list them in.
    for (const auto& [category, priority] : ours) {
        zor::log::Category::GetInstance(category).SetPriority(priority);
    }
}

}  // namespace

// Must run on the engine's sequence. A failure returns at once and undoes nothing: when the file
// set cannot be created, the memory appender is already on the root, and the root and category
// priorities have not been touched.
std::uint32_t MediaEngine::InitializeDebugLogging(const std::string& settingsFilePath,
                                                  const std::string& logDirectory) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pDebugLogging = std::make_shared<DebugLogging>(logDirectory, settingsFilePath);
    zor::log::Category& root = zor::log::Category::GetRoot();

    std::unique_ptr<zor::log::Appender> memory =
        zor::log::AppenderFactory::create(MemoryDescription());
    if (!memory) {
        return kIncorrectFormat;
    }
    // The memory and file-set appenders take Trace, while the console takes the configured
    // priority.
    memory->SetPriority(zor::log::Priority::Trace);
    root.AddAppender(std::move(memory));

    // The console is optional. It is added only when enabled and when the root has none yet, and
    // failing to create it does not fail the call.
    if (m_pDebugLogging->GetConsoleLogsEnabled() && !root.find_first_appender_by_type("console")) {
        if (std::unique_ptr<zor::log::Appender> console =
                zor::log::AppenderFactory::create(ConsoleDescription())) {
            console->SetPriority(m_pDebugLogging->GetLoggingPriority());
            root.AddAppender(std::move(console));
        }
    }

    std::unique_ptr<zor::log::Appender> fileset =
        zor::log::AppenderFactory::create(FileSetDescription(*m_pDebugLogging, logDirectory));
    if (!fileset) {
        return kIncorrectFormat;
    }
    fileset->SetPriority(zor::log::Priority::Trace);
    root.AddAppender(std::move(fileset));
    root.SetPriority(m_pDebugLogging->GetLoggingPriority());

    ApplyCategoryPriorities(settingsFilePath);
    return 0;
}
