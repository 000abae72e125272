#pragma once

#include <functional>
#include <future>

#include "zor/medialib/Error.h"

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace zor::medialib {

// Runs `task` on the dispatcher's loop: at once when the caller already runs
// on that loop (or there is no dispatcher), else queued. The future carries
// the task's result or its exception.
std::future<Error> DispatchErrorTask(zor::net::IOChannelDispatcher* dispatcher,
                                     std::function<Error()> task);

// Waits for a task's result; an exception thrown by the task reaches the
// caller.
Error GetErrorFuture(std::future<Error> future);

}  // namespace zor::medialib
