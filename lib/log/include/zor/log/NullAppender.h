#pragma once

#include "zor/log/Appender.h"

namespace zor::log {

// Type "null": accepts every event and writes nothing.
class NullAppender : public Appender {
public:
    class Factory : public AppenderFactory {
    public:
        Factory() : AppenderFactory("null") {}
        std::unique_ptr<Appender> createAppender(const Priority& priority,
                                                 const base::json::Object& config) const override;
    };

    explicit NullAppender(const Priority& priority) : Appender(priority) {}

    const char* getType() const override { return "null"; }
    void DoAppend(const EventPtr&) override {}

    static Factory m_Factory;
};

}  // namespace zor::log
