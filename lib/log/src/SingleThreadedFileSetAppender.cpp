/*
 * Lays out events and appends them to a file set in the thread that logs them, with no queue
 * between. The constructor reopens the set once, so that comes before the first event, and the
 * destructor closes it. Configuration calls are passed on to the same set.
 */
#include "zor/log/SingleThreadedFileSetAppender.h"

#include "zor/base/json/Value.h"

namespace zor::log {

SingleThreadedFileSetAppender::Factory SingleThreadedFileSetAppender::m_factory;

SingleThreadedFileSetAppender::Factory::Factory() : AppenderFactory("filesetST") {}

std::unique_ptr<Appender> SingleThreadedFileSetAppender::Factory::createAppender(
    const Priority& priority, const base::json::Object& config) const {
    return std::make_unique<SingleThreadedFileSetAppender>(priority, config);
}

SingleThreadedFileSetAppender::SingleThreadedFileSetAppender(const Priority& priority,
                                                             const base::json::Object& config)
    : LayoutAppender(priority), m_fileSet(config) {
    m_fileSet.Reopen();
}

SingleThreadedFileSetAppender::~SingleThreadedFileSetAppender() {
    m_fileSet.Close();
}

base::json::Object SingleThreadedFileSetAppender::getConfiguration() const {
    base::json::Object config = Appender::getConfiguration();
    // The set adds its own properties to the object the base has begun, so the base's come first.
    m_fileSet.getConfiguration(config);
    return config;
}

void SingleThreadedFileSetAppender::UpdateConfiguration(const base::json::Object& config) {
    m_fileSet.UpdateConfiguration(config);
}

void SingleThreadedFileSetAppender::DoAppend(const EventPtr& event) {
    // Laid out before the set's lock is taken.
    m_fileSet.Append(DoLayout(*event));
}

}  // namespace zor::log
