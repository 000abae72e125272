#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/RtcpParser.h"
#include "zor/medialib/bitrate_measurer.h"
#include "zor/net/ConnectionDesc.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class RtcpPacketHandler;

// The end of an RTP graph's RTCP path: parses received datagrams into
// compounds for the controller and sends the controller's packets to the
// destination, measuring the RTCP send bitrate.
//
// A received datagram reaches the parser only when it comes from the
// destination's remote address or passed SRTCP authentication; anything
// else could be forged by any host that knows the port.
//
// Threads: both paths run on the graph's dispatcher (checked at each entry).
class RtcpTransceiver : public Filter, public IReceivedDataPinOwner {
public:
    // Per-datagram network overhead counted in the send bitrate.
    static constexpr std::uint32_t kDatagramOverhead = 42;

    explicit RtcpTransceiver(const std::string& name);
    ~RtcpTransceiver() override;

    const char* GetFilterName() const override { return "RtcpTransceiver"; }

    // Not owned; the graph sets the controller.
    void set_packet_handler(RtcpPacketHandler* handler) { m_handler = handler; }
    RtcpParser& parser() { return m_parser; }

    // Local and remote RTCP addresses (the RTP ones under rtcp-mux).
    void set_destination(const zor::net::ConnectionDesc& destination);
    const zor::net::ConnectionDesc& destination() const { return m_destination; }

    // NoDestination without transport or remote address (nothing sent or
    // measured); otherwise the output pin's result. A dropped datagram
    // (DatagramDropped) is counted and logged at most once per 5 s.
    Error sendRTCPData(void* data, std::size_t length);

    // InvalidInput for no data; InvalidRtcpPacket for a datagram that is not
    // from the destination and not authenticated, or that does not parse.
    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    // Bits per second of RTCP sent, overhead included; any thread.
    std::uint32_t get_send_bitrate() const { return m_sendBitrate.value(); }
    // Received datagrams dropped (foreign source or unparsable).
    std::uint64_t rejected_datagrams() const { return m_rejected; }
    // Sent datagrams the socket layer dropped.
    std::uint64_t dropped_datagrams() const { return m_dropped; }

private:
    RtcpPacketHandler* m_handler = nullptr;
    RtcpParser m_parser;
    ReceivedDataPin m_inPin;
    DataOutputPin m_outPin;
    bitrate_measurer m_sendBitrate;
    zor::net::ConnectionDesc m_destination;
    std::uint64_t m_rejected = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_droppedLogged = 0;
    std::chrono::steady_clock::time_point m_lastDropLog{};
    bool m_dropLogged = false;
    zor::log::Category& m_category;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
