#include <cstdio>
#include <vector>

#include "CategoryTree.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"

namespace zor::log {

namespace json = base::json;

void Category::setConfiguration(const json::Object& config) {
    GetRoot().Reset();
    for (std::size_t i = 0; i < config.getNumNames(); ++i) {
        const std::string name = config.getName(i);
        json::Object entry = config.get(name).asObject();
        if (!entry.isDefined()) {
            std::fprintf(stderr, "Missing configuration for category %s\n", name.c_str());
            continue;
        }
        Category& category = GetInstance(name);

        json::String priority = entry.get("priority").asString();
        if (priority.isDefined()) {
            category.SetPriority(Priority(priority.get()));
        }
        json::Boolean additivity = entry.get("additivity").asBoolean();
        if (additivity.isDefined()) {
            category.SetAdditivity(additivity.get());
        }
        json::Array options = entry.get("debugOptions").asArray();
        for (std::size_t k = 0; k < options.getSize(); ++k) {
            json::String option = options.getAt(k).asString();
            if (option.isDefined()) {
                category.AddDebugOption(option.get());
            }
        }
        json::Array appenders = entry.get("appenders").asArray();
        for (std::size_t k = 0; k < appenders.getSize(); ++k) {
            json::Object appenderConfig = appenders.getAt(k).asObject();
            if (!appenderConfig.isDefined()) {
                std::fprintf(stderr, "Missing appender information for category %s\n",
                             name.c_str());
                continue;
            }
            std::unique_ptr<Appender> appender = AppenderFactory::create(appenderConfig);
            if (!appender) {
                std::fprintf(stderr, "Incorrect appender information for category %s\n",
                             name.c_str());
                continue;
            }
            category.AddAppender(std::move(appender));
        }
    }
}

json::Object Category::getConfiguration() {
    json::Object result;
    std::vector<Category*> stack{&GetRoot()};
    while (!stack.empty()) {
        Category* c = stack.back();
        stack.pop_back();
        // Children before later siblings, newest child first.
        if (Category* sibling = CategoryTree::NextSibling(*c)) {
            stack.push_back(sibling);
        }
        if (Category* child = CategoryTree::FirstChild(*c)) {
            stack.push_back(child);
        }

        json::Object entry;
        Priority priority = c->GetPriority();
        if (priority.IsSet()) {
            entry.put("priority", json::String(priority.GetPriorityName()));
        }
        if (!c->GetAdditivity()) {
            entry.put("additivity", json::Boolean(false));
        }
        std::vector<std::string> options = CategoryTree::EnabledDebugOptions(*c);
        if (!options.empty()) {
            json::Array list;
            for (const std::string& option : options) {
                list.add(json::String(option));
            }
            entry.put("debugOptions", list);
        }
        AppenderList appenders = c->GetAllAppenders();
        if (!appenders.empty()) {
            json::Array list;
            for (const AppenderPtr& appender : appenders) {
                list.add(appender->getConfiguration());
            }
            entry.put("appenders", list);
        }
        if (entry.getNumNames() > 0) {
            result.put(c->GetFullName(), entry);
        }
    }
    return result;
}

void Category::setEmptyConfiguration() {
    GetRoot().Reset();
}

}  // namespace zor::log
