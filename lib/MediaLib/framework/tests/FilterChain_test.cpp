#include "zor/medialib/FilterChain.h"

#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/FilterChainDebug.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/NegoFilter.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/pin_overrider.h"

#include "zor/net/ConnectionDesc.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace zor::medialib {
namespace {

using zor::log::Priority;

TEST(ByteOrder, Readers) {
    const unsigned char b[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(read64(static_cast<const void*>(b)), 0x0000000100000002u);
    EXPECT_EQ(read64_word_pair(b), 0x0000000200000001u);
    const unsigned char c[] = {0x81, 0x82, 0x83, 0x84};
    EXPECT_EQ(read16(c), 0x8182);
    EXPECT_EQ(read24(c), 0x818283u);
    EXPECT_EQ(read32(c), 0x81828384u);
    EXPECT_EQ(swap_uint64(0x0102030405060708u), 0x0807060504030201u);
}

TEST(ByteOrder, WritersStoreBigEndian) {
    unsigned char out[9] = {};
    write24(out, 0x12345678);
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[1], 0x56);
    EXPECT_EQ(out[2], 0x78);
    EXPECT_EQ(out[3], 0x00);  // nothing beyond three bytes
    write16(out, 0xABCD);
    EXPECT_EQ(read16(out), 0xABCD);
    write32(out, 0xDEADBEEF);
    EXPECT_EQ(read32(out), 0xDEADBEEFu);
    write64(out, 0x0102030405060708u);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[7], 0x08);
    EXPECT_EQ(read64(static_cast<const void*>(out)), 0x0102030405060708u);
}

// A put-buffer filter with a pass-through "in"/"out" pair.
class Stage : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "Stage"; }
    PutBufferPin& input() { return in_pin; }
    PutBufferOutputPin& output() { return out_pin; }
};

// A filter whose working pins have other names.
class Encoder : public Filter, public IPutBufferPinOwner {
public:
    Encoder() : in(this), out(this) {
        AddPin(IN_ENCODED_PIN_NAME, &in);
        AddPin(OUT_ENCODED_PIN_NAME, &out);
    }
    const char* GetFilterName() const override { return "Encoder"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
    PutBufferPin in;
    PutBufferOutputPin out;
};

// Only an input pin.
class Drain : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Drain"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override {
        ++frames;
        return Error::Success;
    }
    IPin* input_peer() const { return in_pin.peer(); }
    int frames = 0;
};

TEST(FilterChain, ConnectOutToIn) {
    Stage u, t;
    EXPECT_EQ(connect_out_to_in(&u, OUT_PIN_NAME, IN_PIN_NAME, &t), Error::Success);
    EXPECT_EQ(t.input().peer(), &u.output());
    Stage w;
    EXPECT_EQ(connect_out_to_in(&w.output(), IN_PIN_NAME, &t), Error::Success);
    EXPECT_EQ(t.input().peer(), &w.output());
    EXPECT_FALSE(u.output().is_connected());
}

TEST(FilterChain, ConnectWithAMissingNameThrowsAndConnectsNothing) {
    Stage u, t;
    try {
        connect_out_to_in(&u, "nope", IN_PIN_NAME, &t);
        FAIL() << "no throw";
    } catch (Error e) {
        EXPECT_EQ(e, Error::NoSuchPin);
    }
    EXPECT_THROW(connect_out_to_in(&u, OUT_PIN_NAME, "nope", &t), Error);
    EXPECT_FALSE(u.output().is_connected());
    EXPECT_FALSE(t.input().is_connected());
}

TEST(FilterChain, InsertFilterBefore) {
    Stage u, f, t;
    ASSERT_EQ(connect_out_to_in(&u, OUT_PIN_NAME, IN_PIN_NAME, &t), Error::Success);
    EXPECT_EQ(insert_filter_before(IN_PIN_NAME, &f, OUT_PIN_NAME, IN_PIN_NAME, &t), Error::Success);
    EXPECT_EQ(f.input().peer(), &u.output());
    EXPECT_EQ(t.input().peer(), &f.output());
    // Data now runs through F.
    Drain d;
    ASSERT_EQ(connect_out_to_in(&t, OUT_PIN_NAME, IN_PIN_NAME, &d), Error::Success);
    mem_block block;
    EXPECT_EQ(u.output().OnFrame(&block), Error::Success);
    EXPECT_EQ(d.frames, 1);
}

TEST(FilterChain, InsertBeforeAnUnfedPinStillConnectsTheFilter) {
    Stage f, t;
    EXPECT_EQ(insert_filter_before(IN_PIN_NAME, &f, OUT_PIN_NAME, IN_PIN_NAME, &t), Error::Success);
    EXPECT_EQ(t.input().peer(), &f.output());
    EXPECT_FALSE(f.input().is_connected());
}

TEST(FilterChain, InsertWithAMissingPinThrowsAndLeavesTheChain) {
    Stage u, t;
    Encoder e;
    ASSERT_EQ(connect_out_to_in(&u, OUT_PIN_NAME, IN_PIN_NAME, &t), Error::Success);
    EXPECT_THROW(insert_filter_before("missing", &e, OUT_ENCODED_PIN_NAME, IN_PIN_NAME, &t), Error);
    EXPECT_EQ(t.input().peer(), &u.output());  // untouched
}

TEST(PinOverrider, ExposesOtherNamesAsStandardOnes) {
    Encoder e;
    pin_overrider o(&e, IN_ENCODED_PIN_NAME, OUT_ENCODED_PIN_NAME);
    EXPECT_STREQ(o.GetFilterName(), "pin_overrider");
    EXPECT_EQ(o.find_pin(IN_PIN_NAME), &e.in);
    EXPECT_EQ(o.find_pin(OUT_PIN_NAME), &e.out);
    // Connecting the overrider connects the wrapped pins themselves.
    Stage up;
    Drain down;
    ASSERT_EQ(connect_out_to_in(&up, OUT_PIN_NAME, IN_PIN_NAME, &o), Error::Success);
    ASSERT_EQ(connect_out_to_in(&o, OUT_PIN_NAME, IN_PIN_NAME, &down), Error::Success);
    EXPECT_EQ(e.in.peer(), &up.output());
    EXPECT_EQ(down.input_peer(), &e.out);

    pin_overrider moved(std::move(o));
    EXPECT_EQ(moved.find_pin(IN_PIN_NAME), &e.in);
    EXPECT_EQ(moved.find_pin(OUT_PIN_NAME), &e.out);
    EXPECT_EQ(o.find_pin(IN_PIN_NAME), &e.in);  // the source keeps its registrations
}

TEST(PinOverrider, MissingStandardPinIsSkippedOtherNamesThrow) {
    Drain d;  // no "out"
    pin_overrider o(&d, IN_PIN_NAME, OUT_PIN_NAME);
    EXPECT_NE(o.find_pin(IN_PIN_NAME), nullptr);
    EXPECT_EQ(o.find_pin(OUT_PIN_NAME), nullptr);
    EXPECT_THROW(pin_overrider(&d, IN_PIN_NAME, OUT_ENCODED_PIN_NAME), Error);
}

// Counts packets reaching its packet input.
class PacketSink : public Filter, public packet_pin_owner {
public:
    PacketSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "PacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        last = packet;
        ++count;
        return result;
    }
    packet_filter_pin in;
    std::shared_ptr<Packet> last;
    int count = 0;
    Error result = Error::Success;
};

TEST(NegoFilter, SwitchesBetweenOutputs) {
    NegoFilter n;
    EXPECT_STREQ(n.GetFilterName(), "NegoFilter");
    PacketSink normal, nego;
    ASSERT_EQ(connect_out_to_in(&n, OUT_PIN_NAME, IN_PIN_NAME, &normal), Error::Success);
    ASSERT_EQ(connect_out_to_in(&n, NEGO_OUT_PIN_NAME, IN_PIN_NAME, &nego), Error::Success);
    auto* input = static_cast<packet_pin*>(n.get_pin(IN_PIN_NAME));
    auto packet = std::make_shared<Packet>();
    zor::net::ConnectionDesc conn;

    EXPECT_EQ(input->on_packet(packet, conn, nullptr), Error::Success);
    EXPECT_EQ(normal.count, 1);
    n.Enable(true);
    nego.result = Error::SkipFrames;
    EXPECT_EQ(input->on_packet(packet, conn, nullptr), Error::SkipFrames);
    EXPECT_EQ(nego.count, 1);
    EXPECT_EQ(nego.last, packet);
    n.Enable(false);
    input->on_packet(packet, conn, nullptr);
    EXPECT_EQ(normal.count, 2);
    EXPECT_EQ(nego.count, 1);
}

TEST(NegoFilter, UnconnectedOutputGives21) {
    NegoFilter n;
    auto* input = static_cast<packet_pin*>(n.get_pin(IN_PIN_NAME));
    EXPECT_EQ(input->on_packet(std::make_shared<Packet>(), zor::net::ConnectionDesc(), nullptr),
              Error::NotConnected);
}

TEST(NegoFilter, EnableLogsOnlyChanges) {
    zor::net::test::LogCapture log("medialib.negofilter", Priority::Debug);
    NegoFilter n;
    n.Enable(false);
    n.Enable(true);
    n.Enable(true);
    n.Enable(false);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"enabled", "disabled"}));
}

TEST(NegoFilter, DestructionDisconnectsItsPins) {
    PacketSink sink;
    {
        NegoFilter n;
        ASSERT_EQ(connect_out_to_in(&n, NEGO_OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    }
    EXPECT_FALSE(sink.in.is_connected());
}

TEST(FilterChainDebug, RecordsTheLastControlCall) {
    Stage source;
    FilterChainDebug debug;
    Drain drain;
    ASSERT_EQ(connect_out_to_in(&source, OUT_PIN_NAME, IN_PIN_NAME, &debug), Error::Success);
    ASSERT_EQ(connect_out_to_in(&debug, OUT_PIN_NAME, IN_PIN_NAME, &drain), Error::Success);
    EXPECT_EQ(debug.state, 0);
    AudioMedia media;
    EXPECT_EQ(source.output().OnMediaChange(media), Error::Success);
    EXPECT_EQ(debug.state, 1);
    EXPECT_EQ(source.output().OnStart(), Error::Success);
    EXPECT_EQ(debug.state, 2);
    mem_block block;
    EXPECT_EQ(source.output().OnFrame(&block), Error::Success);
    EXPECT_EQ(debug.state, 2);
    EXPECT_EQ(drain.frames, 1);
    source.output().OnStop();
    EXPECT_EQ(debug.state, 0);
}

TEST(MediaChainRestart, MarksTheThreadWhileTheOuterMarkerLives) {
    EXPECT_FALSE(media_chain_restart::is_restart());
    {
        media_chain_restart none(false);
        EXPECT_FALSE(media_chain_restart::is_restart());
    }
    {
        auto outer = std::make_unique<media_chain_restart>(true);
        EXPECT_TRUE(media_chain_restart::is_restart());
        {
            media_chain_restart inner(true);
            EXPECT_TRUE(media_chain_restart::is_restart());
        }
        EXPECT_TRUE(media_chain_restart::is_restart());  // the inner one set nothing
        bool seenElsewhere = true;
        std::thread([&] { seenElsewhere = media_chain_restart::is_restart(); }).join();
        EXPECT_FALSE(seenElsewhere);
        outer.reset();
        EXPECT_FALSE(media_chain_restart::is_restart());
    }
}

TEST(ShouldAlwaysSucceed, SuccessPassesFailureIsLoggedAndThrown) {
    zor::net::test::LogCapture log("medialib.pins", Priority::Error);
    ShouldAlwaysSucceed(Error::Success);
    EXPECT_TRUE(log.Messages().empty());
    Stage u;
    Drain d;
    try {
        ShouldAlwaysSucceed(connect_out_to_in(&d, IN_PIN_NAME, IN_PIN_NAME, &u));
        FAIL() << "no throw";
    } catch (Error e) {
        EXPECT_EQ(e, Error::CannotConnect);
    }
    ASSERT_EQ(log.Messages().size(), 1u);
    const std::string m = log.Messages()[0];
    EXPECT_NE(m.find("connect_out_to_in(&d, IN_PIN_NAME, IN_PIN_NAME, &u)"), std::string::npos);
    EXPECT_NE(m.find("FilterChain_test.cpp"), std::string::npos);
    EXPECT_NE(m.find("20"), std::string::npos);
}

// Every link of a sequence is tried; the first failure is the result.
TEST(FilterChain, SequentialConnectionTriesEveryLinkAndKeepsTheFirstError) {
    {
        Stage a, b, c;
        Drain d;
        EXPECT_EQ(connect_out_to_in_sequentially(a, b, c, d), Error::Success);
        mem_block block;
        EXPECT_EQ(a.output().OnFrame(&block), Error::Success);
        EXPECT_EQ(d.frames, 1);
    }
    {
        // The encoder has neither "in" nor "out": two missing-pin links,
        // then a mismatched kind; the links after them still connect.
        Stage a, b;
        Encoder e;
        PacketSink packets;
        Drain d;
        EXPECT_EQ(connect_out_to_in_sequentially(a, e, b, packets), Error::NoSuchPin);
        EXPECT_FALSE(a.output().is_connected());
        EXPECT_EQ(connect_out_to_in_sequentially(a, packets, b, d), Error::CannotConnect);
        EXPECT_EQ(d.input_peer(), &b.output());
    }
    {
        // A pin view stands in for a filter with other pin names.
        Stage a;
        Encoder e;
        Drain d;
        pin_overrider view(&e, IN_ENCODED_PIN_NAME, OUT_ENCODED_PIN_NAME);
        EXPECT_EQ(connect_out_to_in_sequentially(a, view, d), Error::Success);
        EXPECT_EQ(e.in.peer(), &a.output());
        EXPECT_EQ(d.input_peer(), &e.out);
    }
}

}  // namespace
}  // namespace zor::medialib
