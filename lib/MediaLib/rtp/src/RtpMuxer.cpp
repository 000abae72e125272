#include "zor/medialib/RtpMuxer.h"

#include "zor/log/Category.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib {

const std::string RtpMuxerConfig::RTP_PIN_IN = "rtp_in";
const std::string RtpMuxerConfig::RTP_PIN_OUT = "rtp_out";
const std::string RtpMuxerConfig::RTCP_PIN_IN = "rtcp_in";
const std::string RtpMuxerConfig::RTCP_PIN_OUT = "rtcp_out";

zor::log::Category& GetMuxerCategory(const char* name) {
    return zor::log::Category::GetInstance(name);
}

RtpMuxer::RtpMuxer(std::string name) : RtpMuxerBase(std::move(name), "medialib.rtp.muxer") {
    // RTP goes on unchanged either way, RTCP while not multiplexed.
    m_rtpIn.pass_through(&m_rtpOut);
    m_rtcpIn.pass_through(&m_rtcpOut);
}

RtpMuxer::~RtpMuxer() = default;

void RtpMuxer::Enable(bool enable) {
    if (enable) {
        m_rtcpIn.pass_through(nullptr);
    }
    const bool was = m_multiplexing.exchange(enable);
    if (!enable) {
        m_rtcpIn.pass_through(&m_rtcpOut);
    }
    if (was != enable) {
        if (enable) {
            m_category.Debug("enabled");
        } else {
            m_category.Debug("disabled");
        }
    }
}

Error RtpMuxer::OnData(IDataPin* pin, void* data, std::size_t length,
                       const zor::net::ConnectionDesc& connection) {
    if (m_multiplexing.load()) {
        if (pin == &m_rtcpIn) {
            zor::net::ConnectionDesc rtcp = connection;
            rtcp.send_hint = kSendHintRtcp;
            return m_rtpOut.OnData(data, length, rtcp);
        }
        if (pin == &m_rtpIn) {
            return m_rtpOut.OnData(data, length, connection);
        }
        return Error::NotCarriedOut;
    }
    DataOutputPin* out = RouteOf(pin);
    return out != nullptr ? out->OnData(data, length, connection) : Error::NotCarriedOut;
}

RtpDemuxer::RtpDemuxer(std::string name) : RtpMuxerBase(std::move(name), "medialib.rtp.demuxer") {
    m_rtcpIn.pass_through(&m_rtcpOut);
}

RtpDemuxer::~RtpDemuxer() = default;

Error RtpDemuxer::OnData(IReceivedDataPin* pin, void* data, std::size_t length,
                         const packet_ext_info& info, const zor::net::ConnectionDesc& connection) {
    if (pin == &m_rtpIn) {
        ReceivedDataOutputPin& out = is_rtcp_data(data, length) ? m_rtcpOut : m_rtpOut;
        return out.OnData(data, length, info, connection);
    }
    ReceivedDataOutputPin* out = RouteOf(pin);
    return out != nullptr ? out->OnData(data, length, info, connection) : Error::NotCarriedOut;
}

bool RtpDemuxer::is_rtcp_data(const void* data, std::size_t length) {
    if (data == nullptr || length < 2) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if ((bytes[0] & 0xC0) != 0x80) {
        return false;
    }
    return bytes[1] >= 200 && bytes[1] <= 207;
}

}  // namespace zor::medialib
