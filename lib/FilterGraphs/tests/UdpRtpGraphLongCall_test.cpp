/*
 * Runs two audio graphs against each other over loopback UDP for 61 simulated minutes and checks
 * that the heap stops growing after the first. Make gives a side its socket and graph, and Join
 * points it at the other side's port, so both Make calls come before either Join. Each Step then
 * pushes one frame per side, moves the clock 20 ms and ticks both media clocks. Pushing and
 * ticking run on the fixture's dispatcher, while the test thread drives the loop and reads the
 * counters.
 */
#include "FilterGraphs/UdpRtpGraph.h"

#include <gtest/gtest.h>
#include <cstddef>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

// The sanitizers' count of live heap bytes; absent in a plain build.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Codec;
using zor::medialib::CompressedMedia;
using zor::medialib::Error;
using zor::net::inet_address;
using zor::net::UdpPacketIO;
using udp_socket = boost::asio::ip::udp::socket;

class Source : public zor::medialib::filter_with_out_pin<zor::medialib::Filter,
                                                         zor::medialib::PutBufferOutputPin> {
public:
    const char* GetFilterName() const override { return "Source"; }
    zor::medialib::PutBufferOutputPin& out() { return out_pin; }
};

class Sink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                      zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media&) override {
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override { return Error::Success; }
    void OnStop(zor::medialib::IMediaPin*) override {}
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block*) override {
        ++frames;
        return Error::Success;
    }
    // Atomic, so the test thread can read the count without a call to the dispatcher.
    std::atomic<int> frames{0};
};

class Clock : public zor::medialib::MediaClock {
public:
    explicit Clock(zor::net::IOChannelDispatcher& d) : m_d(d) {}
    void Enable() override {}
    void Disable() override {}
    void DelayEnable() override {}
    void DelayDisable() override {}
    // The list changes only on the dispatcher, where TickOnThread also walks it, so it needs no
    // lock. SyncCall waits, which keeps the captured reference to l valid.
    void Subscribe(zor::medialib::media_clock_listener* l) override {
        m_d.SyncCall([&] { m_l.push_back(l); });
    }
    void Unsubscribe(zor::medialib::media_clock_listener* l) override {
        m_d.SyncCall([&] { std::erase(m_l, l); });
    }
    void Subscribe(const std::shared_ptr<zor::medialib::media_clock_listener>& l) override {
        add_listener(l);
    }
    void Unsubscribe(const std::shared_ptr<zor::medialib::media_clock_listener>& l) override {
        remove_listener(l);
    }
    zor::net::IOChannelDispatcher* GetDispatcher() override { return &m_d; }
    void set_interval(std::chrono::nanoseconds) override {}
    // Call it on the dispatcher only, since it walks m_l unguarded. All listeners get the same
    // time.
    void TickOnThread() {
        const zor::medialib::media_clock_time_point now(zor::base::MonotonicNow());
        for (auto* l : m_l)
            l->on_media_clock_event(now);
    }

private:
    zor::net::IOChannelDispatcher& m_d;
    // Not owned: a listener has to unsubscribe before it is destroyed.
    std::vector<zor::medialib::media_clock_listener*> m_l;
};

class LongCallTest : public zor::net::test::DispatcherFixture {
protected:
    struct Side {
        std::unique_ptr<UdpRtpGraph> graph;
        std::shared_ptr<UdpPacketIO> io;
        Source source;
        Sink sink;
        std::shared_ptr<Clock> clock;
    };
    // The graphs go first, while the sources, sinks and clocks they were joined to still exist. A
    // skipped test never calls Make, hence the null check.
    ~LongCallTest() override {
        for (Side* s : {&a, &b}) {
            if (s->graph) {
                s->graph->StopReceiving();
                s->graph->DisconnectChannels();
                s->graph.reset();
            }
        }
        // The packet IOs are released on the dispatcher, where they were created, and before the
        // list drops its own references to the sockets.
        m_dispatcher->SyncCall([this] {
            a.io.reset();
            b.io.reset();
            sockets.clear();
        });
    }
    void Make(Side& s, const std::string& name) {
        s.graph = std::make_unique<UdpRtpGraph>(name, zor::medialib::MEDIA_STREAM_AUDIO, 0);
        // Port 0 lets the kernel pick a free port; Join reads the real one back from the packet
        // IO.
        const inet_address local = inet_address::from_string("127.0.0.1:0");
        auto socket = std::make_shared<udp_socket>(*m_dispatcher);
        ASSERT_TRUE(
            zor::net::configure_socket(*socket, static_cast<std::uint16_t>(local.family())));
        ASSERT_TRUE(zor::net::bind(*socket, local, false));
        sockets.push_back(socket);
        s.io = m_dispatcher->SyncCall([&] {
            auto ch = std::make_unique<zor::net::UdpIOChannel>(
                name, socket, static_cast<std::uint16_t>(local.family()), 65535);
            return std::make_shared<UdpPacketIO>(std::move(ch), nullptr, m_dispatcher.get());
        });
        // The fixture owns the dispatcher, so this pointer has a deleter that does nothing.
        const std::shared_ptr<zor::net::IOChannelDispatcher> d(
            m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {});
        // With no second channel, RTCP shares the RTP socket, which is why Join passes each
        // address twice.
        ASSERT_EQ(s.graph->ConnectChannels(s.io, nullptr, d), Error::Success);
    }
    void Join(Side& s, const Side& p) {
        const inet_address me = s.io->getLocalIPv4Address();
        const inet_address peer = p.io->getLocalIPv4Address();
        ASSERT_TRUE(s.graph->SetTransportAddresses(me, me, peer, peer));
        s.graph->set_encoder_codec(codec);
        s.graph->add_input_codecs({codec});
        ASSERT_EQ(s.graph->connect_to_output(s.source), Error::Success);
        ASSERT_EQ(s.graph->connect_rtp_input_to(s.sink), Error::Success);
        // Only Step ticks this clock, so playout advances with the test's steps and not with real
        // time.
        s.clock = std::make_shared<Clock>(*m_dispatcher);
        s.graph->set_input_media_clock(s.clock);
        ASSERT_EQ(s.graph->StartReceiving(), Error::Success);
        ASSERT_EQ(s.graph->StartTransmitting(), Error::Success);
        s.graph->EnableRtcp();
        m_dispatcher->SyncCall([&] {
            EXPECT_EQ(s.source.out().OnMediaChange(CompressedMedia(true, codec)), Error::Success);
            EXPECT_EQ(s.source.out().OnStart(), Error::Success);
        });
    }
    void Step() {
        m_dispatcher->SyncCall([this] {
            for (Side* s : {&a, &b}) {
                // 160 bytes are 20 ms of G.722 at 64 kbit/s: 8000 bytes a second times 0.02. The
                // block only points at this buffer, which is gone after the iteration.
                std::vector<std::uint8_t> data(160, 0x33);
                mem_block block;
                block.data = data.data();
                block.length = 160;
                block.time = zor::base::MonotonicNow().count();
                block.payload_type = codec.payload_type;
                block.flags = MEMBLK_FLAG_MARKER;
                s->source.out().OnFrame(&block);
            }
        });
        Advance(20ms);
        m_dispatcher->SyncCall([this] {
            a.clock->TickOnThread();
            b.clock->TickOnThread();
        });
    }
    Codec codec = [] {
        Codec c;
        c.payload_class = zor::medialib::PayloadClass::G722;
        // RTP gives G.722 the static payload type 9 and a clock rate of 8000, although the codec
        // samples at 16 kHz.
        c.clock_rate = 8000;
        c.payload_type = 9;
        return c;
    }();
    std::vector<std::shared_ptr<udp_socket>> sockets;
    Side a, b;
};

// An hour of a call both ways on the test clock, with RTCP: after the first
// minute nothing accumulates per packet, frame or report.
TEST_F(LongCallTest, AnHourLongCallKeepsTheHeapFlatAfterTheFirstMinute) {
    // The weak symbol has a null address when no sanitizer runtime is linked in.
    if (__sanitizer_get_current_allocated_bytes == nullptr) {
        GTEST_SKIP() << "no heap count without a sanitizer";
    }
    Make(a, "udp.a");
    Make(b, "udp.b");
    Join(a, b);
    Join(b, a);
    constexpr int kStepsPerMinute = 3000;  // 20 ms each
    std::size_t firstMinute = 0;
    std::size_t highest = 0;
    // One minute for the baseline and 60 to compare with it. Each side is sent 61 * 3000 = 183000
    // frames and must play 180000, which leaves one minute's worth for start-up and frames still
    // queued.
    for (int minute = 1; minute <= 61; ++minute) {
        for (int i = 0; i < kStepsPerMinute; ++i) {
            Step();
        }
        Settle();
        const std::size_t now = __sanitizer_get_current_allocated_bytes();
        if (minute == 1) {
            firstMinute = now;
        }
        // Minute 1 counts too, so highest is never below firstMinute and the unsigned subtraction
        // below cannot wrap. The limit is tight: one byte kept per step would add 180000 bytes
        // over the hour, against 16384 allowed.
        highest = std::max(highest, now);
    }
    EXPECT_GE(a.sink.frames.load(), 60 * kStepsPerMinute);
    EXPECT_GE(b.sink.frames.load(), 60 * kStepsPerMinute);
    // Two streams gained about 144 kB a minute while played frames piled up.
    EXPECT_LE(highest - firstMinute, 16u * 1024) << "first minute " << firstMinute;
}

}  // namespace
}  // namespace FilterGraphs
