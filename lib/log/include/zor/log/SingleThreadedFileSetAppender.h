#pragma once

#include <memory>

#include "zor/log/Appender.h"
#include "zor/log/FileSet.h"

namespace zor::log {

// "filesetST": a rotating file set written in the logging thread itself,
// serialised by the set's lock. The set is started by the constructor; the
// Reopen and Close hooks do nothing.
class SingleThreadedFileSetAppender : public LayoutAppender {
public:
    class Factory : public AppenderFactory {
    public:
        Factory();
        std::unique_ptr<Appender> createAppender(const Priority& priority,
                                                 const base::json::Object& config) const override;
    };

    // Throws Appender::CreateException on an unusable configuration.
    SingleThreadedFileSetAppender(const Priority& priority, const base::json::Object& config);
    ~SingleThreadedFileSetAppender() override;

    const char* getType() const override { return "filesetST"; }
    base::json::Object getConfiguration() const override;
    // Applies the set's properties only ("priority" and "tag" stay) and
    // starts a new set; throws Appender::CreateException when unusable.
    void UpdateConfiguration(const base::json::Object& config) override;
    void DoAppend(const EventPtr& event) override;

    FileSet& GetFileSet() { return m_fileSet; }

    static Factory m_factory;

private:
    FileSet m_fileSet;
};

}  // namespace zor::log
