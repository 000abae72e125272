#include "ResolverLimits.h"

#include <netinet/in.h>
#include <resolv.h>

#include <cstring>

#include "zor/net/HostUtils.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {

std::chrono::seconds ResolverWorstCase() {
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) {
        res_nclose(&state);
        // The resolver's defaults: one server, RES_DFLRETRY tries of
        // RES_TIMEOUT seconds.
        return std::chrono::seconds(RES_TIMEOUT * 3);
    }
    const long servers = state.nscount > 0 ? state.nscount : 1;
    const long tries = state.retry > 0 ? state.retry : 1;
    const long timeout = state.retrans > 0 ? state.retrans : 1;
    // The name as given plus each search domain.
    long names = 1;
    for (int i = 0; i < MAXDNSRCH && state.dnsrch[i] != nullptr; ++i) {
        ++names;
    }
    res_nclose(&state);
    // Each try waits for every server, the time-out doubling per try.
    long perName = 0;
    for (long t = 0; t < tries; ++t) {
        perName += servers * (timeout << t);
    }
    return std::chrono::seconds(names * perName);
}

namespace details {

void ExpectBlockingLookup() {
    IOChannelDispatcher* dispatcher = IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher != nullptr && dispatcher->GetDeadlockDetector() != nullptr) {
        dispatcher->long_time_operation_expected(ResolverWorstCase());
    }
}

}  // namespace details
}  // namespace zor::net
