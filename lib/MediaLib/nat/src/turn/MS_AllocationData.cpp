// The media side of an MS-TURN allocation: relaying outgoing media, sorting
// received datagrams, Data indications, bandwidth steering and the frame
// writers of the MS-TURN framing over TCP.

#include <cstring>
#include <new>
#include <vector>

#include "zor/base/Hex.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/log/Category.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/medialib/turn/MS_Allocation.h"

#include "AllocationCommon.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib::turn {

using zor::fwt::STUN_Message;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

namespace {

constexpr std::uint32_t kAllMethods = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxDiscardLines = 10;
constexpr std::uint8_t kControlFrame = 0x02;
constexpr std::uint8_t kDataFrame = 0x03;

void put16(std::uint8_t* out, std::size_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

}  // namespace

// --- owner's steering ---

void MS_Allocation::setDestination(const inet_address& peer, bool remoteRelay) {
    if (!IsOperative() || m_destinationSet.exchange(true)) {
        return;
    }
    m_remoteRelay.store(remoteRelay);
    setDestinationAddress(peer);
    m_log.Debug("set active destination address %s, remote relay %s", peer.to_string().c_str(),
                remoteRelay ? "true" : "false");
    post(TURN_Command::SET_DESTINATION);
}

void MS_Allocation::setBandwidth(const zor::fwt::MsBWMReservationAmount& amount) {
    if (!IsOperative()) {
        return;
    }
    std::shared_ptr<Allocation> self = m_self.lock();
    if (!self) {
        return;
    }
    // The configuration is read on the dispatcher only.
    GetDispatcher().Post([self, amount] { self->onSetBandwidth(amount); });
}

void MS_Allocation::onSetBandwidth(const zor::fwt::MsBWMReservationAmount& amount) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_bwConfig) {
        return;
    }
    m_log.Debug("updating local bandwidth to %u rx, %u tx", amount.maxRx, amount.maxTx);
    m_bwConfig->amount = amount;
    m_bandwidth = std::max(amount.maxTx, amount.maxRx);
}

void MS_Allocation::localBwCommit(bool remoteRelay) {
    if (!IsOperative()) {
        return;
    }
    // Whether a configuration exists is decided on the dispatcher.
    GetDispatcher().Post([this, weak = m_self, remoteRelay] {
        const std::shared_ptr<Allocation> self = weak.lock();
        if (!self) {
            return;
        }
        const bool configured = m_bwConfig != nullptr;
        m_log.Debug("local BW commit, remote relay %s, bandwidth configuration %s",
                    remoteRelay ? "true" : "false", configured ? "true" : "false");
        if (configured) {
            m_remoteRelay.store(remoteRelay);
            onCommand(TURN_Command::COMMIT_LOCAL_BW);
        } else {
            onCommand(TURN_Command::TERMINATE);
        }
    });
}

// --- outgoing media ---

Error MS_Allocation::sendTURNData(void* data, std::size_t length, const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::uint32_t phase = m_phase.load();
    const bool ours = isRelayedAddress(desc.local);
    if (!ours) {
        return owner()->send(data, length, desc);
    }
    switch (phase) {
        case BW_COMMIT:
        case SETTING_DST:
            // Nothing is relayed while the destination is being set.
            return Error::NotPassedOn;
        case DST_SET:
            if (desc.remote == destination()) {
                if (isTCP()) {
                    return sendRtpOverTcp(data, length, desc.unthrottled);
                }
                const inet_address server = serverAddress();
                const inet_address any =
                    inet_address::any_from(server.is_v6() ? AF_INET6 : AF_INET, 0);
                return owner()->send(
                    data, length,
                    ConnectionDesc{zor::net::ITT_UDP, any, server, desc.unthrottled, any, 0});
            }
            return owner()->send(data, length, desc);
        case ALLOCATED:
            return send_request(data, length, desc);
        case INOP:
            return Error::RelayInoperative;
        default:
            return owner()->send(data, length, desc);
    }
}

Error MS_Allocation::send_request(void* data, std::size_t length, const ConnectionDesc& desc) {
    // DATA and the frame header carry 16-bit lengths.
    if (length > 0xFFFF - 512) {
        return Error::ResourceFailure;
    }
    try {
        STUN_Message message(zor::fwt::STUN_METHOD_MS_SEND, zor::fwt::STUN_REQUEST,
                             zor::fwt::STUN_COMPAT_MS_TURN, nullptr);
        message.logCategory = owner()->packetCategory();
        message.traceMethodMask = kAllMethods;
        if (m_sequenceNumbering) {
            message.msSequenceNumber(m_connectionId.data(), ++m_sequenceNumber);
        }
        message.userName(m_userName);
        message.msVersion(static_cast<zor::fwt::MSVersion>(m_serverVersion));
        message.destAddress(desc.remote);
        std::uint8_t prefix[2];
        put16(prefix, length);
        if (isTCP()) {
            message.data(prefix, 2, data, static_cast<std::uint16_t>(length));
        } else {
            message.data(data, static_cast<std::uint16_t>(length));
        }
        message.messageIntegrity(m_key);
        std::vector<std::uint8_t> buffer(message.size(), 0);
        const std::size_t composed = message.compose(buffer.data(), buffer.size());
        if (composed == 0) {
            return Error::ResourceFailure;
        }
        const inet_address server = serverAddress();
        common::TraceForwarded(m_log, "Send request", desc, isTCP(), server, length, composed);
        if (isTCP()) {
            return sendTcp(buffer.data(), composed);
        }
        return sendUdp(buffer.data(), composed, server);
    } catch (const std::bad_alloc&) {
        return Error::ResourceFailure;
    }
}

Error MS_Allocation::sendTcp(const void* message, std::size_t length) {
    if (owner()->activeTcp() == nullptr) {
        return Error::TcpNotEstablished;
    }
    if (length == 0 || length > 0xFFFF) {
        return Error::ResourceFailure;
    }
    try {
        std::vector<std::uint8_t> frame(length + 4);
        frame[0] = kControlFrame;
        frame[1] = 0;
        put16(frame.data() + 2, length);
        std::memcpy(frame.data() + 4, message, length);
        return owner()->sendTcp(frame.data(), frame.size());
    } catch (const std::bad_alloc&) {
        return Error::ResourceFailure;
    }
}

Error MS_Allocation::sendRtpOverTcp(const void* data, std::size_t length, bool immediate) {
    TCP* tcp = owner()->activeTcp();
    if (tcp == nullptr) {
        return Error::TcpNotEstablished;
    }
    if (!immediate && tcp->queued_bytes() > kTcpQueueLimit) {
        // The connection is backed up: this packet is dropped, not queued.
        return Error::NotPassedOn;
    }
    if (length > 0xFFFF - 2) {
        return Error::ResourceFailure;
    }
    try {
        std::vector<std::uint8_t> frame(length + 6);
        frame[0] = kDataFrame;
        frame[1] = 0;
        put16(frame.data() + 2, length + 2);
        put16(frame.data() + 4, length);
        std::memcpy(frame.data() + 6, data, length);
        return owner()->sendTcp(frame.data(), frame.size());
    } catch (const std::bad_alloc&) {
        return Error::ResourceFailure;
    }
}

// --- incoming datagrams ---

inet_address MS_Allocation::local_for_peer(const inet_address& peer) const {
    const inet_address relayed6 = relayedAddress6();
    if (relayed6.is_address_specified() && peer.is_v6()) {
        return relayed6;
    }
    return relayedAddress();
}

Error MS_Allocation::discard(const ConnectionDesc& desc, std::size_t length, const char* reason) {
    if (owner()->countDiscard() <= kMaxDiscardLines) {
        owner()->filterCategory().Debug(
            "TURN filter discarded message from %s -> %s (%u bytes) -- %s",
            desc.remote.to_string().c_str(), desc.local.to_string().c_str(),
            static_cast<unsigned>(length), reason);
    }
    return Error::Success;
}

Error MS_Allocation::source_check(void* data, std::size_t length, const packet_ext_info& info,
                                  const ConnectionDesc& desc) {
    const inet_address expected = owner()->expectedSource();
    if (!expected.is_address_specified() || expected == desc.remote) {
        return owner()->deliver(data, length, info, desc);
    }
    return discard(desc, length, "source address mismatch");
}

Error MS_Allocation::OnData(void* data, std::size_t length, const packet_ext_info& info,
                            const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const common::DatagramReceiveTime received(m_datagramReceived, info.receive_time);
    const std::uint32_t phase = m_phase.load();
    const bool fromServer = desc.remote.is_specified() && desc.remote == serverAddress();

    auto tryAnswer = [&] {
        STUN_Message message(zor::fwt::STUN_METHOD_NONE, zor::fwt::STUN_REQUEST,
                             zor::fwt::STUN_COMPAT_MS_TURN);
        message.logCategory = owner()->packetCategory();
        message.traceMethodMask = kAllMethods;
        unsigned consumed = 0;
        if (message.parse(static_cast<const std::uint8_t*>(data), length, consumed,
                          zor::fwt::STUN_COMPAT_MS_TURN) == zor::fwt::STUN_ERR_SUCCESS &&
            message.method != zor::fwt::STUN_METHOD_BINDING) {
            gotMessage(message, zor::fwt::STUN_ERR_SUCCESS, desc.remote, desc.local);
            return true;
        }
        return false;
    };

    switch (phase) {
        case INITIAL_REQ:
        case ALLOC_REQ:
            if (tryAnswer()) {
                return Error::Success;
            }
            return source_check(data, length, info, desc);
        case ALLOCATED:
        case BW_COMMIT:
        case SETTING_DST:
        case LOCAL_BW_COMMIT:
        case LOCAL_BW_KEEP:
            if (fromServer && tryAnswer()) {
                return Error::Success;
            }
            return source_check(data, length, info, desc);
        case DST_SET: {
            if (!fromServer) {
                return discard(desc, length, "not from TURN server");
            }
            if (tryAnswer()) {
                return Error::Success;
            }
            const inet_address peer = destination();
            return owner()->deliver(data, length, info,
                                    ConnectionDesc{desc.transport, local_for_peer(peer), peer,
                                                   desc.unthrottled, desc.base, 0});
        }
        default:
            return source_check(data, length, info, desc);
    }
}

void MS_Allocation::on_data_indication(const STUN_Message& message, const inet_address& to) {
    if (message.msgClass != zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Debug("got DATA %s -- ignoring", zor::fwt::stun_class2str(message.msgClass));
        return;
    }
    if (!message.has(zor::fwt::STUN_ATTR_DATA)) {
        m_log.Debug("got data indication lacking DATA attribute -- ignoring");
        return;
    }
    if (!message.has(zor::fwt::STUN_ATTR_XOR_PEER_ADDRESS) || message.attr.peerAddresses.empty()) {
        m_log.Debug("got data indication lacking peer address attribute -- ignoring");
        return;
    }
    const inet_address peer = message.attr.peerAddresses.front();
    if (m_phase.load() == DST_SET && m_dataCounter++ == 0) {
        m_log.Debug("%s: got data in DST_SET state, %s -> %s", "gotMessage",
                    peer.to_string().c_str(), relayedAddress().to_string().c_str());
    }
    auto* value = const_cast<std::uint8_t*>(message.attr.data1.data);
    const std::size_t length = message.attr.data1.length;
    if (isTCP() || !relayedAddress().is_address_specified()) {
        if (length <= 2) {
            m_log.Debug("very short data length in data indication; discarded");
            return;
        }
        const std::size_t framed = (std::size_t{value[0]} << 8) | value[1];
        if (framed > length - 2 || length - framed >= 6) {
            m_log.Debug("mismatch between TCP MS-TURN data length (%u exp, %u actual), discarded",
                        static_cast<unsigned>(length - 2), static_cast<unsigned>(framed));
            return;
        }
        (void)userDataOut(value + 2, framed, peer);
        return;
    }
    packet_ext_info info;
    info.receive_time = common::DatagramReceiveTime::Or(m_datagramReceived, zor::net::SteadyNow());
    (void)owner()->deliver(
        value, length, info,
        ConnectionDesc{zor::net::ITT_UDP, local_for_peer(peer), peer, false, to, 0});
}

Error MS_Allocation::userDataOut(void* data, std::size_t length, const inet_address& from) const {
    packet_ext_info info;
    // A TCP stream has no receive time per datagram: timed from here.
    info.receive_time = common::DatagramReceiveTime::Or(m_datagramReceived, zor::net::SteadyNow());
    const ConnectionDesc desc{
        zor::net::ITT_TCP_ACTIVE, local_for_peer(from), from, false, m_localAddress, 0};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length >= 2 && owner()->hasPartner() && (bytes[0] & 0xC0) == 0x80 &&
        (bytes[1] & 0xFE) == 0xC8) {
        return owner()->deliverToPartner(data, length, info, desc);
    }
    return owner()->deliver(data, length, info, desc);
}

}  // namespace zor::medialib::turn
