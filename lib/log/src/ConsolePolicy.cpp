#include "zor/log/ConsolePolicy.h"

#include <cstdio>

#include "zor/base/json/Value.h"

namespace zor::log {

namespace json = base::json;

ThreadAppenderFactory<ConsolePolicy> ConsolePolicy::m_Factory;

ConsolePolicy::ConsolePolicy(const Priority&, const json::Object& config)
    : m_useStderr(config.get("useStderr").asBoolean().get(false)) {}

void ConsolePolicy::DoAppend(const Priority&, const std::string& text) {
    std::FILE* stream = m_useStderr ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void ConsolePolicy::getConfiguration(json::Object& config) const {
    if (m_useStderr) {
        config.put("useStderr", json::Boolean(true));
    }
}

void ConsolePolicy::UpdateConfiguration(const json::Object& config) {
    json::Boolean useStderr = config.get("useStderr").asBoolean();
    if (useStderr.isDefined()) {
        m_useStderr = useStderr.get();
    }
}

}  // namespace zor::log
