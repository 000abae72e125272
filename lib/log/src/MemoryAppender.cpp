/*
 * Defines the static factory that pairs MemoryPolicy with MemoryAppender.
 */
#include "zor/log/MemoryAppender.h"

namespace zor::log {

ThreadAppenderFactory<MemoryPolicy, MemoryAppender> MemoryAppender::m_factory;

}  // namespace zor::log
