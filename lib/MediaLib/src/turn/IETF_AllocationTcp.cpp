// Connection set-up of an IETF allocation over TCP and through HTTP proxies.

#include "zor/log/Category.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/TCP.h"

namespace zor::medialib::turn {

void IETF_Allocation::start_tcp_connect() {
    switch_phase(TCP_CONNECT);
    m_log.Debug("no good TCP severs, TURN failed");
    notify_allocation_failed();
}

void IETF_Allocation::start_http_connect() {
    switch_phase(HTTP_CONNECT);
    notify_allocation_failed();
}

void IETF_Allocation::onTcpFailed(TCP*) {}
void IETF_Allocation::onTcpConnected(TCP*) {}
void IETF_Allocation::onTcpHangup(TCP*) {}

}  // namespace zor::medialib::turn
