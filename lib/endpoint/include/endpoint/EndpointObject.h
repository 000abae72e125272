#pragma once

// The per-call records the call log shares with the endpoint call: the call
// information and the receive bandwidth configuration. The media information
// record lives with the media session control.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "MediaEngineLib/EndpointObject.h"
#include "calllog/CallLog.h"
#include "zor/base/KDTError.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/StreamSupportPolicy.h"

namespace EndpointObject {

// What the signalling of a call told: the INVITE's final answer, its
// Warning, the route and the peer's software, the ICE role.
struct SignalingInfo {
    std::int32_t inviteResponseCode = 0;
    std::string inviteResponseMessage;
    std::int32_t warningCode = 0;
    std::string warningMessage;
    std::string warningHost;
    std::string sipRoute;
    std::string sipVias;
    std::string remoteSipServer;
    std::string remoteSipUserAgent;
    bool iceIsControlling = false;
    bool iceIsActive = false;
};

struct CallInfo {
    CallInfo() = default;
    explicit CallInfo(const zor::medialib::StreamSupportPolicy& policy) : streamPolicy(policy) {}

    // True for calls this endpoint placed; set by the call's constructors.
    bool outbound = false;
    std::string callId;
    std::string remoteAddress;
    std::string remoteDisplayName;
    // The error the call ended with (0 while it runs or ended normally).
    std::int32_t error = 0;
    // The reason code derived from that error (a KDCallReasonCode).
    std::int32_t reasonCode = 0;

    zor::medialib::StreamSupportPolicy streamPolicy;
    bool remoteSupportsTransfer = false;
    // The media of the call is encrypted.
    bool secured = false;
    bool synchronizationPending = false;
    std::string previousCallId;
    std::string localUrl;
    std::string localDisplayName;
    std::string localAddress;
    std::string remoteUrl;
    std::string remoteContact;
    zor::base::NtpTime startTime;
    zor::base::NtpTime acceptTime;
    zor::base::NtpTime endTime;
    std::string sipConnection;
    // kbit/s.
    std::uint32_t receiveBitrate = 0;
    std::uint32_t sendBitrate = 0;
    std::string metaData;
    SignalingInfo signalingInfo;
    // Not owned; none while the call is not logged.
    calllog::CallLog* callLog = nullptr;
    // The call log's row of this record; 0 before the first save.
    std::int64_t callLogRowId = 0;

    // Back to a fresh record for the same streams, keeping the call log
    // and its row.
    void Reset() {
        CallInfo fresh(streamPolicy);
        fresh.callLog = callLog;
        fresh.callLogRowId = callLogRowId;
        *this = std::move(fresh);
    }
    // Hands the record to its call log, when it has one.
    static void SaveOrUpdateCallLog(const std::shared_ptr<CallInfo>& record) {
        if (record != nullptr && record->callLog != nullptr) {
            record->callLog->SaveOrUpdate(record, record->callLogRowId);
        }
    }
};

// A call's bandwidth limits in kbit/s; 0 means "not configured".
class BandwidthInfo {
public:
    void SetMaxReceive(std::uint32_t kbps) { m_maxReceive = kbps; }
    void SetPrefReceive(std::uint32_t kbps) { m_prefReceive = kbps; }
    void SetMaxTransmit(std::uint32_t kbps) { m_maxTransmit = kbps; }
    void SetMinTransmit(std::uint32_t kbps) { m_minTransmit = kbps; }
    bool IsMaxReceiveConfigured() const { return m_maxReceive != 0; }
    bool IsPrefReceiveConfigured() const { return m_prefReceive != 0; }
    bool IsMaxTransmitConfigured() const { return m_maxTransmit != 0; }
    bool IsMinTransmitConfigured() const { return m_minTransmit != 0; }
    std::uint32_t GetMaxReceive() const { return m_maxReceive; }
    std::uint32_t GetPrefReceive() const { return m_prefReceive; }
    std::uint32_t GetMaxTransmit() const { return m_maxTransmit; }
    std::uint32_t GetMinTransmit() const { return m_minTransmit; }
    void Reset() { *this = BandwidthInfo(); }

    // Transmit bandwidth in force.
    std::uint32_t m_CurrentTransmit = 0;
    // Receive bandwidth agreed in the previous negotiation.
    std::uint32_t m_LastReceive = 0;
    // Receive bandwidth in force.
    std::uint32_t m_CurrentReceive = 0;
    // What the peer's last SDP announced, or the default.
    std::uint32_t m_RemoteSessionBandwidth = 0;
    // Transmit rate of the presentation stream.
    std::uint32_t m_PresentationRate = 0;

private:
    std::uint32_t m_maxReceive = 0;
    std::uint32_t m_prefReceive = 0;
    std::uint32_t m_maxTransmit = 0;
    std::uint32_t m_minTransmit = 0;
};

}  // namespace EndpointObject
