#pragma once

// The per-call records the call log shares with the endpoint call: the call
// information and the receive bandwidth configuration. The media information
// record lives with the media session control.

#include <cstdint>
#include <string>

#include "MediaEngineLib/EndpointObject.h"
#include "zor/base/KDTError.h"

namespace EndpointObject {

struct CallInfo {
    // True for calls this endpoint placed; set by the call's constructors.
    bool outbound = false;
    std::string callId;
    std::string remoteAddress;
    std::string remoteDisplayName;
    // The error the call ended with (0 while it runs or ended normally).
    std::int32_t error = 0;
    // The reason code derived from that error.
    std::int32_t reasonCode = 0;
};

class BandwidthInfo {
public:
    void SetMaxReceive(std::uint32_t kbps) {
        m_maxReceive = kbps;
        m_maxReceiveConfigured = true;
    }
    void SetPrefReceive(std::uint32_t kbps) {
        m_prefReceive = kbps;
        m_prefReceiveConfigured = true;
    }
    bool IsMaxReceiveConfigured() const { return m_maxReceiveConfigured; }
    bool IsPrefReceiveConfigured() const { return m_prefReceiveConfigured; }
    std::uint32_t GetMaxReceive() const { return m_maxReceive; }
    std::uint32_t GetPrefReceive() const { return m_prefReceive; }

private:
    std::uint32_t m_maxReceive = 0;
    std::uint32_t m_prefReceive = 0;
    bool m_maxReceiveConfigured = false;
    bool m_prefReceiveConfigured = false;
};

}  // namespace EndpointObject
