#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Pin names of the RTP/RTCP muxer and demuxer.
struct RtpMuxerConfig {
    static const std::string RTP_PIN_IN;
    static const std::string RTP_PIN_OUT;
    static const std::string RTCP_PIN_IN;
    static const std::string RTCP_PIN_OUT;
};

// `ConnectionDesc::send_hint` of RTCP that travels on the RTP path.
inline constexpr std::uint8_t kSendHintRtcp = 1;

zor::log::Category& GetMuxerCategory(const char* name);

// An RTP and an RTCP input, each routed to its own output by default.
template <class PinInterface, class InputPin, class OutputPin, class PinOwner>
class RtpMuxerBase : public Filter, public PinOwner {
public:
    const char* GetFilterName() const override { return m_filterName.c_str(); }

protected:
    RtpMuxerBase(std::string filterName, const char* category)
        : m_filterName(std::move(filterName)),
          m_category(GetMuxerCategory(category)),
          m_rtpIn(this),
          m_rtpOut(this),
          m_rtcpIn(this),
          m_rtcpOut(this) {
        AddPin(RtpMuxerConfig::RTP_PIN_IN, &m_rtpIn);
        AddPin(RtpMuxerConfig::RTP_PIN_OUT, &m_rtpOut);
        AddPin(RtpMuxerConfig::RTCP_PIN_IN, &m_rtcpIn);
        AddPin(RtpMuxerConfig::RTCP_PIN_OUT, &m_rtcpOut);
        m_routes.emplace(&m_rtpIn, &m_rtpOut);
        m_routes.emplace(&m_rtcpIn, &m_rtcpOut);
    }

    // The output of an input pin; null for a pin that is not ours.
    OutputPin* RouteOf(PinInterface* pin) const {
        const auto it = m_routes.find(pin);
        return it == m_routes.end() ? nullptr : it->second;
    }

    std::string m_filterName;
    zor::log::Category& m_category;
    InputPin m_rtpIn;
    OutputPin m_rtpOut;
    InputPin m_rtcpIn;
    OutputPin m_rtcpOut;
    // Filled at construction, only read afterwards.
    std::map<PinInterface*, OutputPin*> m_routes;
};

// Sending side of RFC 5761 multiplexing: while enabled, RTCP leaves on the
// RTP output with the RTCP hint set in its description.
class RtpMuxer : public RtpMuxerBase<IDataPin, DataPin, DataOutputPin, IDataPinOwner> {
public:
    explicit RtpMuxer(std::string name);
    ~RtpMuxer() override;

    void Enable(bool enable);
    bool IsEnabled() const { return m_multiplexing.load(); }

    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;

private:
    std::atomic<bool> m_multiplexing{false};
};

// Receiving side: splits what arrives on the RTP path into RTP and RTCP by
// the packet type (RFC 5761 section 4).
class RtpDemuxer : public RtpMuxerBase<IReceivedDataPin, ReceivedDataPin, ReceivedDataOutputPin,
                                       IReceivedDataPinOwner> {
public:
    explicit RtpDemuxer(std::string name);
    ~RtpDemuxer() override;

    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    // Version 2 with a second byte of 200 to 207 (SR, RR, SDES, BYE, APP,
    // RTPFB, PSFB, XR).
    static bool is_rtcp_data(const void* data, std::size_t length);
};

}  // namespace zor::medialib
