#include "zor/medialib/DispatchErrorTask.h"

#include <memory>
#include <utility>

#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

std::future<Error> DispatchErrorTask(zor::net::IOChannelDispatcher* dispatcher,
                                     std::function<Error()> task) {
    auto packaged = std::make_shared<std::packaged_task<Error()>>(std::move(task));
    std::future<Error> result = packaged->get_future();
    if (dispatcher == nullptr || dispatcher->IsOwnThread()) {
        (*packaged)();
    } else {
        dispatcher->Post([packaged] { (*packaged)(); });
    }
    return result;
}

Error GetErrorFuture(std::future<Error> future) {
    return future.get();
}

}  // namespace zor::medialib
