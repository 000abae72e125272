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
    void Reset() { *this = BandwidthInfo(); }

private:
    std::uint32_t m_maxReceive = 0;
    std::uint32_t m_prefReceive = 0;
    bool m_maxReceiveConfigured = false;
    bool m_prefReceiveConfigured = false;
};

}  // namespace EndpointObject
