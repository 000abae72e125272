#pragma once

// A scripted MS-TURN relay for the MS-TURN allocation tests: UDP on
// 127.0.0.1 and a TCP listener speaking the MS-TURN framing (optionally after
// the pseudo-TLS opening), its messages made with our own STUN codec.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DispatcherFixture.h"
#include "TcpPeer.h"
#include "TurnTestSupport.h"
#include "UdpPeer.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/medialib/turn/MS_Allocation.h"

namespace zor::medialib::turn::test {

struct MsRequest {
    zor::fwt::STUN_Message message{zor::fwt::STUN_METHOD_NONE, zor::fwt::STUN_REQUEST,
                                   zor::fwt::STUN_COMPAT_MS_TURN};
    std::string bytes;  // the parsed buffer (DATA and integrity refer to it)
    zor::net::inet_address from;
    zor::fwt::STUN_ErrorCode parsed = zor::fwt::STUN_ERR_TOO_SHORT;

    // The DATA value.
    std::string data() const {
        return std::string(reinterpret_cast<const char*>(message.attr.data1.data),
                           message.attr.data1.length);
    }
};

inline MsRequest ParseMs(std::string bytes, const zor::net::inet_address& from) {
    MsRequest request;
    request.bytes = std::move(bytes);
    request.from = from;
    unsigned consumed = 0;
    request.parsed =
        request.message.parse(reinterpret_cast<const std::uint8_t*>(request.bytes.data()),
                              request.bytes.size(), consumed, zor::fwt::STUN_COMPAT_MS_TURN);
    return request;
}

// Answers as an MS-TURN relay makes them.
struct MsAnswers {
    static zor::fwt::STUN_Message Answer(const MsRequest& request, zor::fwt::STUN_MsgClass cls) {
        return zor::fwt::STUN_Message(request.message.method, cls, zor::fwt::STUN_COMPAT_MS_TURN,
                                      request.message.tid.data());
    }
    static zor::fwt::STUN_Message Error(const MsRequest& request, zor::fwt::STUN_ErrorCode code) {
        zor::fwt::STUN_Message answer = Answer(request, zor::fwt::STUN_ERROR_RESPONSE);
        answer.error(code);
        return answer;
    }
    // The long-term challenge; `version` goes into MS-VERSION.
    static zor::fwt::STUN_Message Challenge(const MsRequest& request, const std::string& nonce,
                                            zor::fwt::MSVersion version = zor::fwt::MS_ICE2) {
        zor::fwt::STUN_Message answer = Error(request, zor::fwt::STUN_ERR_UNAUTHORIZED);
        answer.nonce(nonce);
        answer.realm("corp-realm");
        answer.msVersion(version);
        return answer;
    }
    // An authenticated success; MS-VERSION selects the integrity length.
    static zor::fwt::STUN_Message Success(const MsRequest& request, const std::string& key,
                                          zor::fwt::MSVersion version = zor::fwt::MS_ICE2) {
        zor::fwt::STUN_Message answer = Answer(request, zor::fwt::STUN_SUCCESS_RESPONSE);
        answer.msVersion(version);
        answer.messageIntegrity(key);
        return answer;
    }
    static zor::fwt::STUN_Message Allocated(const MsRequest& request, const std::string& key,
                                            std::uint32_t lifetime,
                                            zor::fwt::MSVersion version = zor::fwt::MS_ICE2) {
        zor::fwt::STUN_Message answer = Success(request, key, version);
        answer.mappedAddress(zor::net::inet_address::from_string("127.0.0.1:50000"));
        answer.xorMappedAddress(zor::net::inet_address::from_string("127.0.0.1:40000"));
        answer.unmark(zor::fwt::STUN_ATTR_XOR_MAPPED_ADDRESS);
        answer.mark(zor::fwt::STUN_ATTR_MS_XOR_MAPPED_ADDRESS);
        answer.lifetime(lifetime);
        return answer;
    }
    // A Data indication (type 0x0115) from `peer`.
    static zor::fwt::STUN_Message DataIndication(const zor::net::inet_address& peer,
                                                 const std::string& payload) {
        zor::fwt::STUN_Message indication(zor::fwt::STUN_METHOD_MS_DATA,
                                          zor::fwt::STUN_ERROR_RESPONSE,
                                          zor::fwt::STUN_COMPAT_MS_TURN);
        // 0x0012 is MS-TURN's plain REMOTE-ADDRESS.
        indication.peerAddress(peer);
        indication.data(payload.data(), static_cast<std::uint16_t>(payload.size()));
        return indication;
    }
};

inline std::string Bytes(const zor::fwt::STUN_Message& message) {
    const std::vector<std::uint8_t> bytes = message.compose();
    return std::string(bytes.begin(), bytes.end());
}

// MS-TURN over UDP on 127.0.0.1.
class MsTurnUdpServer {
public:
    explicit MsTurnUdpServer(const std::string& ip = "127.0.0.1", std::uint16_t port = 0)
        : m_peer(port == 0
                     ? ClaimedUdpPeer(ip)
                     : std::make_unique<zor::net::test::UdpPeer>(
                           zor::net::inet_address::from_string(ip + ":" + std::to_string(port)))) {}

    const zor::net::inet_address& address() const { return m_peer->Address(); }

    // Generous: a starved sanitizer run may be slow to send; absence is
    // checked with Silent().
    std::optional<MsRequest> Receive(int timeoutMs = 10000) {
        auto got = m_peer->Receive(timeoutMs);
        if (!got) {
            return std::nullopt;
        }
        return ParseMs(std::move(got->bytes), got->from);
    }
    // The raw next datagram.
    std::optional<zor::net::test::UdpPeer::Datagram> ReceiveRaw(int timeoutMs = 10000) {
        return m_peer->Receive(timeoutMs);
    }
    bool Silent(int timeoutMs = 100) { return !m_peer->Receive(timeoutMs).has_value(); }
    void Send(const zor::fwt::STUN_Message& message, const zor::net::inet_address& to) {
        m_peer->SendTo(to, Bytes(message));
    }
    void SendRaw(const std::string& bytes, const zor::net::inet_address& to) {
        m_peer->SendTo(to, bytes);
    }

private:
    std::unique_ptr<zor::net::test::UdpPeer> m_peer;
};

// One accepted MS-TURN TCP connection.
class MsTurnTcpConnection {
public:
    explicit MsTurnTcpConnection(zor::net::test::Fd fd) : m_fd(std::move(fd)) {}

    // The 50-byte opening, answered with an 83-byte handshake record.
    std::string AnswerPseudoTls() {
        std::string hello = zor::net::test::ReadExactly(m_fd.get(), 50, 5s);
        std::string answer(83, '\0');
        answer[0] = 0x16;
        answer[1] = 0x03;
        answer[2] = 0x01;
        answer[3] = 0x00;
        answer[4] = 0x4E;
        zor::net::test::SendAll(m_fd.get(), answer);
        return hello;
    }
    // One frame: type and body.
    std::pair<std::uint8_t, std::string> ReadFrame() {
        const std::string header = zor::net::test::ReadExactly(m_fd.get(), 4, 5s);
        const std::size_t length = (std::size_t{static_cast<std::uint8_t>(header[2])} << 8) |
                                   static_cast<std::uint8_t>(header[3]);
        return {static_cast<std::uint8_t>(header[0]),
                zor::net::test::ReadExactly(m_fd.get(), length, 5s)};
    }
    MsRequest ReadMessage() {
        auto [type, body] = ReadFrame();
        EXPECT_EQ(type, 0x02) << "a control frame";
        return ParseMs(std::move(body), zor::net::inet_address());
    }
    static std::string Frame(std::uint8_t type, const std::string& body) {
        std::string frame(4, '\0');
        frame[0] = static_cast<char>(type);
        frame[2] = static_cast<char>(body.size() >> 8);
        frame[3] = static_cast<char>(body.size());
        return frame + body;
    }
    void SendMessage(const zor::fwt::STUN_Message& message) {
        SendRaw(Frame(0x02, Bytes(message)));
    }
    // A data frame holding one RFC 4571 frame.
    void SendData(const std::string& payload) {
        std::string body(2, '\0');
        body[0] = static_cast<char>(payload.size() >> 8);
        body[1] = static_cast<char>(payload.size());
        SendRaw(Frame(0x03, body + payload));
    }
    void SendRaw(const std::string& bytes) { zor::net::test::SendAll(m_fd.get(), bytes); }
    // True when the other side closed (or reset) within the time.
    bool Closed() {
        try {
            zor::net::test::ReadToEnd(m_fd.get(), 5s);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    zor::net::test::Fd m_fd;
};

// An MS edge relay record for the scripted server.
inline zor::fwt::MediaRelayInfo MsRelay(const zor::net::inet_address& address,
                                        std::uint16_t tcpPort = 0) {
    zor::fwt::MediaRelayInfo relay;
    relay.hostName = "edge.test";
    relay.udpPort = address.port();
    relay.tcpPort = tcpPort;
    relay.type = zor::fwt::MEDIA_RELAY_MS_EDGE;
    relay.username = "user";
    relay.password = "secret";
    zor::net::inet_address ip = address;
    ip.port(0);
    relay.addresses = {ip};
    return relay;
}

inline const std::string& LegacyKey() {
    static const std::string key =
        zor::fwt::STUN_Message::keyDigest("user", "corp-realm", "secret");
    return key;
}

// An owner, a scripted relay and helpers to drive one MS-TURN allocation.
class MsTurnFixture : public zor::net::test::DispatcherFixture {
protected:
    // Before the owner: the allocation's last callback may run while the
    // owner ends it.
    std::vector<std::pair<bool, std::uint8_t>> callbacks;  // (list given, transports)
    FakeTurnOwner owner{*m_dispatcher};
    MsTurnUdpServer server;
    int answers = 0;
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bwConfig;
    zor::fwt::MsStreamType streamType = zor::fwt::MS_STREAM_AUDIO;
    std::string key = LegacyKey();
    // Where the next request to the relay is looked for in the owner's record.
    std::size_t m_taken = 0;

    void Create(std::vector<zor::fwt::MediaRelayInfo> relays,
                std::uint8_t transports = Allocation::TRANSPORT_UDP) {
        auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(std::move(relays));
        m_dispatcher->SyncCall([&] {
            MS_Allocation::Create(owner.slot, list, transports, *m_dispatcher, &owner, 256,
                                  streamType, bwConfig,
                                  [this](const MS_Allocation::RelayListPtr& l, std::uint8_t t) {
                                      callbacks.emplace_back(l != nullptr, t);
                                  });
        });
    }
    void Create() { Create({MsRelay(server.address())}); }

    MS_Allocation& alloc() { return static_cast<MS_Allocation&>(*owner.slot); }
    MS_Allocation::Phase Phase() {
        return m_dispatcher->SyncCall([&] { return alloc().phase(); });
    }
    int AllocDone() {
        return owner.Locked([](auto& o) { return o.allocDone; });
    }
    std::vector<std::string> Failures() {
        return owner.Locked([](auto& o) { return o.failures; });
    }

    // Sends to the allocation and waits until it has been handled.
    void Reply(const zor::fwt::STUN_Message& message) { ReplyRaw(Bytes(message)); }
    void ReplyRaw(const std::string& bytes) {
        server.SendRaw(bytes, owner.local());
        ++answers;
        ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers; }));
    }

    // The allocation's requests are taken as it hands them to its owner's
    // socket, not from the relay's: how soon loopback delivers a datagram on a
    // loaded machine is the kernel's business, not the allocation's. Its sends
    // are queued on the dispatcher behind the handler that made them, so once
    // that has run they are there.
    std::optional<MsRequest> Take() {
        Settle();
        std::optional<FakeTurnOwner::Delivered> sent;
        owner.WaitFor(
            [&](auto& o) {
                for (; m_taken < o.sentUdp.size(); ++m_taken) {
                    if (o.sentUdp[m_taken].desc.remote == server.address()) {
                        sent = o.sentUdp[m_taken++];
                        return true;
                    }
                }
                return false;
            },
            2s);
        if (!sent) {
            return std::nullopt;
        }
        return ParseMs(std::move(sent->bytes), owner.local());
    }
    // Nothing more was sent to the relay: everything due has run on the
    // dispatcher.
    bool Silent() {
        Settle();
        return owner.Locked([&](auto& o) {
            for (std::size_t i = m_taken; i < o.sentUdp.size(); ++i) {
                if (o.sentUdp[i].desc.remote == server.address()) {
                    return false;
                }
            }
            return true;
        });
    }
    MsRequest Expect(zor::fwt::STUN_MsgMethod method) {
        std::optional<MsRequest> request = Take();
        EXPECT_TRUE(request.has_value()) << "nothing for method " << method;
        if (!request) {
            return MsRequest{};
        }
        EXPECT_EQ(request->parsed, zor::fwt::STUN_ERR_SUCCESS);
        EXPECT_EQ(request->message.method, method);
        return std::move(*request);
    }

    // Runs the allocation up to ALLOCATED.
    MsRequest Allocate(std::uint32_t lifetime = 600) {
        Create();
        Advance(std::chrono::milliseconds(MS_Allocation::kStartSpreadMs));
        const MsRequest initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        Reply(MsAnswers::Challenge(initial, "nonce-1"));
        MsRequest allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_TRUE(allocate.message.authenticate(key));
        Reply(AllocatedWithBandwidth(allocate, lifetime));
        EXPECT_EQ(Phase(), MS_Allocation::ALLOCATED);
        return allocate;
    }

    // The success answer, with the four reservation answers when bandwidth
    // is managed.
    zor::fwt::STUN_Message AllocatedWithBandwidth(const MsRequest& request,
                                                  std::uint32_t lifetime) {
        zor::fwt::STUN_Message answer = MsAnswers::Allocated(request, key, lifetime);
        if (bwConfig) {
            answer.mark(zor::fwt::STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP);
            answer.attr.msLocalSiteResponse = {1, 2000, 3000};
            answer.mark(zor::fwt::STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP);
            answer.attr.msRemoteSiteResponse = {1, 4000, 5000};
        }
        return answer;
    }

    // Sets the destination and answers the Set Active Destination.
    void SetDestination(const zor::net::inet_address& peer) {
        m_dispatcher->SyncCall([&] { alloc().setDestination(peer, false); });
        Settle();
        const MsRequest setDst = Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
        EXPECT_EQ(setDst.message.attr.destAddress, peer);
        EXPECT_TRUE(setDst.message.authenticate(key));
        Reply(MsAnswers::Success(setDst, key));
        EXPECT_EQ(Phase(), MS_Allocation::DST_SET);
    }
};

}  // namespace zor::medialib::turn::test
