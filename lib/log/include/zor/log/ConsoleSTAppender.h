#pragma once

#include "zor/log/Appender.h"

namespace zor::log {

// Type "console": writes each laid-out line to stdout (or stderr) in the
// logging thread and flushes it.
class ConsoleSTAppender : public LayoutAppender {
public:
    class Factory : public AppenderFactory {
    public:
        Factory() : AppenderFactory("console") {}
        std::unique_ptr<Appender> createAppender(const Priority& priority,
                                                 const base::json::Object& config) const override;
    };

    ConsoleSTAppender(const Priority& priority, bool useStderr);

    const char* getType() const override { return "console"; }
    base::json::Object getConfiguration() const override;
    void UpdateConfiguration(const base::json::Object& config) override;
    void DoAppend(const EventPtr& event) override;

    static Factory m_factory;

private:
    bool m_useStderr;
};

}  // namespace zor::log
