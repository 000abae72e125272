/*
 * Drives the SRTP and SRTCP filters through their pins: packets enter at the in pin, and sinks
 * connected to the out and stat pins record what is passed on or dropped. The tests move the
 * filters between three states: plain (no key, none required), pending (protection required, no
 * key) and keyed. An encrypter has its context replaced by SetContext, while a decrypter keeps a
 * list that PushContext adds to and that shrinks once a newer key opens a packet. Contexts made by
 * Out and In from the same key byte open each other's packets.
 */
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "SrtpTestSupport.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib::test {
namespace {

using zor::encryption::SRTPContext;

constexpr std::uint32_t kSsrc = 0x0A0B0C0D;
constexpr const char* k80 = "AES_CM_128_HMAC_SHA1_80";

std::shared_ptr<SRTPContext> Out(unsigned char key, const char* suite = k80) {
    return MakeContext(suite, KeyBytes(key), SRTPContext::Outbound);
}

std::shared_ptr<SRTPContext> In(unsigned char key, const char* suite = k80) {
    return MakeContext(suite, KeyBytes(key), SRTPContext::Inbound);
}

// Sends `packet` through an encrypter with room for its trailer.
Error Send(srtp_base_encrypter_filter& filter, const Bytes& packet) {
    // The filter is given the packet's own length, not the buffer's. The 32 spare bytes are more
    // than the longest trailer expected here, 14 bytes for SRTCP.
    Bytes buffer(packet);
    buffer.resize(packet.size() + 32);
    return static_cast<IDataPin*>(filter.find_pin(IN_PIN_NAME))
        ->OnData(buffer.data(), packet.size(), zor::net::ConnectionDesc{});
}

// Takes the packet by value because opening works in the buffer it is given. The caller's
// protected bytes stay as they were, so a test can hand them in again as a replay.
Error Receive(srtp_base_decrypter_filter& filter, Bytes packet,
              const zor::net::ConnectionDesc& from = {}) {
    return static_cast<IReceivedDataPin*>(filter.find_pin(IN_PIN_NAME))
        ->OnData(packet.data(), packet.size(), packet_ext_info{}, from);
}

template <class Encrypter>
struct SendSide {
    // Connects in the constructor body, when both members exist. The out pin is given the address
    // of a pin inside sink, so filter and sink are kept together in one object.
    SendSide() { EXPECT_EQ(Error::Success, filter.find_pin(OUT_PIN_NAME)->connect(&sink.input())); }
    Encrypter filter;
    SrtpDataSink sink;
};

// The stat pin gets a sink of its own, so that drops reported there can be compared with the
// filter's own dropped_packets().
template <class Decrypter>
struct ReceiveSide {
    ReceiveSide() : filter(".test") {
        EXPECT_EQ(Error::Success, filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()));
        EXPECT_EQ(Error::Success, filter.find_pin(STAT_PIN_NAME)->connect(&stats.input()));
    }
    Decrypter filter;
    SrtpReceivedSink sink;
    SrtpDropCounter stats;
};

TEST(SRTPFilters, Names) {
    EXPECT_STREQ("SRTPEncrypter", SRTPEncrypter().GetFilterName());
    EXPECT_STREQ("SRTCPEncrypter", SRTCPEncrypter().GetFilterName());
    EXPECT_STREQ("SRTPDecrypter", SRTPDecrypter("").GetFilterName());
    EXPECT_STREQ("SRTCPDecrypter", SRTCPDecrypter("").GetFilterName());
    SRTPDecrypter d("");
    EXPECT_NE(nullptr, d.find_pin(STAT_PIN_NAME));
}

// Plain: nothing negotiated, packets pass byte for byte both ways.
TEST(SRTPFilters, PlainPassesUnchanged) {
    SendSide<SRTPEncrypter> tx;
    ReceiveSide<SRTPDecrypter> rx;
    const Bytes rtp = RtpPacket(1, kSsrc, 40);
    EXPECT_EQ(Error::Success, Send(tx.filter, rtp));
    EXPECT_EQ(Error::Success, Receive(rx.filter, rtp));
    EXPECT_EQ(std::vector<Bytes>{rtp}, tx.sink.packets);
    EXPECT_EQ(std::vector<Bytes>{rtp}, rx.sink.packets);
    // The sink is told that the packet was not authenticated, so a plain packet can be told from
    // an opened one even though both arrive with Success.
    EXPECT_FALSE(rx.sink.authenticated[0]);
    EXPECT_EQ(0u, rx.stats.dropped);
}

// Pending: protection negotiated, no key yet or the key removed. Nothing
// passes, whichever way the key went.
TEST(SRTPFilters, MediaBeforeKeysAndAfterTheirRemovalNeverPasses) {
    zor::net::test::LogCapture log("medialib.rtp.decrypter", zor::log::Priority::Warn);
    SendSide<SRTPEncrypter> rtpTx;
    SendSide<SRTCPEncrypter> rtcpTx;
    ReceiveSide<SRTPDecrypter> rtpRx;
    ReceiveSide<SRTCPDecrypter> rtcpRx;
    // This flag alone separates pending from plain: without it, the same filters with no key would
    // pass the packets on unchanged.
    rtpTx.filter.set_protection_required(true);
    rtcpTx.filter.set_protection_required(true);
    rtpRx.filter.set_protection_required(true);
    rtcpRx.filter.set_protection_required(true);
    const Bytes rtp = RtpPacket(1, kSsrc, 40);
    const Bytes rtcp = RtcpPacket(kSsrc);

    // The drop counts are running totals and each call adds one drop per filter, so the argument
    // is the number of calls so far. Packets that pass between two calls must not change it.
    auto check = [&](unsigned dropsSoFar) {
        EXPECT_EQ(Error::NotPassedOn, Send(rtpTx.filter, rtp));
        EXPECT_EQ(Error::NotPassedOn, Send(rtcpTx.filter, rtcp));
        EXPECT_EQ(Error::NotPassedOn, Receive(rtpRx.filter, rtp));
        EXPECT_EQ(Error::NotPassedOn, Receive(rtcpRx.filter, rtcp));
        EXPECT_EQ(dropsSoFar, rtpTx.filter.dropped_packets());
        EXPECT_EQ(dropsSoFar, rtcpTx.filter.dropped_packets());
        EXPECT_EQ(dropsSoFar, rtpRx.stats.dropped);
        EXPECT_EQ(dropsSoFar, rtcpRx.stats.dropped);
        EXPECT_EQ(dropsSoFar, rtpRx.filter.dropped_packets());
    };
    check(1);
    // Expected while keys are on their way: counted, not warned of.
    EXPECT_TRUE(log.Messages().empty());

    // As in a real direction of traffic, the RTP and RTCP filters share one context each way.
    auto out = Out(1);
    auto in = In(1);
    rtpTx.filter.SetContext(out);
    rtcpTx.filter.SetContext(out);
    rtpRx.filter.PushContext(in);
    rtcpRx.filter.PushContext(in);
    EXPECT_EQ(Error::Success, Send(rtpTx.filter, rtp));
    EXPECT_EQ(Error::Success, Send(rtcpTx.filter, rtcp));
    EXPECT_EQ(Error::Success, Receive(rtpRx.filter, rtpTx.sink.packets.back()));
    EXPECT_EQ(Error::Success, Receive(rtcpRx.filter, rtcpTx.sink.packets.back()));
    EXPECT_EQ(std::vector<Bytes>{rtp}, rtpRx.sink.packets);
    EXPECT_EQ(std::vector<Bytes>{rtcp}, rtcpRx.sink.packets);

    // Covers both ways an encrypter loses its key, a null context and Reset(), and the null entry
    // for the decrypters. None of them may lift the protection requirement, or the next check
    // would see packets pass in plain.
    rtpTx.filter.SetContext(nullptr);
    rtcpTx.filter.Reset();
    rtpRx.filter.PushContext(nullptr);
    rtcpRx.filter.PushContext(nullptr);
    check(2);
    // Still the single packet from the keyed stretch: the refused ones never reached the sinks.
    EXPECT_EQ(1u, rtpTx.sink.packets.size());
    EXPECT_EQ(1u, rtpRx.sink.packets.size());

    // Back to plain when protection is no longer negotiated.
    rtpTx.filter.set_protection_required(false);
    rtpRx.filter.set_protection_required(false);
    EXPECT_EQ(Error::Success, Send(rtpTx.filter, rtp));
    EXPECT_EQ(Error::Success, Receive(rtpRx.filter, rtp));
    EXPECT_EQ(rtp, rtpTx.sink.packets.back());
    EXPECT_EQ(rtp, rtpRx.sink.packets.back());
}

TEST(SRTPFilters, KeyedPathOpensWhatItProtects) {
    SendSide<SRTPEncrypter> tx;
    ReceiveSide<SRTPDecrypter> rx;
    tx.filter.SetContext(Out(1, "AES_CM_128_HMAC_SHA1_32"));
    rx.filter.PushContext(In(1, "AES_CM_128_HMAC_SHA1_32"));
    const Bytes rtp = RtpPacket(1, kSsrc, 160);
    EXPECT_EQ(Error::Success, Send(tx.filter, rtp));
    ASSERT_EQ(1u, tx.sink.packets.size());
    // This suite's RTP tag is 4 bytes; the default suite k80 would add 10.
    EXPECT_EQ(rtp.size() + 4, tx.sink.packets[0].size());
    EXPECT_EQ(Error::Success, Receive(rx.filter, tx.sink.packets[0]));
    EXPECT_EQ(std::vector<Bytes>{rtp}, rx.sink.packets);
    EXPECT_TRUE(rx.sink.authenticated[0]);
    // An unprotected or replayed packet is dropped and counted.
    EXPECT_EQ(Error::NotPassedOn, Receive(rx.filter, rtp));
    EXPECT_EQ(Error::NotPassedOn, Receive(rx.filter, tx.sink.packets[0]));
    EXPECT_EQ(2u, rx.stats.dropped);
    EXPECT_EQ(1u, rx.sink.packets.size());
}

TEST(SRTPFilters, SrtcpEncrypterAddsIndexAndTag) {
    SendSide<SRTCPEncrypter> tx;
    tx.filter.SetContext(Out(1, "AES_CM_128_HMAC_SHA1_32"));
    EXPECT_EQ(Error::Success, Send(tx.filter, RtcpPacket(kSsrc)));
    // 14 is the 4-byte SRTCP index word and a 10-byte tag. The suite's short tag applies to RTP
    // only.
    EXPECT_EQ(RtcpPacket(kSsrc).size() + 14, tx.sink.packets.at(0).size());
}

TEST(SRTPFilters, FailedProtectSendsNothing) {
    zor::net::test::LogCapture log("medialib.rtp.encrypter", zor::log::Priority::Debug);
    SendSide<SRTPEncrypter> tx;
    tx.filter.SetContext(Out(1));
    // Five bytes cannot hold the 12-byte RTP header, so protecting fails and the filter must drop
    // the packet rather than send it as it came.
    EXPECT_EQ(Error::NotPassedOn, Send(tx.filter, Bytes{0x80, 0, 0, 1, 0}));
    EXPECT_TRUE(tx.sink.packets.empty());
    EXPECT_EQ(1u, tx.filter.dropped_packets());
    EXPECT_EQ(1u, log.Count("Failed to encrypt packet: 5 B"));
}

TEST(SRTPFilters, NewKeyTakesOverOnItsFirstPacket) {
    zor::net::test::LogCapture log("medialib.rtp.decrypter", zor::log::Priority::Debug);
    auto outA = Out(1);
    auto outB = Out(2);
    ReceiveSide<SRTPDecrypter> rx;
    Bytes a1, a2, a3, b1, b2;
    ASSERT_TRUE(Apply(*outA, Op::EncryptRtp, RtpPacket(1, kSsrc, 20), a1));
    ASSERT_TRUE(Apply(*outA, Op::EncryptRtp, RtpPacket(2, kSsrc, 20), a2));
    // Has the highest sequence number of all five packets, so its refusal at the end can only come
    // from its key being gone, not from the replay check.
    ASSERT_TRUE(Apply(*outA, Op::EncryptRtp, RtpPacket(5, kSsrc, 20), a3));
    ASSERT_TRUE(Apply(*outB, Op::EncryptRtp, RtpPacket(3, kSsrc, 20), b1));
    ASSERT_TRUE(Apply(*outB, Op::EncryptRtp, RtpPacket(4, kSsrc, 20), b2));
    const std::string changed =
        "The incoming SRTP stream has a different key -- removing old keys from the keylist";

    rx.filter.PushContext(In(1));
    EXPECT_EQ(Error::Success, Receive(rx.filter, a1));
    // Both keys are now on the list. The old one still opens a2, and that must not remove
    // anything; only b1, the first packet under the new key, shrinks the list to one.
    rx.filter.PushContext(In(2));
    EXPECT_EQ(Error::Success, Receive(rx.filter, a2));
    EXPECT_EQ(2u, rx.filter.key_count());
    EXPECT_EQ(0u, log.Count(changed));
    EXPECT_EQ(Error::Success, Receive(rx.filter, b1));
    EXPECT_EQ(1u, rx.filter.key_count());
    EXPECT_EQ(Error::Success, Receive(rx.filter, b2));
    EXPECT_EQ(1u, log.Count(changed));
    EXPECT_EQ(Error::NotPassedOn, Receive(rx.filter, a3));
    EXPECT_EQ(1u, rx.stats.dropped);
    EXPECT_EQ(4u, rx.sink.packets.size());
    // 42 is the 12-byte header, 20 bytes of payload and the 10-byte tag.
    EXPECT_EQ(1u, log.Count("Unable to decrypt incoming 42 byte SRTP packet"));
}

TEST(SRTPFilters, EmptyEntryBeforeANewKeyMakesTheChangeImmediate) {
    auto outA = Out(1);
    auto outB = Out(2);
    ReceiveSide<SRTCPDecrypter> rx;
    Bytes a1, a2, b1;
    ASSERT_TRUE(Apply(*outA, Op::EncryptRtcp, RtcpPacket(kSsrc), a1));
    // The same plain packet protected again gets the next SRTCP index, so a2 is no replay of a1
    // and would open if its key were still held.
    ASSERT_TRUE(Apply(*outA, Op::EncryptRtcp, RtcpPacket(kSsrc), a2));
    ASSERT_TRUE(Apply(*outB, Op::EncryptRtcp, RtcpPacket(kSsrc), b1));
    rx.filter.PushContext(In(1));
    EXPECT_EQ(Error::Success, Receive(rx.filter, a1));
    // The empty entry cuts off the keys before it. In(2) then stands alone, and a2 is refused
    // although no packet under the new key has come yet, unlike in the test above.
    rx.filter.PushContext(nullptr);
    rx.filter.PushContext(In(2));
    EXPECT_EQ(Error::NotPassedOn, Receive(rx.filter, a2));
    EXPECT_EQ(1u, rx.filter.key_count());
    EXPECT_EQ(Error::Success, Receive(rx.filter, b1));
    EXPECT_EQ(1u, rx.stats.dropped);
    // An empty entry alone, nothing negotiated: plain from the next packet.
    rx.filter.PushContext(nullptr);
    EXPECT_EQ(Error::Success, Receive(rx.filter, RtcpPacket(kSsrc)));
    EXPECT_EQ(RtcpPacket(kSsrc), rx.sink.packets.back());
}

// Re-keying while media flows: each side swaps keys between two packets,
// the receiver a little later than the sender; nothing is lost.
TEST(SRTPFilters, RekeyingWhileRunning) {
    SendSide<SRTPEncrypter> tx;
    ReceiveSide<SRTPDecrypter> rx;
    // With protection required, a moment without a key would show as a failed send or receive, not
    // as a plain packet slipping through.
    tx.filter.set_protection_required(true);
    rx.filter.set_protection_required(true);
    tx.filter.SetContext(Out(1));
    rx.filter.PushContext(In(1));
    std::vector<Bytes> sent;
    // Packets 20 to 24 still use key 1 while the receiver holds keys 1 and 2; packet 25 is the
    // first under key 2 and retires key 1. At 40 both sides change before the packet is sent, so
    // the receiver already has key 3 when it arrives.
    for (std::uint16_t seq = 0; seq < 60; ++seq) {
        if (seq == 20) {
            rx.filter.PushContext(In(2));  // the new key arrives early
        }
        if (seq == 25) {
            tx.filter.SetContext(Out(2));
        }
        if (seq == 40) {
            tx.filter.SetContext(Out(3));
            rx.filter.PushContext(In(3));
        }
        sent.push_back(RtpPacket(seq, kSsrc, 100));
        ASSERT_EQ(Error::Success, Send(tx.filter, sent.back()));
        EXPECT_EQ(Error::Success, Receive(rx.filter, tx.sink.packets.back())) << seq;
    }
    EXPECT_EQ(sent, rx.sink.packets);
    EXPECT_EQ(0u, rx.stats.dropped);
    EXPECT_EQ(1u, rx.filter.key_count());
}

struct Listener : SrtpAckListener, SrtpSourceListener {
    void OnIncomingSrtpPacket() override {
        ++acks;
        // Cancels the subscription from inside the callback, so the filter has to cope with its
        // listener changing while it is notifying it.
        if (unsubscribeOnCall) {
            decrypter->SubscribeToSrtpAcknowledgement(nullptr);
        }
    }
    void OnAuthenticatedSource(const zor::net::ConnectionDesc& connection) override {
        sources.push_back(connection.remote);
    }
    SRTPDecrypter* decrypter = nullptr;
    bool unsubscribeOnCall = false;
    int acks = 0;
    std::vector<zor::net::inet_address> sources;
};

TEST(SRTPFilters, ListenersHearOfAuthenticatedPacketsOnly) {
    ReceiveSide<SRTPDecrypter> rx;
    Listener listener;
    listener.decrypter = &rx.filter;
    EXPECT_EQ(0, rx.filter.SubscribeToSrtpAcknowledgement(&listener));
    rx.filter.SubscribeToAuthenticatedSources(&listener);
    zor::net::ConnectionDesc from;
    from.remote = zor::net::inet_address::host_addr_to_ipv4(0x7F000001, 40000);

    // Plain packets and unopened ones tell nobody.
    EXPECT_EQ(Error::Success, Receive(rx.filter, RtpPacket(1, kSsrc, 10), from));
    auto out = Out(1);
    rx.filter.PushContext(In(1));
    // An unprotected packet is refused once a key is set, and a refused packet must not count as a
    // sign of life from the peer.
    EXPECT_EQ(Error::NotPassedOn, Receive(rx.filter, RtpPacket(2, kSsrc, 10), from));
    EXPECT_EQ(0, listener.acks);
    EXPECT_TRUE(listener.sources.empty());

    Bytes p;
    for (std::uint16_t seq = 3; seq < 5; ++seq) {
        ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(seq, kSsrc, 10), p));
        EXPECT_EQ(Error::Success, Receive(rx.filter, p, from));
    }
    EXPECT_EQ(2, listener.acks);
    listener.unsubscribeOnCall = true;
    for (std::uint16_t seq = 5; seq < 7; ++seq) {
        ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(seq, kSsrc, 10), p));
        EXPECT_EQ(Error::Success, Receive(rx.filter, p, from));
    }
    // Packets 3 and 4 gave two calls. Packet 5 gives the third and unsubscribes during it, so
    // packet 6 is not heard. The source subscription is separate and hears all four.
    EXPECT_EQ(3, listener.acks);
    ASSERT_EQ(4u, listener.sources.size());
    EXPECT_EQ(from.remote, listener.sources[0]);
    // listener is declared after rx and so destroyed before it; the filter must not keep a pointer
    // to it.
    rx.filter.SubscribeToAuthenticatedSources(nullptr);
}

TEST(SRTPFilters, UnconnectedOutputResultIsPassedBack) {
    SRTPEncrypter tx;
    // What the output returns is handed back to the caller as it is, here without a key and below
    // with one. NotPassedOn stays reserved for packets the filter itself holds back.
    EXPECT_EQ(Error::NotConnected, Send(tx, RtpPacket(1, kSsrc, 10)));
    SendSide<SRTPEncrypter> side;
    side.sink.result = Error::NetworkFailure;
    side.filter.SetContext(Out(1));
    EXPECT_EQ(Error::NetworkFailure, Send(side.filter, RtpPacket(1, kSsrc, 10)));
}

}  // namespace
}  // namespace zor::medialib::test
