#pragma once

#include <memory>

#include "zor/net/inet_address.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::dtls {

// Where a stream's DTLS-SRTP key agreement stands.
enum DtlsStreamState : int {
    IDLE = 0,
    RUNNING = 1,
    COMPLETED = 2,
    FAILED = 3,
};

// "IDLE", "RUNNING", "COMPLETED", "FAILED"; "???" for any other value.
const char* dtlsStreamState2str(DtlsStreamState state);

// The per-stream DTLS record, made empty by the stream: the SRTP profiles a
// handshake produced for each component and direction, the transport
// addresses the handshakes run between (from the completed ICE pairs) and
// the stream's DTLS state.
struct DtlsStream {
    std::shared_ptr<zor::sip::SRTPProfile> localRtpProfile =
        std::make_shared<zor::sip::SRTPProfile>();
    std::shared_ptr<zor::sip::SRTPProfile> localRtcpProfile =
        std::make_shared<zor::sip::SRTPProfile>();
    zor::net::inet_address localRtpAddress = zor::net::inet_address::default_any();
    zor::net::inet_address localRtcpAddress = zor::net::inet_address::default_any();
    std::shared_ptr<zor::sip::SRTPProfile> peerRtpProfile =
        std::make_shared<zor::sip::SRTPProfile>();
    std::shared_ptr<zor::sip::SRTPProfile> peerRtcpProfile =
        std::make_shared<zor::sip::SRTPProfile>();
    zor::net::inet_address remoteRtpAddress = zor::net::inet_address::default_any();
    zor::net::inet_address remoteRtcpAddress = zor::net::inet_address::default_any();
    DtlsStreamState state = IDLE;
};

}  // namespace zor::dtls
