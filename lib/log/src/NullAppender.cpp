/*
 * Holds one factory object that makes an appender from the priority alone and ignores the rest of
 * its configuration.
 */
#include "zor/log/NullAppender.h"

namespace zor::log {

NullAppender::Factory NullAppender::m_Factory;

std::unique_ptr<Appender> NullAppender::Factory::createAppender(const Priority& priority,
                                                                const base::json::Object&) const {
    return std::make_unique<NullAppender>(priority);
}

}  // namespace zor::log
