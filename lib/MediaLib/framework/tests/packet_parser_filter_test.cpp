/*
 * Tests the two filters on either side of a Packet: packet_parser_filter turns received datagrams
 * into packets, and packet_to_data_filter writes packets out as bytes. PacketSink and DataSink end
 * the chains, record what arrives and return a result that the test can set. The fixtures connect
 * filter and sink in SetUp and send through the filter's input pin; delivery happens within that
 * call, so the sink can be read right after it. The last test joins both filters and expects the
 * original bytes back.
 */
#include "zor/medialib/packet_parser_filter.h"

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/packet_to_data_filter.h"

#include "zor/net/ConnectionDesc.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Acts as both the filter and the owner of its pin, which calls back into on_packet. It keeps a
// reference to each packet, so a packet cannot return to the parser's pool until the packets
// vector is cleared.
class PacketSink : public Filter, public packet_pin_owner {
public:
    PacketSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "PacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override {
        packets.push_back(packet);
        lastRemotePort = connection.remote.port();
        hadMedia = media != nullptr;
        return result;
    }
    packet_filter_pin in;
    std::vector<std::shared_ptr<Packet>> packets;
    unsigned lastRemotePort = 0;
    bool hadMedia = false;
    Error result = Error::Success;
};

// Copies the bytes of each datagram, because the sender reuses its buffer for the next one. The
// raw pointers are kept only to compare addresses and must not be read through later.
class DataSink : public Filter, public IDataPinOwner {
public:
    DataSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "DataSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc&) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        datagrams.emplace_back(b, b + length);
        buffers.push_back(data);
        return result;
    }
    DataPin in;
    std::vector<Bytes> datagrams;
    std::vector<void*> buffers;
    Error result = Error::Success;
};

// Version 2, payload type 96, sequence 1, timestamp 2, SSRC 3, `cc` CSRCs
// 100, 101, ... and an audio-level element with identifier 3 and 0x85.
Bytes Datagram(unsigned cc) {
    // 0x90 is version 2 with the extension bit set. The low four bits hold the CSRC count, so cc
    // may be 15 at most; with cc = 2 the byte is 0x92.
    Bytes b = {static_cast<std::uint8_t>(0x90 | cc), 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    for (unsigned i = 0; i < cc; ++i) {
        b.insert(b.end(), {0, 0, 0, static_cast<std::uint8_t>(100 + i)});
    }
    // 0xBEDE marks one-byte element headers and the 1 means one 32-bit word of elements. 0x30 is
    // identifier 3 with one byte of data, 0x85 is that byte and two zeros pad the word. 0xAA 0xBB
    // is the payload.
    b.insert(b.end(), {0xBE, 0xDE, 0, 1, 0x30, 0x85, 0, 0, 0xAA, 0xBB});
    return b;
}

class ParserTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(&parser, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        connection.remote = zor::net::inet_address::host_addr_to_ipv4(0x7F000001, 5004);
    }

    // The datagram is a local copy that is gone when Feed returns, while the sink still holds the
    // packet. The parser therefore must not leave the packet pointing into the datagram.
    Error Feed(Bytes bytes, packet_ext_info info = {}) {
        auto* in = static_cast<IReceivedDataPin*>(parser.get_pin(IN_PIN_NAME));
        return in->OnData(bytes.data(), bytes.size(), info, connection);
    }

    packet_parser_filter parser;
    PacketSink sink;
    zor::net::ConnectionDesc connection;
};

TEST_F(ParserTest, PassesParsedPacketsWithReceiveInfo) {
    EXPECT_STREQ(parser.GetFilterName(), "packet_parser_filter");
    packet_ext_info info;
    info.receive_time = Packet::time_point(123ms);
    info.retransmitted = true;
    EXPECT_EQ(Feed(Datagram(1), info), Error::Success);
    ASSERT_EQ(sink.packets.size(), 1u);
    const Packet& p = *sink.packets[0];
    EXPECT_EQ(p.arrival_time, Packet::time_point(123ms));
    EXPECT_TRUE(p.retransmitted());
    // Just 0xAA 0xBB: the header, the CSRC and the extension do not count as payload.
    EXPECT_EQ(p.payload_length, 2u);
    EXPECT_FALSE(p.has_audio_level());  // no extension map installed yet
    EXPECT_EQ(sink.lastRemotePort, 5004u);
    EXPECT_FALSE(sink.hadMedia);
}

TEST_F(ParserTest, RejectedDatagramGives18AndNoPacket) {
    // Twelve bytes are enough for the fixed header, but 0x40 carries version 1 where 2 is
    // required.
    EXPECT_EQ(Feed({0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Error::ResourceFailure);
    EXPECT_TRUE(sink.packets.empty());
}

TEST_F(ParserTest, OutputResultIsReturned) {
    sink.result = Error::SkipFrames;
    EXPECT_EQ(Feed(Datagram(0)), Error::SkipFrames);
}

TEST_F(ParserTest, ExtensionMapIsTakenOverByTheNextDatagram) {
    // The map goes from kind to identifier on the wire, so {2, 3} says that kind 2, the audio
    // level, arrives as identifier 3, which is what Datagram writes.
    parser.set_rtp_header_extension(
        std::make_unique<std::map<std::uint8_t, std::uint8_t>>(rtp_extension_mapping{{2, 3}}));
    Feed(Datagram(0));
    ASSERT_EQ(sink.packets.size(), 1u);
    EXPECT_TRUE(sink.packets[0]->has_audio_level());
    // 0xFA is 0x85 with its low seven bits inverted: 5 becomes 127 - 5 = 122, or 0x7A, and the top
    // bit stays set.
    EXPECT_EQ(sink.packets[0]->get_audio_level(), 0xFA);
    parser.set_rtp_header_extension(nullptr);  // an empty map
    Feed(Datagram(0));
    EXPECT_FALSE(sink.packets[1]->has_audio_level());
}

// A map installed from another thread while datagrams flow.
TEST_F(ParserTest, ExtensionMapFromAnotherThread) {
    // The maps alternate between identifiers 4 and 3, and only 3 matches the datagrams. What the
    // packets contain during the race is thus left unchecked; the test is about concurrent
    // installation.
    std::thread installer([&] {
        for (int i = 0; i < 100; ++i) {
            parser.set_rtp_header_extension(std::make_unique<std::map<std::uint8_t, std::uint8_t>>(
                rtp_extension_mapping{{2, static_cast<std::uint8_t>(i % 2 ? 3 : 4)}}));
        }
        parser.set_rtp_header_extension(
            std::make_unique<std::map<std::uint8_t, std::uint8_t>>(rtp_extension_mapping{{2, 3}}));
    });
    for (int i = 0; i < 200; ++i) {
        Feed(Datagram(0));
    }
    installer.join();
    // After the join the last installed map, {2, 3}, is certain to be pending or in use. Clearing
    // the sink makes index 0 the packet parsed with it.
    sink.packets.clear();
    Feed(Datagram(0));
    EXPECT_TRUE(sink.packets[0]->has_audio_level());
}

// cc is the number of CSRCs in the datagram, contributed is the source the parser should add, with
// 0 for none, and csrcs is the list expected in the packet.
struct CsrcCase {
    const char* name;
    unsigned cc;
    std::uint32_t contributed;
    std::vector<std::uint32_t> csrcs;
};

class ParserCsrcs : public ParserTest, public testing::WithParamInterface<CsrcCase> {};

TEST_P(ParserCsrcs, ContributedSourceIsAppended) {
    const CsrcCase& c = GetParam();
    parser.set_contributed_source_id(c.contributed);
    ASSERT_EQ(Feed(Datagram(c.cc)), Error::Success);
    const auto& csrcs = sink.packets.at(0)->csrcs;
    EXPECT_EQ(std::vector<std::uint32_t>(csrcs.begin(), csrcs.end()), c.csrcs);
}

std::vector<std::uint32_t> Range(std::uint32_t first, unsigned count) {
    std::vector<std::uint32_t> v;
    for (unsigned i = 0; i < count; ++i) {
        v.push_back(first + i);
    }
    return v;
}

std::vector<std::uint32_t> Plus(std::vector<std::uint32_t> v, std::uint32_t last) {
    v.push_back(last);
    return v;
}

// The CSRC count has four bits, so a packet can list 15 at most. With 14 present, 77 takes the
// last place; with 15 present, it replaces the final entry, 114, and 100 to 113 stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserCsrcs,
    testing::Values(CsrcCase{"Off", 2, 0, {100, 101}}, CsrcCase{"NoCsrcs", 0, 77, {77}},
                    CsrcCase{"Two", 2, 77, {100, 101, 77}},
                    CsrcCase{"Fourteen", 14, 77, Plus(Range(100, 14), 77)},
                    CsrcCase{"FifteenLosesTheLast", 15, 77, Plus(Range(100, 14), 77)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParserTest, PacketsComeFromThePool) {
    Feed(Datagram(0));
    // The sink held the only reference, so clearing it sends the packet and its buffer back to the
    // pool. The next datagram takes the packet out again.
    sink.packets.clear();
    EXPECT_EQ(parser.pool().idle_packets(), 1u);
    EXPECT_EQ(parser.pool().idle_buffers(), 1u);
    Feed(Datagram(0));
    EXPECT_EQ(parser.pool().idle_packets(), 0u);
}

// --- packet_to_data_filter ---

class ToDataTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    }

    // Sends with a default connection and no media, so the filter has to manage with the packet
    // alone.
    Error Send(const std::shared_ptr<Packet>& p) {
        auto* in = static_cast<packet_pin*>(filter.get_pin(IN_PIN_NAME));
        return in->on_packet(p, zor::net::ConnectionDesc(), nullptr);
    }

    // A packet of `length` bytes on the wire (fixed header only).
    static std::shared_ptr<Packet> OfLength(std::uint32_t length, bool marker = false) {
        auto p = std::make_shared<Packet>();
        p->marker = marker;
        p->sequence_number = 9;
        p->ssrc = 10;
        // length must be at least 12, the size of the fixed header, or this unsigned subtraction
        // wraps round to a huge value.
        p->payload_length = length - 12;
        // The empty parentheses zero the payload, so the filter never copies uninitialised bytes.
        p->payload = std::shared_ptr<std::uint8_t>(new std::uint8_t[length - 12](),
                                                   std::default_delete<std::uint8_t[]>());
        return p;
    }

    packet_to_data_filter filter;
    DataSink sink;
};

TEST_F(ToDataTest, SerialisesIntoTheCachedBuffer) {
    EXPECT_STREQ(filter.GetFilterName(), "packet_to_data_filter");
    const Bytes wire = {0x90, 96,   0,    1, 0, 0,    0,    2, 0, 0,    0,
                        3,    0xBE, 0xDE, 0, 1, 0x30, 0x85, 0, 0, 0xAA, 0xBB};
    auto p = Packet::parse(wire.data(), static_cast<std::uint32_t>(wire.size()), {{2, 3}}, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Send(p), Error::Success);
    ASSERT_EQ(sink.datagrams.size(), 1u);
    // Byte 16 comes after the 12-byte header and the 4-byte extension header. It changes from
    // 0x30, identifier 3, to 0x20, because the element's kind is 2.
    Bytes expected = wire;
    expected[16] = 0x20;  // written with the kind as identifier
    EXPECT_EQ(sink.datagrams[0], expected);
}

TEST_F(ToDataTest, BufferGrowsToTwiceTheNeedAndIsReused) {
    EXPECT_EQ(filter.cached_buffer_capacity(), 1500u);
    ASSERT_EQ(Send(OfLength(1400)), Error::Success);  // 1432 needed
    EXPECT_EQ(filter.cached_buffer_capacity(), 1500u);
    // The need is the packet length plus 32, here 1532, which exceeds 1500, so the new capacity is
    // 2 * 1532 = 3064. A packet of 3032 then needs exactly 3064 and causes no growth, and the
    // equal addresses show that the buffer was reused.
    ASSERT_EQ(Send(OfLength(1500)), Error::Success);  // 1532 needed
    EXPECT_EQ(filter.cached_buffer_capacity(), 3064u);
    ASSERT_EQ(Send(OfLength(3032)), Error::Success);  // exactly 3064
    EXPECT_EQ(filter.cached_buffer_capacity(), 3064u);
    EXPECT_EQ(sink.buffers[1], sink.buffers[2]);
    EXPECT_EQ(sink.datagrams[2].size(), 3032u);
}

TEST_F(ToDataTest, PaddingCountsTowardsTheNeed) {
    // The padding adds to the room needed, 1400 + 32 + 100 = 1532, and so forces growth. It adds
    // nothing to the datagram, which is still 1400 bytes.
    filter.set_additional_buffer_padding(100);
    ASSERT_EQ(Send(OfLength(1400)), Error::Success);  // 1532 needed
    EXPECT_EQ(filter.cached_buffer_capacity(), 3064u);
    EXPECT_EQ(sink.datagrams[0].size(), 1400u);
}

TEST_F(ToDataTest, ErrorsAreLoggedAndReturned) {
    // The capture has to exist before the packet is sent, or the messages would be missed.
    zor::net::test::LogCapture log("medialib.packet_to_data_filter");
    sink.result = Error::NetworkFailure;
    EXPECT_EQ(Send(OfLength(20, true)), Error::NetworkFailure);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"on packet: seq 9, marker, ssrc: 10",
                                                        "on packet: error code 13"}));
    EXPECT_EQ(filter.cached_buffer_capacity(), 1500u);  // put back after a failure too
}

TEST_F(ToDataTest, UnconnectedOutputGives21) {
    // A filter of its own, since SetUp has already connected the fixture's one.
    packet_to_data_filter lone;
    auto* in = static_cast<packet_pin*>(lone.get_pin(IN_PIN_NAME));
    EXPECT_EQ(in->on_packet(OfLength(20), zor::net::ConnectionDesc(), nullptr),
              Error::NotConnected);
}

// Parsed by the parser filter, written by the data filter: the same bytes.
TEST(PacketFilters, ParserThenDataFilterRoundTrip) {
    packet_parser_filter parser;
    packet_to_data_filter writer;
    DataSink sink;
    ASSERT_EQ(connect_out_to_in(&parser, OUT_PIN_NAME, IN_PIN_NAME, &writer), Error::Success);
    ASSERT_EQ(connect_out_to_in(&writer, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    // Kinds and identifiers are equal here, so writing the kind as identifier would change
    // nothing.
    parser.set_rtp_header_extension(std::make_unique<std::map<std::uint8_t, std::uint8_t>>(
        rtp_extension_mapping{{1, 1}, {2, 2}}));
    // 0x82 is version 2 without an extension and with two CSRCs, 0xE0 is the marker bit with
    // payload type 96, and the sequence number is the largest possible. The payload is the single
    // byte 0x42. The writer must not add an extension that was absent.
    Bytes wire = {0x82, 0xE0, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0x42};
    auto* in = static_cast<IReceivedDataPin*>(parser.get_pin(IN_PIN_NAME));
    ASSERT_EQ(in->OnData(wire.data(), wire.size(), {}, zor::net::ConnectionDesc()), Error::Success);
    ASSERT_EQ(sink.datagrams.size(), 1u);
    EXPECT_EQ(sink.datagrams[0], wire);
}

}  // namespace
}  // namespace zor::medialib
