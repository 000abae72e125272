// The IETF TURN allocation against a scripted server over loopback UDP, its
// timers on the simulated clock.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>

#include "DispatcherFixture.h"
#include "TestFiles.h"
#include "TurnTestSupport.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib::turn::test {
namespace {

using zor::fwt::STUN_Message;
using zor::net::inet_address;
using Request = ScriptedTurnServer::Request;

// The user name and password are the ones Relay() puts into the relay entry. The answers are
// signed and the requests checked with this one key, so changing the credentials in one place only
// makes authenticate() fail.
const std::string kKey = STUN_Message::keyDigest("u", "test", "p");

// Plays the TURN server by hand: a test advances the clock, takes the request with Expect(),
// answers it with Reply(), then looks at the phase and at what the owner recorded. Nothing is
// answered unless the test does it, so a timeout is tested by simply not replying.
class IetfAllocationTest : public zor::net::test::DispatcherFixture {
protected:
    // Before the owner: the allocation's last callback may run while the
    // owner ends it.
    std::vector<std::pair<bool, std::uint8_t>> callbacks;  // (list given, transports)
    FakeTurnOwner owner{*m_dispatcher};
    ScriptedTurnServer server;
    // Datagrams sent to the owner's socket so far, compared with owner.received. Anything a test
    // sends past Reply() and ReplyBytes() has to be added by hand, or a later wait is already
    // satisfied before its own datagram has been handled.
    int answers = 0;

    static zor::fwt::MediaRelayInfo Relay(const inet_address& address) {
        zor::fwt::MediaRelayInfo relay;
        relay.hostName = "relay.test";
        relay.udpPort = address.port();
        relay.type = zor::fwt::MEDIA_RELAY_TURN;
        relay.username = "u";
        relay.password = "p";
        relay.addresses = {address};
        return relay;
    }

    // The allocation is built on the dispatcher thread and placed in owner.slot. The callback
    // notes only whether a relay list came with it, as a null list is how failure shows in these
    // tests.
    void Create(std::vector<zor::fwt::MediaRelayInfo> relays) {
        auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(std::move(relays));
        m_dispatcher->SyncCall([&] {
            IETF_Allocation::Create(owner.slot, list, Allocation::TRANSPORT_UDP, *m_dispatcher,
                                    &owner, zor::fwt::MS_STREAM_AUDIO,
                                    [this](const IETF_Allocation::RelayListPtr& l, std::uint8_t t) {
                                        callbacks.emplace_back(l != nullptr, t);
                                    });
        });
    }
    void Create() { Create({Relay(server.address())}); }

    // Valid only after Create() has filled the slot; the cast relies on Create() putting an
    // IETF_Allocation there.
    IETF_Allocation& alloc() { return static_cast<IETF_Allocation&>(*owner.slot); }
    // Reads the phase on the dispatcher thread, so the read cannot overlap a handler that is
    // changing it.
    IETF_Allocation::Phase Phase() {
        return m_dispatcher->SyncCall([&] { return alloc().phase(); });
    }

    // Sends an answer to the allocation and waits until it has been handled.
    void Reply(const STUN_Message& message) {
        server.Send(message, owner.local());
        ++answers;
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers; }));
    }
    // For input that is not a composed STUN_Message: ChannelData frames, and messages altered or
    // malformed on purpose.
    void ReplyBytes(const std::vector<std::uint8_t>& bytes) {
        server.SendBytes(bytes, owner.local());
        ++answers;
        ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers; }));
    }

    // The allocation's sends are queued on the dispatcher behind the handler
    // that made them: once it has run them, the request is already waiting,
    // however late the dispatcher thread got to run.
    Request Expect(zor::fwt::STUN_MsgMethod method) {
        Settle();
        std::optional<Request> request = server.Receive();
        EXPECT_TRUE(request.has_value()) << "nothing for method " << method;
        if (!request) {
            // An empty Request lets the test carry on to its other checks with the failure
            // recorded, instead of dereferencing an empty optional.
            return Request();
        }
        EXPECT_EQ(request->message.method, method);
        return std::move(*request);
    }

    // The two addresses are fixed and the tests compare against them: the relayed one ends in port
    // 50000, the reflexive one in 40000. A change here must be repeated there.
    static STUN_Message AllocateSuccess(const Request& request, std::uint32_t lifetime) {
        STUN_Message answer = ScriptedTurnServer::Answer(request, zor::fwt::STUN_SUCCESS_RESPONSE);
        answer.relayedAddress(inet_address::from_string("127.0.0.1:50000"));
        answer.xorMappedAddress(inet_address::from_string("127.0.0.1:40000"));
        answer.lifetime(lifetime);
        answer.messageIntegrity(kKey);
        return answer;
    }

    // Runs the allocation up to ALLOCATED with the given lifetime.
    void Allocate(std::uint32_t lifetime) {
        // The long-term credential exchange: the first Allocate goes out 400 ms after creation
        // without credentials, the challenge supplies the nonce, and the second Allocate is
        // signed. That second one follows the challenge at once, with no clock step between them.
        Create();
        Advance(400ms);
        const Request initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        Reply(ScriptedTurnServer::Challenge(initial, "nonce-1"));
        const Request allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_TRUE(allocate.message.authenticate(kKey));
        Reply(AllocateSuccess(allocate, lifetime));
        ASSERT_EQ(Phase(), IETF_Allocation::ALLOCATED);
    }
};

TEST_F(IetfAllocationTest, ThreeBatchesOfInitialRequests800msApartThenFailure) {
    Create();
    Advance(400ms);
    const Request first = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // 17 is the IP protocol number of UDP, matching the TRANSPORT_UDP given to Create().
    EXPECT_EQ(first.message.attr.reqTransport, 17);
    // The first request cannot be signed yet, since the nonce comes only with the server's
    // challenge.
    EXPECT_FALSE(first.message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY));
    // Stopping 1 ms short pins the interval from both sides. Counted from creation, the batches
    // leave at 400, 1200 and 2000 ms, and the failure comes at 2800 ms, one full interval after
    // the last batch.
    Advance(799ms);
    EXPECT_TRUE(server.Silent());
    Advance(1ms);
    const Request second = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(second.message.tid, first.message.tid) << "a retransmission keeps its id";
    Advance(800ms);
    Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    Advance(800ms);
    EXPECT_TRUE(server.Silent());
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    // Failure is reported once through the owner and once through the callback, the latter without
    // a list.
    EXPECT_EQ(owner.Locked([](auto& o) { return o.allocDone; }), 1);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_FALSE(callbacks[0].first);
}

TEST_F(IetfAllocationTest, AllocatesAndRefreshesAtTwoThirdsOfTheLifetime) {
    // A lifetime of 6 s gives a refresh after 6 * 2 / 3 = 4 s, so silence is expected at 3999 ms
    // and the request 1 ms later.
    Allocate(6);
    const zor::fwt::FWT_Addresses result = alloc().firstResult();
    EXPECT_EQ(result.transport, 1u);
    EXPECT_EQ(result.relayed, inet_address::from_string("127.0.0.1:50000"));
    EXPECT_EQ(result.reflexive, inet_address::from_string("127.0.0.1:40000"));
    EXPECT_EQ(result.base, owner.local());
    EXPECT_EQ(result.related, owner.local());
    EXPECT_EQ(owner.Locked([](auto& o) { return o.allocDone; }), 1);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_TRUE(callbacks[0].first);

    Advance(3999ms);
    EXPECT_TRUE(server.Silent());
    Advance(1ms);
    const Request refresh = Expect(zor::fwt::STUN_METHOD_REFRESH);
    EXPECT_TRUE(refresh.message.authenticate(kKey));
    // A periodic Refresh leaves the lifetime to the server; the one that ends the allocation
    // carries an explicit zero.
    EXPECT_FALSE(refresh.message.has(zor::fwt::STUN_ATTR_LIFETIME));
    EXPECT_EQ(refresh.message.attr.nonce, "nonce-1");
    STUN_Message ok = ScriptedTurnServer::Answer(refresh, zor::fwt::STUN_SUCCESS_RESPONSE);
    // The next delay is counted from this answer: another 6 s lifetime means another 4 s of
    // silence.
    ok.lifetime(6);
    Reply(ok);
    Advance(3999ms);
    EXPECT_TRUE(server.Silent());
    Advance(1ms);
    const Request again = Expect(zor::fwt::STUN_METHOD_REFRESH);
    EXPECT_NE(again.message.tid, refresh.message.tid) << "a new id for each refresh cycle";

    // Ending the allocation sends a Refresh with lifetime zero, which is how TURN asks the server
    // to delete it.
    m_dispatcher->SyncCall([&] { alloc().terminate(); });
    const Request last = Expect(zor::fwt::STUN_METHOD_REFRESH);
    // Presence is checked separately, because reading a zero would not by itself prove that the
    // attribute was sent.
    ASSERT_TRUE(last.message.has(zor::fwt::STUN_ATTR_LIFETIME));
    EXPECT_EQ(last.message.attr.lifetime, 0u);
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    // Two seconds is enough to show a retransmission, as an unanswered ordinary Refresh is
    // repeated after 1 s.
    Advance(2s);
    EXPECT_TRUE(server.Silent()) << "the zero-lifetime Refresh is not retransmitted";
    EXPECT_TRUE(owner.Locked([](auto& o) { return o.failures.empty(); }));
}

TEST_F(IetfAllocationTest, UnansweredRefreshIsARelayFailureAfterThreeAttempts) {
    Allocate(6);
    // With a 6 s lifetime the attempts leave at 4, 5 and 6 s, and the allocation gives up at 7 s,
    // one interval after the third.
    Advance(4s);
    Expect(zor::fwt::STUN_METHOD_REFRESH);
    Advance(1s);
    Expect(zor::fwt::STUN_METHOD_REFRESH);
    Advance(1s);
    Expect(zor::fwt::STUN_METHOD_REFRESH);
    Advance(1s);
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    const auto failures = owner.Locked([](auto& o) { return o.failures; });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "refresh timed out");
}

TEST_F(IetfAllocationTest, StaleNonceOnRefreshResendsWithTheNewNonce) {
    Allocate(6);
    Advance(4s);
    const Request refresh = Expect(zor::fwt::STUN_METHOD_REFRESH);
    // A stale nonce is recoverable: the allocation takes the nonce from the error and sends the
    // Refresh again without waiting for a timer. The key does not depend on the nonce, so the
    // retry still authenticates with kKey.
    STUN_Message stale = ScriptedTurnServer::Error(refresh, zor::fwt::STUN_ERR_STALE_NONCE);
    stale.nonce("nonce-2");
    Reply(stale);
    const Request retry = Expect(zor::fwt::STUN_METHOD_REFRESH);
    EXPECT_EQ(retry.message.attr.nonce, "nonce-2");
    // The retry is a new transaction, unlike a retransmission, which keeps its id.
    EXPECT_NE(retry.message.tid, refresh.message.tid);
    EXPECT_TRUE(retry.message.authenticate(kKey));
}

TEST_F(IetfAllocationTest, ChallengeFromAnAddressNoRequestWentToIsIgnored) {
    Create();
    Advance(400ms);
    const Request initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Right id, wrong source.
    zor::net::test::UdpPeer other(inet_address::from_string("127.0.0.1:0"));
    const auto bytes = ScriptedTurnServer::Challenge(initial, "evil").compose();
    other.SendTo(owner.local(), std::string(bytes.begin(), bytes.end()));
    // This datagram bypasses Reply(), so it is counted here. The wait matters: without it the
    // phase could be read before the datagram was handled, and the check would pass for the wrong
    // reason.
    ++answers;
    ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers; }));
    EXPECT_EQ(Phase(), IETF_Allocation::INITIAL_REQ);
    EXPECT_TRUE(server.Silent());
    // The genuine challenge answers the same transaction id, which shows that the ignored one did
    // not use up the pending request.
    Reply(ScriptedTurnServer::Challenge(initial, "nonce-1"));
    EXPECT_EQ(Phase(), IETF_Allocation::ALLOC_REQ);
}

TEST_F(IetfAllocationTest, AllocationMismatchIsWaitedOutForFiveAttemptsThenFails) {
    Create();
    Advance(400ms);
    // The first request is already due after the 400 ms above; each later one follows 800 ms after
    // the mismatch. Five attempts are allowed here, against three batches when the server stays
    // silent, and only the fifth error leads to INOP.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt > 1) {
            Advance(800ms);
        }
        const Request request = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        Reply(ScriptedTurnServer::Error(request, zor::fwt::STUN_ERR_ALLOCATION_MISMATCH));
        EXPECT_EQ(Phase(), attempt < 5 ? IETF_Allocation::INITIAL_REQ : IETF_Allocation::INOP);
    }
    EXPECT_EQ(owner.Locked([](auto& o) { return o.allocDone; }), 1);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_FALSE(callbacks[0].first);
}

TEST_F(IetfAllocationTest, TryAlternateIn0x8023RestartsOnTheAlternateServer) {
    ScriptedTurnServer alternate;
    Create();
    Advance(400ms);
    const Request initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    STUN_Message redirect = ScriptedTurnServer::Error(initial, zor::fwt::STUN_ERR_TRY_ALTERNATE);
    redirect.alternateServerAddr(alternate.address());
    std::vector<std::uint8_t> bytes = redirect.compose();
    // The standard ALTERNATE-SERVER type instead of 0x000E.
    bool patched = false;
    // Attributes start after the 20-byte STUN header. Each has a 4-byte type and length, then a
    // value padded to a multiple of four: a length of 5 advances by 4 + 8 = 12. The length field
    // excludes the padding, hence the rounding.
    for (std::size_t at = 20; at + 4 <= bytes.size();) {
        const unsigned type = (bytes[at] << 8) | bytes[at + 1];
        const unsigned length = (bytes[at + 2] << 8) | bytes[at + 3];
        if (type == 0x000E) {
            // Only the type changes, so the lengths and the offsets of the other attributes still
            // hold.
            bytes[at] = 0x80;
            bytes[at + 1] = 0x23;
            patched = true;
        }
        at += 4 + ((length + 3) & ~3u);
    }
    // Without this the test could go on to send a message that never contained the type it is
    // about.
    ASSERT_TRUE(patched);
    ReplyBytes(bytes);
    // Expect() listens on the fixture's server only, so the wait and the read are spelled out for
    // the second one.
    Settle();
    const std::optional<Request> moved = alternate.Receive();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->message.method, zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_TRUE(server.Silent());
    EXPECT_EQ(Phase(), IETF_Allocation::INITIAL_REQ);
    // The redirect replaces the relay list: one entry is left, and it has the alternate's port.
    ASSERT_EQ(m_dispatcher->SyncCall([&] { return alloc().relays()->size(); }), 1u);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return alloc().relays()->front().udpPort; }),
              alternate.address().port());
}

TEST_F(IetfAllocationTest, ErrorToTheAuthenticatedAllocateIsReported) {
    Create();
    Advance(400ms);
    Reply(ScriptedTurnServer::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "nonce-1"));
    const Request allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Once the request is authenticated, an error such as this ends the attempt at once; there is
    // no waiting and retrying as with a mismatch on the initial request.
    Reply(ScriptedTurnServer::Error(allocate, zor::fwt::STUN_ERR_ALLOCATION_QUOTA));
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    EXPECT_EQ(owner.Locked([](auto& o) { return o.allocDone; }), 1);
}

// Adds the relaying stage: permissions, a bound channel, and media in both directions.
class IetfAllocationRelayTest : public IetfAllocationTest {
protected:
    // Nothing listens on this address. It only travels inside TURN messages and connection
    // descriptions.
    const inet_address peer = inet_address::from_string("127.0.0.1:7000");
    // Must equal the relayed address that AllocateSuccess() hands out.
    const inet_address relayed = inet_address::from_string("127.0.0.1:50000");

    // Permission for the peer, then the channel.
    std::uint16_t BindChannel() {
        // A 600 s lifetime puts the allocation's own Refresh at 400 s, out of the way of the
        // shorter permission and channel timers.
        Allocate(600);
        m_dispatcher->SyncCall([&] { alloc().setPermissions({peer}); });
        const Request permission = Expect(zor::fwt::STUN_METHOD_CREATE_PERMISSION);
        EXPECT_TRUE(permission.message.authenticate(kKey));
        EXPECT_EQ(permission.message.attr.peerAddresses, std::vector<inet_address>{peer});
        Reply(ScriptedTurnServer::Answer(permission, zor::fwt::STUN_SUCCESS_RESPONSE));
        // Choosing the destination is what triggers the ChannelBind. The channel number is picked
        // by the allocation, so it is read from the request instead of being assumed.
        m_dispatcher->SyncCall([&] { alloc().setDestination(peer, false); });
        const Request bind = Expect(zor::fwt::STUN_METHOD_CHANNEL_BIND);
        EXPECT_TRUE(bind.message.authenticate(kKey));
        const std::uint16_t channel = bind.message.attr.channelNumber;
        Reply(ScriptedTurnServer::Answer(bind, zor::fwt::STUN_SUCCESS_RESPONSE));
        EXPECT_EQ(Phase(), IETF_Allocation::CHANNEL_BINDED);
        return channel;
    }

    Error SendMedia(const std::string& payload, const inet_address& to) {
        return m_dispatcher->SyncCall([&] {
            // The send gets a writable copy that is gone when the call returns. The datagram may
            // still be queued then, so the sending side must not hold on to this pointer.
            std::string copy = payload;
            const zor::net::ConnectionDesc desc{zor::net::ITT_UDP, relayed, to, false, relayed, 0};
            return alloc().sendTURNData(copy.data(), copy.size(), desc);
        });
    }
};

TEST_F(IetfAllocationRelayTest, MediaGoesAsChannelDataToTheDestinationAndIndicationsElsewhere) {
    const std::uint16_t channel = BindChannel();
    // The two top bits of a channel number are 01, which puts it in 0x4000 to 0x7FFF and sets
    // ChannelData apart from STUN messages, whose first two bits are 00.
    EXPECT_EQ(channel & 0xC000, 0x4000);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return alloc().channelNumber(); }), channel);

    EXPECT_EQ(SendMedia("hello", peer), Error::Success);
    Settle();  // the datagram goes out from the dispatcher's queue
    auto got = server.Receive();
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->bytes.size(), 12u) << "4-byte header, 5 bytes, 3 bytes of padding";
    EXPECT_EQ(static_cast<std::uint8_t>(got->bytes[0]), channel >> 8);
    EXPECT_EQ(static_cast<std::uint8_t>(got->bytes[1]), channel & 0xFF);
    // The length field says 5 and leaves out the padding. The explicit 7 is needed because the
    // literal begins with a zero byte, at which a plain C string would end.
    EXPECT_EQ(got->bytes.substr(2, 7), std::string("\x00\x05hello", 7));

    // No channel is bound to this address, so the payload has to travel in a Send indication that
    // names the peer.
    const inet_address other = inet_address::from_string("127.0.0.1:7001");
    EXPECT_EQ(SendMedia("xyz", other), Error::Success);
    const Request indication = Expect(zor::fwt::STUN_METHOD_SEND);
    EXPECT_EQ(indication.message.msgClass, zor::fwt::STUN_INDICATION);
    EXPECT_EQ(indication.message.attr.peerAddresses, std::vector<inet_address>{other});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(indication.message.attr.data1.data),
                          indication.message.attr.data1.length),
              "xyz");

    // From the relay: ChannelData, then a Data indication.
    const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(channel >> 8),
                                            static_cast<std::uint8_t>(channel),
                                            0,
                                            2,
                                            'h',
                                            'i',
                                            0,
                                            0};
    // Eight bytes arrive, but the length field is 2, so the two padding bytes must not reach the
    // owner.
    ReplyBytes(data);
    STUN_Message dataIndication(zor::fwt::STUN_METHOD_DATA, zor::fwt::STUN_INDICATION);
    dataIndication.peerAddress(other);
    dataIndication.data("abc", 3);
    Reply(dataIndication);
    const auto delivered = owner.Locked([](auto& o) { return o.delivered; });
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].bytes, "hi");
    // The owner sees the relayed path, not the server's address: local is the relayed address, and
    // remote is the peer the channel stands for or the one named in the indication.
    EXPECT_EQ(delivered[0].desc.local, relayed);
    EXPECT_EQ(delivered[0].desc.remote, peer);
    EXPECT_EQ(delivered[1].bytes, "abc");
    EXPECT_EQ(delivered[1].desc.remote, other);
    EXPECT_EQ(delivered[1].desc.local, relayed);
}

// Relayed media is timed from when its datagram reached the socket, as the
// socket filter hands it (the RTCP receiver dates reports from it), whether
// it comes as ChannelData or in a Data indication.
TEST_F(IetfAllocationRelayTest, RelayedDataKeepsTheReceiveTimeOfItsDatagram) {
    const std::uint16_t channel = BindChannel();
    // Set 250 ms back so that a time taken while the datagram is being handled cannot match it by
    // chance.
    const auto stamp = zor::net::SteadyNow() - 250ms;
    m_dispatcher->SyncCall([&] { owner.stamp = stamp; });
    ReplyBytes({static_cast<std::uint8_t>(channel >> 8), static_cast<std::uint8_t>(channel), 0, 2,
                'h', 'i', 0, 0});
    STUN_Message dataIndication(zor::fwt::STUN_METHOD_DATA, zor::fwt::STUN_INDICATION);
    dataIndication.peerAddress(inet_address::from_string("127.0.0.1:7001"));
    dataIndication.data("abc", 3);
    Reply(dataIndication);
    const auto delivered = owner.Locked([](auto& o) { return o.delivered; });
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].bytes, "hi");
    EXPECT_TRUE(delivered[0].receive_time == stamp) << "ChannelData";
    EXPECT_EQ(delivered[1].bytes, "abc");
    EXPECT_TRUE(delivered[1].receive_time == stamp) << "Data indication";
}

TEST_F(IetfAllocationRelayTest, ChannelIsRefreshedBeforeItsPermissionLapses) {
    BindChannel();
    // The rebind is due 200 s after the channel was bound. TURN permissions last 300 s and a
    // ChannelBind renews the one for its peer, so 100 s remain for retries.
    Advance(199s);
    EXPECT_TRUE(server.Silent());
    Advance(1s);
    const Request refresh = Expect(zor::fwt::STUN_METHOD_CHANNEL_BIND);
    EXPECT_EQ(refresh.message.attr.peerAddresses, std::vector<inet_address>{peer});
}

TEST_F(IetfAllocationRelayTest, RefusedPermissionIsARelayFailure) {
    Allocate(600);
    m_dispatcher->SyncCall([&] { alloc().setPermissions({peer}); });
    const Request permission = Expect(zor::fwt::STUN_METHOD_CREATE_PERMISSION);
    Reply(ScriptedTurnServer::Error(permission, zor::fwt::STUN_ERR_FORBIDDEN));
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    EXPECT_EQ(owner.Locked([](auto& o) { return o.failures.size(); }), 1u);
    // Even after the failure the server-side allocation is released with a zero-lifetime Refresh.
    const Request last = Expect(zor::fwt::STUN_METHOD_REFRESH);
    EXPECT_EQ(last.message.attr.lifetime, 0u);
}

TEST_F(IetfAllocationRelayTest, UnansweredPermissionsAreRetriedThreeTimesThenFail) {
    Allocate(600);
    m_dispatcher->SyncCall([&] { alloc().setPermissions({peer}); });
    // The first request plus three retries makes four, at 0, 1, 2 and 3 s; the failure comes at 4
    // s. A Refresh, by contrast, gets three attempts in total.
    Expect(zor::fwt::STUN_METHOD_CREATE_PERMISSION);
    for (int retry = 0; retry < 3; ++retry) {
        Advance(1s);
        Expect(zor::fwt::STUN_METHOD_CREATE_PERMISSION);
    }
    Advance(1s);
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    EXPECT_EQ(owner.Locked([](auto& o) { return o.failures.size(); }), 1u);
}

TEST_F(IetfAllocationRelayTest, MediaIsRefusedOutOfOperationAndSentDirectlyBeforeAllocation) {
    Create();
    // The clock has not moved, so no Allocate has been sent yet. Media then bypasses the relay and
    // lands in owner.sent; after terminate() the same call is refused.
    EXPECT_EQ(SendMedia("x", peer), Error::Success);
    EXPECT_EQ(owner.Locked([](auto& o) { return o.sent.size(); }), 1u) << "sent directly";
    m_dispatcher->SyncCall([&] { alloc().terminate(); });
    EXPECT_EQ(SendMedia("x", peer), Error::RelayInoperative);
}

TEST_F(IetfAllocationRelayTest, DataIndicationFromTheServerIsStillDeliveredOutOfOperation) {
    BindChannel();
    // Losing the socket puts the allocation in INOP, yet data that the server still relays is
    // passed on and not dropped.
    m_dispatcher->SyncCall([&] { alloc().onSocketClosed(); });
    ASSERT_EQ(Phase(), IETF_Allocation::INOP);
    STUN_Message dataIndication(zor::fwt::STUN_METHOD_DATA, zor::fwt::STUN_INDICATION);
    dataIndication.peerAddress(peer);
    dataIndication.data("late", 4);
    Reply(dataIndication);
    const auto delivered = owner.Locked([](auto& o) { return o.delivered; });
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].bytes, "late");
    EXPECT_EQ(delivered[0].desc.remote, peer);
}

TEST_F(IetfAllocationRelayTest, DatagramsFromOthersMustComeFromTheExpectedSource) {
    Allocate(600);
    zor::net::test::UdpPeer expected(inet_address::from_string("127.0.0.1:0"));
    zor::net::test::UdpPeer stranger(inet_address::from_string("127.0.0.1:0"));
    m_dispatcher->SyncCall([&] { owner.expected = expected.Address(); });
    expected.SendTo(owner.local(), "media");
    stranger.SendTo(owner.local(), "spoof");
    // Both datagrams are awaited before counting; otherwise one delivery could merely mean that
    // the second had not been handled yet.
    answers += 2;
    ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers; }));
    const auto delivered = owner.Locked([](auto& o) { return o.delivered; });
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].bytes, "media");
    EXPECT_EQ(owner.Locked([](auto& o) { return o.discards; }), 1u);
}

// The channel number is not known when the table is built, so the first two bytes can be
// placeholders: 40 00 stands for the bound channel and 40 01 for a different one. Other values are
// sent as they are.
struct DropCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

class IetfAllocationDropTest : public IetfAllocationRelayTest,
                               public ::testing::WithParamInterface<DropCase> {};

TEST_P(IetfAllocationDropTest, DropsMalformedChannelTraffic) {
    const std::uint16_t channel = BindChannel();
    std::vector<std::uint8_t> bytes = GetParam().bytes;
    if (bytes.size() >= 2 && bytes[0] == 0x40 && bytes[1] == 0x00) {
        // The bound channel.
        bytes[0] = static_cast<std::uint8_t>(channel >> 8);
        bytes[1] = static_cast<std::uint8_t>(channel);
    } else if (bytes.size() >= 2 && bytes[0] == 0x40 && bytes[1] == 0x01) {
        // Flipping the lowest bit gives a number that differs from the bound one but stays in the
        // channel range, for example 0x4000 becomes 0x4001.
        bytes[0] = static_cast<std::uint8_t>((channel ^ 1) >> 8);
        bytes[1] = static_cast<std::uint8_t>(channel ^ 1);
    }
    ReplyBytes(bytes);
    EXPECT_EQ(owner.Locked([](auto& o) { return o.delivered.size(); }), 0u);
    // Exactly one discard shows that the datagram was examined and rejected, not just lost on the
    // way.
    EXPECT_EQ(owner.Locked([](auto& o) { return o.discards; }), 1u);
}

// TooShort has 3 bytes where the header needs 4. LengthTooLarge claims 5 bytes of payload and
// brings 4. Reserved starts with the bits 10, which are neither STUN nor a channel. NotStun starts
// like STUN but is 8 bytes long, less than the 20-byte header.
INSTANTIATE_TEST_SUITE_P(
    Reasons, IetfAllocationDropTest,
    ::testing::Values(DropCase{"TooShort", {0x40, 0x00, 0x00}},
                      DropCase{"LengthTooLarge", {0x40, 0x00, 0x00, 0x05, 'a', 'b', 'c', 'd'}},
                      DropCase{"OtherChannel", {0x40, 0x01, 0x00, 0x00}},
                      DropCase{"Reserved", {0x80, 0x00, 0x00, 0x00}},
                      DropCase{"NotStun", {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RetriesCase {
    const char* name;
    std::optional<std::string> value;  // as stored; none: missing
    int batches;
};

class IetfAllocationRetries : public IetfAllocationTest,
                              public ::testing::WithParamInterface<RetriesCase> {};

TEST_P(IetfAllocationRetries, TurnConnectRetriesSetsTheInitialBatches) {
    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    long error = 0;
    if (GetParam().value) {
        const std::string& v = *GetParam().value;
        // Numeric text is stored as a number and the rest as a string, so the "many" case meets a
        // setting of the wrong type.
        if (!v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-')) {
            settings.WriteLong("TurnConnectRetries", std::stol(v), error);
        } else {
            settings.WriteString("TurnConnectRetries", v, error);
        }
    }
    Create();
    // The setting is loaded before the clock moves, while the first batch is still 400 ms away.
    m_dispatcher->SyncCall([&] { alloc().loadKnowledge(settings); });
    Advance(400ms);
    // For five batches the requests leave at 400, 1200, 2000, 2800 and 3600 ms, and the failure
    // comes 800 ms after the last.
    for (int batch = 1; batch <= GetParam().batches; ++batch) {
        if (batch > 1) {
            Advance(800ms);
        }
        Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    }
    Advance(800ms);
    EXPECT_TRUE(server.Silent());
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
}

// Zero and a non-numeric value end up with the same three batches as a missing setting.
INSTANTIATE_TEST_SUITE_P(Values, IetfAllocationRetries,
                         ::testing::Values(RetriesCase{"Missing", std::nullopt, 3},
                                           RetriesCase{"One", "1", 1}, RetriesCase{"Five", "5", 5},
                                           RetriesCase{"Zero", "0", 3},
                                           RetriesCase{"NotNumeric", "many", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IetfAllocationTest, WithoutLifetimeTheFirstRefreshComesAfter400Seconds) {
    Create();
    Advance(400ms);
    Reply(ScriptedTurnServer::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "nonce-1"));
    const Request allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    STUN_Message answer = AllocateSuccess(allocate, 0);
    // Removes the attribute altogether, which differs from sending zero: a missing lifetime counts
    // as 600 s, so the refresh is due after 600 * 2 / 3 = 400 s, while zero arms no refresh.
    answer.unmark(zor::fwt::STUN_ATTR_LIFETIME);
    Reply(answer);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return alloc().lifetimeSeconds(); }), 600u);
    Advance(399s);
    EXPECT_TRUE(server.Silent());
    Advance(1s);
    Expect(zor::fwt::STUN_METHOD_REFRESH);
}

TEST_F(IetfAllocationTest, ZeroLifetimeArmsNoRefresh) {
    Allocate(0);
    Advance(3600s);
    EXPECT_TRUE(server.Silent());
    EXPECT_EQ(Phase(), IETF_Allocation::ALLOCATED);
}

TEST(IetfAllocationNumbers, RefreshDelayIsTwoThirdsOfTheLifetimeAtMost24Hours) {
    struct Case {
        std::uint64_t lifetime;
        std::uint64_t delayMs;
    };
    // 129600 s is 36 hours, whose two thirds are exactly the 24-hour limit. One second less gives
    // 86399333.3 ms, rounded down. The largest 32-bit lifetime no longer fits in 32 bits once in
    // milliseconds, so it also checks the wide arithmetic.
    for (const Case c :
         {Case{6, 4000}, Case{600, 400000}, Case{3600, 2400000}, Case{0xFFFFFFFFull, 86400000},
          Case{129600, 86400000}, Case{129599, 86399333}}) {
        EXPECT_EQ(IETF_Allocation::refreshDelayMs(c.lifetime), c.delayMs) << c.lifetime;
    }
}

TEST(IetfAllocationNumbers, PhaseNames) {
    EXPECT_STREQ(IETF_Allocation::phase2str(0), "TCP_CONNECT");
    EXPECT_STREQ(IETF_Allocation::phase2str(7), "CHANNEL_BINDED");
    EXPECT_STREQ(IETF_Allocation::phase2str(8), "INOP");
    EXPECT_STREQ(IETF_Allocation::phase2str(9), "???");
}

TEST_F(IetfAllocationTest, ChannelNumbersCarryStreamTypeAndComponent) {
    Create();
    // The low bits are random, so many draws are checked. The top bits are 01, the next three hold
    // the stream type, where audio gives 0, and the bit after them the component. All draws here
    // therefore lie in 0x4000 to 0x43FF.
    for (int i = 0; i < 200; ++i) {
        const std::uint16_t n =
            m_dispatcher->SyncCall([&] { return alloc().generate_random_channel_number(); });
        EXPECT_EQ(n & 0xC000, 0x4000);
        EXPECT_NE(n, 0x7FFF);
        EXPECT_EQ((n >> 11) & 7, 0) << "audio: stream type 1";
        EXPECT_EQ(n & 0x0400, 0) << "RTP component";
    }
}

}  // namespace
}  // namespace zor::medialib::turn::test
