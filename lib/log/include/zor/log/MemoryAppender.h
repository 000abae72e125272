#pragma once

#include "zor/log/MemoryPolicy.h"
#include "zor/log/ThreadAppender.h"

namespace zor::log {

// "memory": the in-memory ring log, written on logger thread 4. Read it back
// with GetCurrentLog (any thread).
class MemoryAppender : public ThreadAppender<MemoryPolicy> {
public:
    using ThreadAppender<MemoryPolicy>::ThreadAppender;

    static ThreadAppenderFactory<MemoryPolicy, MemoryAppender> m_factory;
};

}  // namespace zor::log
