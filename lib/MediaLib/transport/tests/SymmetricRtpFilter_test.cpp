/*
 * Tests the pair of filters that lets media follow a peer to the address its authenticated packets
 * come from. The fixture puts the receive filter rx and the transmit filter tx in front of two
 * recording sinks; tx is built on rx and redirects to the address rx learned. A test loads the
 * settings, reports sources to rx through OnAuthenticatedSource, then sends a datagram through tx
 * to see which remote address comes out. Reports are made directly or by an SRTP decrypter that rx
 * is subscribed to; datagrams put straight through rx teach it nothing.
 */
#include "zor/medialib/transport/SymmetricRtpFilter.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/ConnectionDesc.h"

#include "LogCapture.h"
#include "SrtpTestSupport.h"
#include "TestFiles.h"
#include "zor/encryption/SRTPContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::net::ConnectionDesc;
using zor::net::inet_address;

// One datagram as a sink saw it. The bytes are copied, because the pointer a pin hands over
// belongs to the caller, here a local vector or array that is gone when the helper returns.
struct Sent {
    std::vector<std::uint8_t> data;
    ConnectionDesc connection;
};

class SendSink : public Filter, public IDataPinOwner {
public:
    SendSink() : in(this) {}
    const char* GetFilterName() const override { return "SendSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.push_back({{b, b + length}, connection});
        return Error::Success;
    }
    DataPin in;
    std::vector<Sent> got;
};

class ReceiveSink : public Filter, public IReceivedDataPinOwner {
public:
    ReceiveSink() : in(this) {}
    const char* GetFilterName() const override { return "ReceiveSink"; }
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info&,
                 const ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.push_back({{b, b + length}, connection});
        return Error::Success;
    }
    ReceivedDataPin in;
    std::vector<Sent> got;
};

const inet_address kLocal({127, 0, 0, 1}, 5004);
const inet_address kSignalled({198, 51, 100, 2}, 5004);
const inet_address kLearned({192, 0, 2, 7}, 4000);
const inet_address kOther({192, 0, 2, 8}, 4000);

// Describes an incoming datagram: the remote end is the sender, which is the address the receive
// filter learns.
ConnectionDesc From(const inet_address& source) {
    return zor::net::make_connection_desc(zor::net::ITT_UDP, kLocal, source);
}

class SymmetricRtp : public ::testing::Test {
protected:
    SymmetricRtp() {
        rx.find_pin(OUT_PIN_NAME)->connect(&received.in);
        tx.find_pin(OUT_PIN_NAME)->connect(&sent.in);
    }

    // Both filters read the same key, so its value is written, loaded into rx, then overwritten
    // and loaded into tx; this is how a test gets one side on and the other off. With writeKey
    // false nothing is written and the filters fall back to their default. A failed ASSERT leaves
    // just this helper, not the calling test.
    void Configure(bool rxEnabled, bool txEnabled, bool writeKey = true) {
        auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        if (writeKey) {
            ASSERT_TRUE(io.WriteLong(settingkeys::ENABLE_SYMMETRIC_RTP_FILTER, rxEnabled, error));
        }
        rx.LoadKnowledge(io);
        if (writeKey) {
            ASSERT_TRUE(io.WriteLong(settingkeys::ENABLE_SYMMETRIC_RTP_FILTER, txEnabled, error));
        }
        tx.LoadKnowledge(io);
    }

    // Sends one datagram starting with `first` to the signalled peer; returns
    // where the transmit filter sent it.
    inet_address SendFirstByte(std::uint8_t first, std::uint8_t hint = 0) {
        std::vector<std::uint8_t> packet{first, 0x60, 0, 1};
        ConnectionDesc desc = zor::net::make_connection_desc(zor::net::ITT_UDP, kLocal, kSignalled);
        desc.send_hint = hint;
        auto* pin = static_cast<IDataPin*>(tx.find_pin(IN_PIN_NAME));
        EXPECT_EQ(pin->OnData(packet.data(), packet.size(), desc), Error::Success);
        // The filter has to redirect on a copy: a caller that reuses its description must still
        // find the signalled peer in it.
        EXPECT_EQ(desc.remote, kSignalled) << "the caller's description stays";
        // An empty list gives a default address, so a datagram that did not reach the sink fails
        // the caller's comparison instead of reading an element that is not there.
        return sent.got.empty() ? inet_address() : sent.got.back().connection.remote;
    }

    void Receive(const inet_address& source) {
        std::uint8_t rtp[12] = {0x80, 0x60};
        auto* pin = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
        EXPECT_EQ(pin->OnData(rtp, sizeof rtp, packet_ext_info{}, From(source)), Error::Success);
    }

    zor::test::TempDir dir;
    // rx comes before tx, since tx takes a reference to it: rx is then built first and destroyed
    // after tx.
    SymmetricRTPFilterRx rx{"graph SymmetricRtp"};
    SymmetricRTPFilterTx tx{"graph SymmetricRtpTx", rx};
    ReceiveSink received;
    SendSink sent;
};

TEST_F(SymmetricRtp, OffByDefaultLearnsNothingAndRedirectsNothing) {
    Configure(false, false, /*writeKey=*/false);
    EXPECT_FALSE(rx.is_enabled());
    EXPECT_FALSE(tx.is_enabled());
    rx.OnAuthenticatedSource(From(kLearned));
    Receive(kLearned);
    EXPECT_FALSE(rx.is_learned());
    EXPECT_EQ(SendFirstByte(0x80), kSignalled);
    ASSERT_EQ(received.got.size(), 1u);
    EXPECT_EQ(received.got[0].connection.remote, kLearned) << "passed on unchanged";
}

TEST_F(SymmetricRtp, PlainDatagramsTeachNothing) {
    Configure(true, true);
    // These come in by the pin with no report of authentication, so both must be passed on and
    // neither may change the destination.
    Receive(kLearned);
    Receive(kOther);
    EXPECT_FALSE(rx.is_learned());
    EXPECT_EQ(SendFirstByte(0x80), kSignalled) << "media goes to the signalled address";
    EXPECT_EQ(received.got.size(), 2u);
}

TEST_F(SymmetricRtp, AuthenticatedSourceRedirectsAndTheLatestDifferingSourceWins) {
    Configure(true, true);
    zor::net::test::LogCapture log("medialib.symmetricrtp", zor::log::Priority::Debug);
    rx.OnAuthenticatedSource(From(kLearned));
    EXPECT_EQ(SendFirstByte(0x80), kLearned);
    // A repeat of the current source: the destination stays and no log line is written, which the
    // count of three below depends on.
    rx.OnAuthenticatedSource(From(kLearned));
    rx.OnAuthenticatedSource(From(kOther));
    EXPECT_EQ(SendFirstByte(0x80), kOther);
    inet_address newPort = kOther;
    newPort.port(4002);
    rx.OnAuthenticatedSource(From(newPort));
    EXPECT_EQ(SendFirstByte(0x80), newPort) << "a new port is a new source";
    const auto lines = log.Messages(zor::log::Priority::Debug);
    // The three changes are from nothing to kLearned, from there to kOther, and from kOther's port
    // 4000 to 4002.
    ASSERT_EQ(lines.size(), 3u) << "one line per change, none for a repeat";
    EXPECT_EQ(lines[0],
              "graph SymmetricRtp: incoming UDP 127.0.0.1:5004 <- 192.0.2.7:4000, remote "
              "addr:port will be used for outgoing traffic");
}

TEST_F(SymmetricRtp, SourcesFromStunChecksAndSrtpDecryptersAreLearned) {
    Configure(true, true);
    // Both listener interfaces end in the same learned address: a report through the second
    // replaces the one through the first.
    AuthenticatedSourceListener& stun = rx;
    SrtpSourceListener& srtp = rx;
    stun.OnAuthenticatedSource(From(kLearned));
    EXPECT_EQ(SendFirstByte(0x80), kLearned);
    srtp.OnAuthenticatedSource(From(kOther));
    EXPECT_EQ(SendFirstByte(0x80), kOther);
}

TEST_F(SymmetricRtp, OnlyPacketsTheDecrypterAuthenticatedTeach) {
    Configure(true, true);
    using zor::encryption::SRTPContext;
    const char* suite = "AES_CM_128_HMAC_SHA1_80";
    SRTPDecrypter decrypter("graph");
    ReceiveSink plain;
    ASSERT_EQ(decrypter.find_pin(OUT_PIN_NAME)->connect(&plain.in), Error::Success);
    decrypter.PushContext(test::MakeContext(suite, test::KeyBytes(1), SRTPContext::Inbound));
    decrypter.SubscribeToAuthenticatedSources(&rx);
    auto out = test::MakeContext(suite, test::KeyBytes(1), SRTPContext::Outbound);
    // Same suite but another key, so the authentication tag on the forger's packets does not match
    // the one the decrypter's inbound context computes.
    auto forger = test::MakeContext(suite, test::KeyBytes(2), SRTPContext::Outbound);
    // Encrypts a packet with the given context and feeds it to the decrypter as if it came from
    // that address. The result of OnData is dropped because the forged packet is expected to be
    // rejected; what counts is what rx learned.
    auto deliver = [&](const SRTPContext& context, std::uint16_t seq, const inet_address& from) {
        test::Bytes packet;
        ASSERT_TRUE(
            test::Apply(context, test::Op::EncryptRtp, test::RtpPacket(seq, 0x1234, 20), packet));
        (void)static_cast<IReceivedDataPin*>(decrypter.find_pin(IN_PIN_NAME))
            ->OnData(packet.data(), packet.size(), packet_ext_info{}, From(from));
    };
    deliver(*forger, 1, kOther);
    EXPECT_FALSE(rx.is_learned()) << "a packet under another key teaches nothing";
    deliver(*out, 2, kLearned);
    EXPECT_EQ(SendFirstByte(0x80), kLearned);
    decrypter.SubscribeToAuthenticatedSources(nullptr);
}

TEST_F(SymmetricRtp, ReceiveEnabledTransmitDisabledLearnsButKeepsDestination) {
    Configure(true, false);
    rx.OnAuthenticatedSource(From(kLearned));
    EXPECT_TRUE(rx.is_learned());
    EXPECT_EQ(SendFirstByte(0x80), kSignalled);
}

TEST_F(SymmetricRtp, LearnedAddressSurvivesDisablingReceiveSide) {
    Configure(true, true);
    rx.OnAuthenticatedSource(From(kLearned));
    // Loading the settings again with rx off stops further learning, so kOther is ignored, but
    // does not clear kLearned, which tx goes on using.
    Configure(false, true);
    rx.OnAuthenticatedSource(From(kOther));
    EXPECT_EQ(SendFirstByte(0x80), kLearned);
}

struct FirstByteCase {
    std::uint8_t first;
    std::uint8_t hint;
    bool redirected;
    const char* what;
};

class SymmetricRtpFirstByte : public SymmetricRtp,
                              public ::testing::WithParamInterface<FirstByteCase> {};

// With a source learned, a first byte from 128 to 191 is redirected: the range whose top two bits
// are 10, which is RTP version 2. For example 0x90 is 144 and follows the learned address, while
// 0x4F is 79 and stays on the signalled one. The hint can overrule this: 0x80 with hint 2 is in
// range but stays, whereas kSendHintRtcp does not hold 0x81 back.
TEST_P(SymmetricRtpFirstByte, OnlyRtpAndRtcpWithoutControlFlagAreRedirected) {
    Configure(true, true);
    rx.OnAuthenticatedSource(From(kLearned));
    const FirstByteCase& c = GetParam();
    EXPECT_EQ(SendFirstByte(c.first, c.hint), c.redirected ? kLearned : kSignalled) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Ranges, SymmetricRtpFirstByte,
                         ::testing::Values(FirstByteCase{0x00, 0, false, "STUN request"},
                                           FirstByteCase{0x01, 0, false, "STUN response"},
                                           FirstByteCase{0x03, 0, false, "STUN, top of range"},
                                           FirstByteCase{20, 0, false, "DTLS record type 20"},
                                           FirstByteCase{22, 0, false, "DTLS handshake"},
                                           FirstByteCase{63, 0, false, "DTLS, top of range"},
                                           FirstByteCase{0x40, 0, false, "TURN ChannelData"},
                                           FirstByteCase{0x4F, 0, false, "TURN ChannelData, top"},
                                           FirstByteCase{127, 0, false, "below RTP"},
                                           FirstByteCase{128, 0, true, "RTP, first"},
                                           FirstByteCase{0x90, 0, true, "RTP with extension"},
                                           FirstByteCase{0x81, kSendHintRtcp, true,
                                                         "RTCP muxed on the RTP path"},
                                           FirstByteCase{191, 0, true, "RTP, last"},
                                           FirstByteCase{192, 0, false, "above RTP"},
                                           FirstByteCase{0x80, 2, false, "relay control traffic"}));


// Received datagrams always go past the receive side (it learns from the
// decrypter's reports); sent ones go past the transmit side while it is off.
TEST_F(SymmetricRtp, DatagramsGoPastTheFiltersThatLeaveThemUnchanged) {
    // True when the input pin names the filter's own output pin as the place its data goes to,
    // meaning the filter takes no part in the datagram's way.
    const auto passes = [](Filter& f) {
        return static_cast<IInputPin*>(f.find_pin(IN_PIN_NAME))->passes_to() ==
               f.find_pin(OUT_PIN_NAME);
    };
    EXPECT_TRUE(passes(rx));
    EXPECT_TRUE(passes(tx));
    Configure(true, true);
    EXPECT_TRUE(passes(rx));
    // An enabled tx has to see the datagrams, as it may change the remote address; switching it
    // off at the next load must restore the direct way.
    EXPECT_FALSE(passes(tx));
    Configure(true, false);
    EXPECT_TRUE(passes(tx));
}

}  // namespace
}  // namespace zor::medialib
