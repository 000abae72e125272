/*
 * Drives an RtcpTransceiver from both sides and watches what comes out. Sent data runs through its
 * output pin into a sink that records octets and connection, while received datagrams go in
 * through OnData and reach a handler only if they are accepted. The fixture wires both but leaves
 * the destination unset, so a test has to call set_destination before it can send. Time comes from
 * a simulated clock, which makes bitrates and log intervals repeatable.
 */
#include "zor/medialib/RtcpTransceiver.h"

#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtcpPacketHandler.h"
#include "zor/net/EngineClock.h"

#include "LogCapture.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using namespace zor::medialib;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

namespace {

// Records first and then returns `result`, so a send that is made to fail still shows up in `got`.
// The octets are copied because the pointer belongs to the caller.
class DataSink : public Filter, public IDataPinOwner {
public:
    DataSink() : in(this) {}
    const char* GetFilterName() const override { return "DataSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.emplace_back(b, b + length);
        to.push_back(connection);
        return result;
    }
    DataPin in;
    std::vector<std::vector<std::uint8_t>> got;
    std::vector<ConnectionDesc> to;
    Error result = Error::Success;
};

// Keeps one list of packet types per call, so the size of `seen` is the number of datagrams
// delivered, however many packets each one held.
class Handler : public RtcpPacketHandler {
public:
    void OnRtcpPacket(const CompoundPacket* packet) override {
        std::vector<unsigned> types;
        for (const ControlPacket& p : *packet) {
            types.push_back(p.packet_type);
        }
        seen.push_back(types);
    }
    std::vector<std::vector<unsigned>> seen;
};

std::vector<std::uint8_t> Serialize(const RtcpPacket& p) {
    std::vector<std::uint8_t> out(p.Length());
    p.Fill(out.data());
    return out;
}

class RtcpTransceiverTest : public ::testing::Test {
protected:
    RtcpTransceiverTest() {
        transceiver.set_packet_handler(&handler);
        transceiver.find_pin(OUT_PIN_NAME)->connect(&sink.in);
        remote = inet_address(std::array<std::uint8_t, 4>{192, 0, 2, 7}, 5001);
        destination.transport = zor::net::ITT_UDP;
        destination.local = inet_address(std::array<std::uint8_t, 4>{192, 0, 2, 1}, 6001);
        destination.remote = remote;
        RRPacket rr(0x1234);
        rr.AddReceiver(std::make_unique<ReceiverInfo>(0x99, 0, 0, 100, 5, 0, 0));
        report = Serialize(rr);
    }
    ConnectionDesc From(const inet_address& a) const {
        // Transport and local address stay those of the destination, so a rejection can only come
        // from the remote address or port.
        ConnectionDesc c = destination;
        c.remote = a;
        return c;
    }
    // The datagram is taken by value: OnData gets a mutable pointer, and the fixture's `report`
    // must stay intact for the next call.
    Error Receive(std::vector<std::uint8_t> datagram, const ConnectionDesc& from,
                  bool authenticated = false) {
        packet_ext_info info;
        info.authenticated = authenticated;
        return transceiver.OnData(nullptr, datagram.data(), datagram.size(), info, from);
    }

    // Declared before the transceiver, so it is constructed first and destroyed last.
    zor::base::test::SimulatedClock clock;
    RtcpTransceiver transceiver{"graph"};
    DataSink sink;
    Handler handler;
    inet_address remote;
    ConnectionDesc destination;
    std::vector<std::uint8_t> report;
};

TEST_F(RtcpTransceiverTest, NothingIsSentOrMeasuredWithoutADestination) {
    std::uint8_t data[8] = {};
    EXPECT_EQ(transceiver.sendRTCPData(data, sizeof data), Error::NoDestination);
    // A destination whose remote address is empty counts as no destination at all.
    ConnectionDesc noRemote = destination;
    noRemote.remote = inet_address();
    transceiver.set_destination(noRemote);
    EXPECT_EQ(transceiver.sendRTCPData(data, sizeof data), Error::NoDestination);
    EXPECT_TRUE(sink.got.empty());
    EXPECT_EQ(transceiver.get_send_bitrate(), 0u);

    // Each datagram counts with 42 octets of network overhead.
    bitrate_measurer reference;
    transceiver.set_destination(destination);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(700ms);
        transceiver.sendRTCPData(data, sizeof data);
        // The clock stands still between the send and this call, so both measurers register 8 + 42
        // = 50 octets at the same instant. The two refused sends above must have left no trace, or
        // the values would differ.
        reference.register_data(zor::net::SteadyNow(), sizeof data + 42);
    }
    EXPECT_GT(transceiver.get_send_bitrate(), 0u);
    EXPECT_EQ(transceiver.get_send_bitrate(), reference.value());
}

TEST_F(RtcpTransceiverTest, SendGoesToTheDestinationAndReturnsThePinsResult) {
    transceiver.set_destination(destination);
    EXPECT_EQ(transceiver.sendRTCPData(report.data(), report.size()), Error::Success);
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0], report);
    EXPECT_TRUE(zor::net::same_connection(sink.to[0], destination));
    sink.result = Error::NetworkFailure;
    EXPECT_EQ(transceiver.sendRTCPData(report.data(), report.size()), Error::NetworkFailure);
}

TEST_F(RtcpTransceiverTest, DroppedDatagramsAreCountedAndLoggedOncePerFiveSeconds) {
    zor::net::test::LogCapture log("medialib.rtcptransceiver.graph", zor::log::Priority::Warn);
    transceiver.set_destination(destination);
    sink.result = Error::DatagramDropped;
    // Sends happen at 0 to 9 s. Those at 0 and 5 s log a warning; the other eight are only
    // counted, and the caller gets the error each time.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(transceiver.sendRTCPData(report.data(), report.size()), Error::DatagramDropped);
        clock.Advance(1s);
    }
    EXPECT_EQ(transceiver.dropped_datagrams(), 10u);
    EXPECT_EQ(log.Messages(zor::log::Priority::Warn).size(), 2u) << "at 0 s and 5 s";
}

TEST_F(RtcpTransceiverTest, OnlyTheDestinationOrAuthenticatedDatagramsReachTheHandler) {
    transceiver.set_destination(destination);
    const inet_address other(std::array<std::uint8_t, 4>{198, 51, 100, 9}, 5001);
    // Same address as the destination but another port, which shows that the port is compared too.
    const inet_address otherPort(std::array<std::uint8_t, 4>{192, 0, 2, 7}, 5002);
    EXPECT_EQ(Receive(report, From(other)), Error::InvalidRtcpPacket);
    EXPECT_EQ(Receive(report, From(otherPort)), Error::InvalidRtcpPacket);
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_EQ(transceiver.rejected_datagrams(), 2u);

    EXPECT_EQ(Receive(report, From(remote)), Error::Success);
    EXPECT_EQ(Receive(report, From(other), true), Error::Success) << "passed SRTCP";
    ASSERT_EQ(handler.seen.size(), 2u);
    EXPECT_EQ(handler.seen[0], std::vector<unsigned>{ControlPacket::RR});
}

TEST_F(RtcpTransceiverTest, EmptyOrUnparsableDatagramsNeverReachTheHandler) {
    transceiver.set_destination(destination);
    std::uint8_t byte = 0;
    // A null pointer or a zero length is refused as InvalidInput and is not counted as rejected;
    // the 2 at the end comes from the malformed reports alone.
    EXPECT_EQ(transceiver.OnData(nullptr, nullptr, 4, {}, From(remote)), Error::InvalidInput);
    EXPECT_EQ(transceiver.OnData(nullptr, &byte, 0, {}, From(remote)), Error::InvalidInput);
    std::vector<std::uint8_t> broken = report;
    // The version sits in the top two bits, and the mask keeps the rest: 0x81 becomes 0x41.
    broken[0] = 0x40 | (broken[0] & 0x3F);  // version 1
    EXPECT_EQ(Receive(broken, From(remote)), Error::InvalidRtcpPacket);
    std::vector<std::uint8_t> longer = report;
    // The length field counts 32-bit words less one. A report with one block has 7, for 32 octets;
    // 8 claims 36.
    longer[3] += 1;  // length past the datagram
    EXPECT_EQ(Receive(longer, From(remote)), Error::InvalidRtcpPacket);
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_EQ(transceiver.rejected_datagrams(), 2u);
}

TEST_F(RtcpTransceiverTest, BeforeTheDestinationIsKnownOnlyAuthenticatedDatagramsPass) {
    // With no destination there is no address to match, so even the later peer is turned away
    // unless its datagram is authenticated.
    EXPECT_EQ(Receive(report, From(remote)), Error::InvalidRtcpPacket);
    EXPECT_EQ(Receive(report, From(remote), true), Error::Success);
    EXPECT_EQ(handler.seen.size(), 1u);
}

}  // namespace
