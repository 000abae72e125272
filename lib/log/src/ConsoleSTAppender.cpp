#include "zor/log/ConsoleSTAppender.h"

#include <cstdio>

#include "zor/base/json/Value.h"

namespace zor::log {

namespace json = base::json;

ConsoleSTAppender::Factory ConsoleSTAppender::m_factory;

std::unique_ptr<Appender> ConsoleSTAppender::Factory::createAppender(
    const Priority& priority, const json::Object& config) const {
    return std::make_unique<ConsoleSTAppender>(priority,
                                               config.get("useStderr").asBoolean().get(false));
}

ConsoleSTAppender::ConsoleSTAppender(const Priority& priority, bool useStderr)
    : LayoutAppender(priority), m_useStderr(useStderr) {}

json::Object ConsoleSTAppender::getConfiguration() const {
    json::Object config = Appender::getConfiguration();
    std::lock_guard lock(GetLock());
    config.put("useStderr", json::Boolean(m_useStderr));
    return config;
}

void ConsoleSTAppender::UpdateConfiguration(const json::Object& config) {
    std::lock_guard lock(GetLock());
    json::Boolean useStderr = config.get("useStderr").asBoolean();
    if (useStderr.isDefined()) {
        m_useStderr = useStderr.get();
    }
    Appender::UpdateConfiguration(config);
}

void ConsoleSTAppender::DoAppend(const EventPtr& event) {
    std::string text = DoLayout(*event);
    std::lock_guard lock(GetLock());
    std::FILE* stream = m_useStderr ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace zor::log
