// The call's bandwidth: the configured limits, the transmit bandwidth the
// peer's SDP allows, the receive bandwidth the call asks for, and the audio
// codec the transmit bandwidth leaves. Limits are kbit/s, rates handed to
// sessions, streams and payloads bit/s.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/KDTError.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpSession.h"

namespace {

constexpr std::int32_t kInsufficientBandwidth = 20008;

// Both limits are themselves accepted. The setters test for 0 before calling, so a zero limit is
// stored without passing through here.
bool InRange(unsigned kbps) {
    return kbps >= EndpointCall::kMinimumConfiguredKbps &&
           kbps <= EndpointCall::kMaximumSupportedKbps;
}

}  // namespace

bool EndpointCall::SetMaximumReceiveBitrate(unsigned kbps) {
    static const char* const kName = "SetMaximumReceiveBitrate";
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    // A non-zero provisioned bandwidth overrules local settings: the setter returns false and the
    // stored limit stays as it was. The preferred receive and maximum transmit setters open with
    // the same test.
    if (m_endpoint.GetProvisionedBandwidth() != 0) {
        m_category.Debug("%s: Ignored setting %u due to Lync provisioning", kName, kbps);
        return false;
    }
    // Keeps the maximum at or above a configured preferred rate, so the order of calls matters:
    // with 2000 preferred, a maximum of 1500 is refused until the preferred rate is lowered. Equal
    // values pass, and 0 skips both tests.
    if (kbps != 0 &&
        (!InRange(kbps) || (info.IsPrefReceiveConfigured() && kbps < info.GetPrefReceive()))) {
        m_category.Debug("%s: Ignored setting %u due to out of range.", kName, kbps);
        return false;
    }
    m_category.Notice("max rx bitrate %ukbps", kbps);
    info.SetMaxReceive(kbps);
    return true;
}

bool EndpointCall::SetPreferredReceiveBitrate(unsigned kbps) {
    static const char* const kName = "SetPreferredReceiveBitrate";
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    if (m_endpoint.GetProvisionedBandwidth() != 0) {
        m_category.Debug("%s: Ignored setting %u due to Lync provisioning", kName, kbps);
        return false;
    }
    if (kbps != 0 &&
        (!InRange(kbps) || (info.IsMaxReceiveConfigured() && kbps > info.GetMaxReceive()))) {
        m_category.Debug("%s: Ignored setting %u due to out of range.", kName, kbps);
        return false;
    }
    m_category.Notice("preferred rx bitrate %ukbps", kbps);
    info.SetPrefReceive(kbps);
    return true;
}

bool EndpointCall::SetMaximumTransmitBitrate(unsigned kbps) {
    static const char* const kName = "SetMaximumTransmitBitrate";
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    if (m_endpoint.GetProvisionedBandwidth() != 0) {
        m_category.Debug("%s: Ignored setting %u due to Lync provisioning", kName, kbps);
        return false;
    }
    if (kbps != 0 &&
        (!InRange(kbps) || (info.IsMinTransmitConfigured() && kbps < info.GetMinTransmit()))) {
        m_category.Debug("%s: Ignored setting %u due to out of range.", kName, kbps);
        return false;
    }
    m_category.Notice("max tx bitrate %ukbps", kbps);
    info.SetMaxTransmit(kbps);
    return true;
}

bool EndpointCall::SetMinimumTransmitBitrate(unsigned kbps) {
    static const char* const kName = "SetMinimumTransmitBitrate";
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    if (kbps != 0 &&
        (!InRange(kbps) || (info.IsMaxTransmitConfigured() && kbps > info.GetMaxTransmit()))) {
        m_category.Debug("%s: Ignored setting %u due to out of range.", kName, kbps);
        return false;
    }
    m_category.Notice("min tx bitrate %ukbps", kbps);
    info.SetMinTransmit(kbps);
    return true;
}

// Sets one figure for both directions: maximum and preferred receive, maximum transmit and the
// transmit bandwidth in use. Only the configured minimum transmit is checked against it, because
// the other limits are overwritten with the same value and so cannot contradict one another.
bool EndpointCall::configureReceiveAndTransmitBandwidth(unsigned kbps) {
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    if (kbps != 0 &&
        (!InRange(kbps) || (info.IsMinTransmitConfigured() && kbps < info.GetMinTransmit()))) {
        m_category.Debug("%s: Ignored setting %u due to out of range.",
                         "configureReceiveAndTransmitBandwidth", kbps);
        return false;
    }
    // Recorded even when the limits already match, so m_configuredBandwidth holds the last
    // accepted request.
    m_configuredBandwidth = kbps;
    if (info.GetMaxReceive() == kbps && info.GetPrefReceive() == kbps &&
        info.m_CurrentTransmit == kbps && info.GetMaxTransmit() == kbps) {
        return true;
    }
    m_category.Notice("Configure tx/rx bandwidth: %ukbps", kbps);
    info.SetMaxReceive(kbps);
    info.SetPrefReceive(kbps);
    info.SetMaxTransmit(kbps);
    info.m_CurrentTransmit = kbps;
    return true;
}

void EndpointCall::setCurrentTransmitBandwidth(std::uint32_t kbps) {
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    if (info.m_CurrentTransmit != kbps) {
        m_category.Notice("current tx bandwidth %ukbps", kbps);
        info.m_CurrentTransmit = kbps;
    }
}

void EndpointCall::setNewReceiveBandwidth(std::uint32_t kbps) {
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    if (info.m_CurrentReceive != kbps) {
        m_category.Notice("new rx bandwidth %ukbps", kbps);
        info.m_CurrentReceive = kbps;
    }
}

// Has to run before updateReceiveBandwidth for a remote offer and before
// reallocate_transmit_bandwidth, which read the values it stores. A false result means the peer
// allows less than the configured minimum; nothing has been stored by then, so the earlier
// bandwidths stay in force.
bool EndpointCall::updateTransmitBandwidth(const zor::sip::SdpSession* remote) {
    EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    std::int64_t b = kDefaultRemoteKbps;
    if (remote == nullptr) {
        m_category.Debug("Remote session bandwidth not specified, setting it to default: %d kbps",
                         static_cast<int>(kDefaultRemoteKbps));
    } else {
        // 0xFFFFFFFF: nothing announced.
        const unsigned announced = zor::sip::GetSessionBandwidth(*remote);
        // Widened to 64 bits so that -1 can mark a missing announcement without colliding with a
        // real figure. An announced 0 is not negative and is kept as 0, not replaced by the
        // default.
        b = announced == std::numeric_limits<unsigned>::max() ? std::int64_t{-1}
                                                                 : std::int64_t{announced};
        m_category.Debug("Remote session bandwidth from SDP: %d kbps", static_cast<int>(b));
        if (b < 0) {
            m_category.Debug("Remote session bandwidth is invalid, setting it to default: %d kbps",
                             static_cast<int>(kDefaultRemoteKbps));
            b = kDefaultRemoteKbps;
        }
    }
    const auto bandwidth = static_cast<std::uint32_t>(b);
    if (info.IsMinTransmitConfigured() && bandwidth < info.GetMinTransmit()) {
        m_category.Debug(
            "Remote session bandwidth is lower than our configured minimum transmit bandwidth (%d "
            "kbps), rejetting...",
            static_cast<int>(info.GetMinTransmit()));
        return false;
    }
    // The configured maximum is tried first, then the supported one. With a maximum of 2000, a
    // peer announcing 4000 gives a transmit bandwidth of 2000, and a peer announcing 1500 gives
    // 1500.
    if (info.IsMaxTransmitConfigured() && bandwidth > info.GetMaxTransmit()) {
        const int max = static_cast<int>(info.GetMaxTransmit());
        m_category.Debug(
            "Remote session bandwidth is higher than our configured maximum transmit bandwidth (%d "
            "kbps), setting transmit bandwidth to %d kbps",
            max, max);
        setCurrentTransmitBandwidth(info.GetMaxTransmit());
    } else if (bandwidth > kMaximumSupportedKbps) {
        const int max = static_cast<int>(kMaximumSupportedKbps);
        m_category.Debug(
            "Remote session bandwidth is higher than our maximum supported bandwidth (%d kbps), "
            "setting transmit bandwidth to %d kbps",
            max, max);
        setCurrentTransmitBandwidth(kMaximumSupportedKbps);
    } else {
        setCurrentTransmitBandwidth(bandwidth);
    }
    // Keeps the peer's uncapped figure, 4000 in that example, because updateReceiveBandwidth
    // applies the receive limits to it and not the transmit ones.
    info.m_RemoteSessionBandwidth = bandwidth;
    return true;
}

// Takes the wanted rate from the peer's figure for an offer, otherwise from the configured
// preference, then from the last receive bandwidth, and last from the supported maximum. The
// preference therefore has no say when the peer made the offer.
void EndpointCall::updateReceiveBandwidth(bool remoteOffer) {
    const EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
    std::uint32_t wanted = 0;
    if (remoteOffer) {
        wanted = info.m_RemoteSessionBandwidth;
    } else if (info.IsPrefReceiveConfigured()) {
        wanted = info.GetPrefReceive();
    } else {
        wanted = info.m_LastReceive != 0 ? info.m_LastReceive : kMaximumSupportedKbps;
    }
    // A wanted 4000 with a configured maximum of 1000 gives 1000, while a wanted 800 stays 800.
    // Without a configured maximum the supported one is the ceiling.
    const std::uint32_t result = info.IsMaxReceiveConfigured() && info.GetMaxReceive() < wanted
                                     ? info.GetMaxReceive()
                                     : std::min(wanted, kMaximumSupportedKbps);
    setNewReceiveBandwidth(result);
}

// Narrows the sendable payloads in three steps: drop what the bandwidth rules out, choose one
// codec by priority, then switch off its rivals. Receivable payloads are left to the caller.
void EndpointCall::updateAudioCodecsSelectionByBandwidth(endpoint::Stream& stream,
                                                         std::uint32_t totalBitsPerSecond,
                                                         std::uint32_t audioCapBitsPerSecond) {
    endpoint::PayloadList& sendable = stream.GetSendablePayloads();
    endpoint::DeactivatePayloadsByBandwidth(sendable,
                                            std::min(totalBitsPerSecond, audioCapBitsPerSecond));
    for (const auto& payload : sendable) {
        // Changes the rank of a payload that is still active although its bitrate exceeds the
        // total. This has to come before the choice below, which goes by priority.
        if (payload->IsActive() && payload->GetBitrate() > totalBitsPerSecond) {
            payload->SetSendPriority(payload->GetSendPriority() + 1000);
        }
    }
    const std::shared_ptr<endpoint::Payload> chosen =
        stream.GetHighestPrioritySendableCodecPayload();
    // With no codec to choose, the list stays as the bandwidth step left it; going on would switch
    // off each payload other than TELEPHONE_EVENT and CN, as none of them equals null.
    if (chosen == nullptr) {
        return;
    }
    for (const auto& payload : sendable) {
        const zor::medialib::PayloadClass kind = payload->GetPayloadClass();
        if (payload != chosen && kind != zor::medialib::PayloadClass::TELEPHONE_EVENT &&
            kind != zor::medialib::PayloadClass::CN) {
            payload->SetActive(false);
        }
    }
}

// Applies m_CurrentTransmit to the session, so setCurrentTransmitBandwidth has to come first.
// False means either that there is no media session, with no error recorded here, or that the
// session refused the total, with the last error set to kInsufficientBandwidth.
bool EndpointCall::reallocate_transmit_bandwidth() {
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    if (session == nullptr) {
        return false;
    }
    session->ResetBitrate();
    const std::uint32_t total = GetBandwidthInfo().m_CurrentTransmit * 1000;
    const bool lync = m_endpoint.GetSIPCompatibilityMode() == KDCM_LyncServer;
    for (const auto& stream : session->GetStreams()) {
        if (stream->GetKind() != zor::medialib::MEDIA_STREAM_AUDIO || stream->IsDisabled()) {
            continue;
        }
        // The largest value stands for no cap, so without an ICE policy min(total, audioCap) is
        // simply the total.
        std::uint32_t audioCap = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t receiveCap = std::numeric_limits<std::uint32_t>::max();
        const auto& ice = stream->GetIceStream();
        const zor::fwt::IceCandidatePair& pair = stream->GetIceRtpPair();
        // The pair's policy counts only once ICE has completed. A send limit of 100 kbit/s then
        // gives an audio cap of 100000 bit/s, while the total handed to the session below keeps
        // its full value.
        if (ice != nullptr && ice->state == endpoint::IceStream::COMPLETED &&
            pair.hasMSBandwidthManagementPolicy()) {
            const zor::fwt::IcePairBandwidthLimits limits = pair.getBandwidthPolicy();
            audioCap = limits.send * 1000;
            receiveCap = limits.receive * 1000;
        }
        updateAudioCodecsSelectionByBandwidth(*stream, total, std::min(total, audioCap));
        if (lync) {
            endpoint::DeactivatePayloadsByBandwidth(stream->GetReceivablePayloads(), receiveCap);
        }
    }
    if (!session->ApplyTransmitBandwidth(total)) {
        m_category.Notice("SessionUpdate fails because of insufficient bandwidth");
        setLastError(KDTError(kInsufficientBandwidth));
        return false;
    }
    return true;
}
