#include <exception>

#include "zor/base/StringUtils.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"

namespace zor::log {

namespace json = base::json;

json::Object Appender::getConfiguration() const {
    std::lock_guard lock(m_lock);
    json::Object config;
    config.put("type", json::String(getType()));
    config.put("priority", json::String(GetPriority().GetPriorityName()));
    if (!m_tag.empty()) {
        bool numeric = true;
        try {
            (void)base::ExtractInt(m_tag);
        } catch (const std::exception&) {
            numeric = false;
        }
        // Generated tags (numbers) are not part of the configuration.
        if (!numeric) {
            config.put("tag", json::String(m_tag));
        }
    }
    return config;
}

void Appender::UpdateConfiguration(const json::Object& config) {
    std::lock_guard lock(m_lock);
    json::String priority = config.get("priority").asString();
    if (priority.isDefined()) {
        SetPriority(Priority(priority.get()));
    }
    json::String tag = config.get("tag").asString();
    if (tag.isDefined()) {
        m_tag = tag.get();
    }
}

std::unique_ptr<Appender> AppenderFactory::create(const json::Object& config) {
    json::String type = config.get("type").asString();
    if (!type.isDefined()) {
        return nullptr;
    }
    AppenderFactory* factory = findFactory(type.get());
    if (factory == nullptr) {
        return nullptr;
    }
    Priority priority;
    json::String priorityText = config.get("priority").asString();
    if (priorityText.isDefined()) {
        const std::string text = priorityText.get();
        priority = Priority(text);
        // A misspelt priority refuses the whole appender.
        if (!priority.IsSet() && text != "<not set>") {
            return nullptr;
        }
    }
    std::string tag;
    json::String tagText = config.get("tag").asString();
    if (tagText.isDefined()) {
        tag = tagText.get();
    }
    std::unique_ptr<Appender> appender;
    try {
        appender = factory->createAppender(priority, config);
    } catch (const Appender::CreateException&) {
        return nullptr;
    }
    if (appender && !tag.empty()) {
        appender->SetTag(tag);
    }
    return appender;
}

}  // namespace zor::log
