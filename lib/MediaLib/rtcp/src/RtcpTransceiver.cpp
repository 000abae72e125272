/*
 * Carries RTCP between a pair of pins and a packet handler. Outgoing data passes through
 * sendRTCPData to the output pin with the destination last given to set_destination. Incoming data
 * reaches OnData, where it is checked, parsed into a compound packet and handed on. Both
 * directions use that stored destination, so it has to be set before anything is sent.
 */
#include "zor/medialib/RtcpTransceiver.h"

#include "zor/log/Category.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RtcpPacketHandler.h"
#include "zor/net/EngineClock.h"

#include <algorithm>

namespace zor::medialib {

namespace {

constexpr std::chrono::seconds kDropLogSpacing{5};

}  // namespace

RtcpTransceiver::RtcpTransceiver(const std::string& name)
    : m_inPin(this),
      m_outPin(this),
      m_category(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.rtcptransceiver", name))) {
    this->name = name;
    AddPin(IN_PIN_NAME, &m_inPin);
    AddPin(OUT_PIN_NAME, &m_outPin);
}

RtcpTransceiver::~RtcpTransceiver() = default;

void RtcpTransceiver::set_destination(const zor::net::ConnectionDesc& destination) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_destination = destination;
}

Error RtcpTransceiver::sendRTCPData(void* data, std::size_t length) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_destination.transport == zor::net::ITT_UNKNOWN ||
        !m_destination.remote.is_address_specified()) {
        return Error::NoDestination;
    }
    const auto now = zor::net::SteadyNow();
    // Counted before the send, so a datagram that is then dropped still adds to the send bitrate.
    m_sendBitrate.register_data(now, static_cast<std::uint32_t>(length) + kDatagramOverhead);
    const Error result = m_outPin.OnData(data, length, m_destination);
    if (result == Error::DatagramDropped) {
        ++m_dropped;
        // The first drop is logged at once, later ones only after the spacing. Drops at 0, 2 and 5
        // seconds give two warnings, the second reporting 3 so far.
        if (!m_dropLogged || now - m_lastDropLog >= kDropLogSpacing) {
            m_category.Warn("RTCP datagram dropped by the socket layer (%llu so far)",
                            static_cast<unsigned long long>(m_dropped));
            m_dropLogged = true;
            m_lastDropLog = now;
        }
    }
    return result;
}

Error RtcpTransceiver::OnData(IReceivedDataPin*, void* data, std::size_t length,
                              const packet_ext_info& info,
                              const zor::net::ConnectionDesc& connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (data == nullptr || length == 0) {
        return Error::InvalidInput;
    }
    // Authenticated input is accepted from any address; the rest must come from the remote we send
    // to.
    if (!info.authenticated && !(connection.remote == m_destination.remote)) {
        ++m_rejected;
        return Error::InvalidRtcpPacket;
    }
    // The reports are timed from when the datagram reached the socket (the
    // delay since a sender report, the round trip), which a datagram read
    // late is earlier than now.
    zor::base::NtpTime arrival = zor::base::NtpTime::HighResolutionNow();
    const auto now = zor::net::SteadyNow();
    // A receive time that is unset, in the future or 10 seconds old or more is ignored, and the
    // current time stands.
    if (info.receive_time != std::chrono::steady_clock::time_point{} && info.receive_time < now &&
        now - info.receive_time < std::chrono::seconds(10)) {
        zor::base::NtpTime waited;
        waited.SetTimeSeconds(std::chrono::duration<double>(now - info.receive_time).count());
        arrival -= waited;
    }
    std::unique_ptr<CompoundPacket> compound =
        m_parser.Parse(static_cast<const std::uint8_t*>(data),
                       static_cast<unsigned>(std::min<std::size_t>(length, 0xFFFFFFFFu)), arrival);
    if (!compound) {
        ++m_rejected;
        return Error::InvalidRtcpPacket;
    }
    // The compound packet is destroyed when this method returns, so the handler must not keep the
    // pointer.
    if (m_handler != nullptr) {
        m_handler->OnRtcpPacket(compound.get());
    }
    return Error::Success;
}

}  // namespace zor::medialib
