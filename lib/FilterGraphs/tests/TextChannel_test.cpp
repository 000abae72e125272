#include "FilterGraphs/TextChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FilterGraphs/TextRTPGraph.h"
#include "LogCapture.h"
#include "LoopbackSockets.h"
#include "SdesKeys.h"
#include "SimulatedClock.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaClock.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/t140/message.h"

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;

zor::medialib::Codec T140Codec(std::uint8_t payloadType = 98) {
    zor::medialib::Codec codec;
    codec.payload_class = zor::medialib::PayloadClass::T140;
    codec.clock_rate = 1000;
    codec.payload_type = payloadType;
    return codec;
}

struct Event {
    char kind;  // 'n' new, 'e' edited
    std::string source;
    int id;
    std::string text;
    friend bool operator==(const Event&, const Event&) = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << '(' << e.source << ',' << e.id << ",\"" << e.text << "\")";
}

// What a channel's subscribers saw; slots run on the channel's clock thread.
class EventLog {
public:
    void Attach(TextChannel& channel) {
        channel.connect(TextChannel::new_incoming_message_tag{},
                        [this](const std::string& s, int id, const std::string& t) {
                            Add({'n', s, id, t});
                        });
        channel.connect(TextChannel::incoming_message_edited_tag{},
                        [this](const std::string& s, int id, const std::string& t) {
                            Add({'e', s, id, t});
                        });
    }
    std::vector<Event> Get() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t Size() const { return Get().size(); }

private:
    void Add(Event e) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// One end of a call's text stream on 127.0.0.1.
struct Side {
    std::shared_ptr<zor::net::IOChannelDispatcher> net;
    test::LoopbackRtpPair sockets;
    TextRTPGraph* graph = nullptr;
    std::shared_ptr<TextChannel> channel;
    EventLog events;

    Side(const std::string& name, bool rtcpMux)
        : net(zor::net::IOChannelDispatcher::Create(name + ".net", zor::base::Thread::Normal)),
          sockets(test::BindLoopbackRtpPair(net, name, rtcpMux)),
          graph(new TextRTPGraph("udp.text", TextChannel::MEDIA_TYPE)),
          channel(std::make_shared<TextChannel>(graph)) {
        EXPECT_EQ(graph->ConnectChannels(sockets.rtp, sockets.rtcp, net), Error::Success);
        events.Attach(*channel);
    }
    ~Side() {
        channel.reset();
        sockets = {};
    }
    void Toward(const Side& far) {
        graph->SetTransportAddresses(sockets.RtpAddress(), sockets.RtcpAddress(),
                                     far.sockets.RtpAddress(), far.sockets.RtcpAddress());
    }
    void Start(const std::string& author) {
        channel->codec_graph.apply_decoders({T140Codec()});
        ASSERT_EQ(channel->StartReceiving(), Error::Success);
        channel->rtp_payload_max_size(1400);
        channel->codec_graph.apply_encoder(T140Codec());
        ASSERT_EQ(channel->StartTransmitting(), Error::Success);
        channel->local_source = author;
    }
    t140::message Message(int id, const std::string& text) const {
        return t140::message(id, channel->local_source, text, false);
    }
    void Settle() {
        net->SyncCall([] {});
        channel->media_clock()->GetDispatcher()->SyncCall([] {});
    }
};

class TextChannelTest : public ::testing::Test {
protected:
    // Installed before any dispatcher or clock thread exists.
    zor::base::test::SimulatedClock m_sim;

    void TearDown() override { zor::medialib::DispatcherClock::WaitForHandedOffThreads(); }

    // Moves the simulated time in transmitter ticks until `done`, giving the
    // sockets' and clocks' threads a turn after each step; at most 60 s.
    bool RunUntil(std::vector<Side*> sides, const std::function<bool()>& done) {
        for (int step = 0; step < 3000; ++step) {
            for (Side* side : sides) {
                side->Settle();
            }
            if (done()) {
                return true;
            }
            m_sim.Advance(20ms);
        }
        return false;
    }
    // A further two seconds: nothing more may arrive.
    void RunOn(std::vector<Side*> sides) {
        for (int step = 0; step < 100; ++step) {
            m_sim.Advance(20ms);
            for (Side* side : sides) {
                side->Settle();
            }
        }
    }
};

struct ExchangeCase {
    const char* name;
    bool rtcpMux;
    bool sdes;
};

class TextChannelExchange : public TextChannelTest,
                            public ::testing::WithParamInterface<ExchangeCase> {};

// Messages and edits both ways, each event exactly once with its author.
TEST_P(TextChannelExchange, MessagesAndEditsArriveOnceWithTheirAuthor) {
    Side a("a", GetParam().rtcpMux);
    Side b("b", GetParam().rtcpMux);
    a.Toward(b);
    b.Toward(a);
    if (GetParam().sdes) {
        ASSERT_EQ(a.graph->SetTransmitSRTPProfile(test::MakeSdesProfiles(11)), Error::Success);
        ASSERT_EQ(b.graph->SetReceiveSRTPProfile(test::MakeSdesProfiles(11)), Error::Success);
        ASSERT_EQ(b.graph->SetTransmitSRTPProfile(test::MakeSdesProfiles(23)), Error::Success);
        ASSERT_EQ(a.graph->SetReceiveSRTPProfile(test::MakeSdesProfiles(23)), Error::Success);
    }
    a.Start("alice");
    b.Start("bob");

    // A message longer than one packet is cut and joined again.
    const std::string longText(3000, 'x');
    EXPECT_EQ(a.channel->submit_message(a.Message(101, "hello")), 101);
    EXPECT_EQ(a.channel->submit_message(a.Message(102, longText)), 102);
    EXPECT_TRUE(a.channel->edit_message(a.Message(101, "hello!")));
    // The same edit again changes nothing at the far end.
    EXPECT_TRUE(a.channel->edit_message(a.Message(101, "hello!")));
    EXPECT_EQ(b.channel->submit_message(b.Message(101, "hi alice")), 101);

    const std::vector<Event> atB = {
        {'n', "alice", 101, "hello"}, {'n', "alice", 102, longText}, {'e', "alice", 101, "hello!"}};
    const std::vector<Event> atA = {{'n', "bob", 101, "hi alice"}};
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.events.Size() >= 3 && a.events.Size() >= 1; }));
    RunOn({&a, &b});
    EXPECT_EQ(b.events.Get(), atB);
    EXPECT_EQ(a.events.Get(), atA);
    // Nobody hears itself.
    EXPECT_EQ(b.channel->history().find("bob", 101), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, TextChannelExchange,
                         ::testing::Values(ExchangeCase{"Plain", false, false},
                                           ExchangeCase{"PlainRtcpMux", true, false},
                                           ExchangeCase{"Sdes", false, true},
                                           ExchangeCase{"SdesRtcpMux", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// SRTP is really on the path: a receiver with another key delivers nothing.
TEST_F(TextChannelTest, WrongSdesKeyDeliversNothing) {
    Side a("a", true);
    Side b("b", true);
    a.Toward(b);
    b.Toward(a);
    ASSERT_EQ(a.graph->SetTransmitSRTPProfile(test::MakeSdesProfiles(11)), Error::Success);
    ASSERT_EQ(b.graph->SetReceiveSRTPProfile(test::MakeSdesProfiles(12)), Error::Success);
    a.Start("alice");
    b.Start("bob");
    a.channel->submit_message(a.Message(1, "secret"));
    RunOn({&a, &b});
    EXPECT_TRUE(b.events.Get().empty());
}

// Point to point the far end is the author whatever the wire says; a focus
// (no remote source) reports the wire's authors.
TEST_F(TextChannelTest, RemoteSourceNamesTheAuthor) {
    Side a("a", true);
    Side b("b", true);
    a.Toward(b);
    b.Toward(a);
    b.channel->remote_source = "sip:alice@example.org";
    a.Start("alice");
    b.Start("bob");
    a.channel->submit_message(t140::message(5, "someone else", "one", false));
    a.channel->edit_message(t140::message(5, "alice", "two", false));
    a.channel->submit_message(a.Message(6, "three"));
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.events.Size() >= 3; }));
    RunOn({&a, &b});
    const std::vector<Event> expected = {{'n', "sip:alice@example.org", 5, "one"},
                                         {'e', "sip:alice@example.org", 5, "two"},
                                         {'n', "sip:alice@example.org", 6, "three"}};
    EXPECT_EQ(b.events.Get(), expected);
}

// What is still queued when transmission stops reaches the far end.
TEST_F(TextChannelTest, QueuedMessagesAreSentAtStopTransmitting) {
    Side a("a", true);
    Side b("b", true);
    a.Toward(b);
    b.Toward(a);
    a.Start("alice");
    b.Start("bob");
    for (int id = 1; id <= 5; ++id) {
        a.channel->submit_message(a.Message(id, "m" + std::to_string(id)));
    }
    a.channel->StopTransmitting();
    EXPECT_FALSE(a.graph->IsTransmitting());
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.events.Size() >= 5; }));
    RunOn({&a, &b});
    std::vector<Event> expected;
    for (int id = 1; id <= 5; ++id) {
        expected.push_back({'n', "alice", id, "m" + std::to_string(id)});
    }
    EXPECT_EQ(b.events.Get(), expected);
}

// After both directions stopped, a restart runs on a fresh clock and text
// flows again both ways.
TEST_F(TextChannelTest, RestartAfterBothDirectionsStopped) {
    Side a("a", false);
    Side b("b", false);
    a.Toward(b);
    b.Toward(a);
    a.Start("alice");
    b.Start("bob");
    a.channel->submit_message(a.Message(1, "before"));
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.events.Size() >= 1; }));
    const auto oldClock = a.channel->media_clock();
    a.channel->StopTransmitting();
    a.channel->StopReceiving();
    ASSERT_NE(a.channel->media_clock(), oldClock);
    a.Start("alice");
    a.channel->submit_message(a.Message(2, "after"));
    b.channel->submit_message(b.Message(3, "back"));
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.events.Size() >= 2 && a.events.Size() >= 1; }));
    RunOn({&a, &b});
    const std::vector<Event> atB = {{'n', "alice", 1, "before"}, {'n', "alice", 2, "after"}};
    const std::vector<Event> atA = {{'n', "bob", 3, "back"}};
    EXPECT_EQ(b.events.Get(), atB);
    EXPECT_EQ(a.events.Get(), atA);
}

TEST_F(TextChannelTest, OutsideTransmissionNothingIsSent) {
    Side a("a", true);
    zor::net::test::LogCapture log("media.channel", zor::log::Priority::Warn);
    EXPECT_EQ(a.channel->submit_message(t140::message(1, "me", "x", false)), 0);
    EXPECT_FALSE(a.channel->edit_message(t140::message(1, "me", "y", false)));
    EXPECT_EQ(log.Count("submitting failed since the channel is not in tx state"), 1u);
    EXPECT_EQ(log.Count("editing failed since the channel is not in tx state"), 1u);
}

TEST_F(TextChannelTest, StartsAndStopsFollowTheGraph) {
    Side a("a", true);
    a.channel->codec_graph.apply_decoders({T140Codec()});
    EXPECT_EQ(a.channel->StartReceiving(), Error::Success);
    EXPECT_TRUE(a.graph->IsReceiving());
    EXPECT_EQ(a.channel->StartReceiving(), Error::Success);
    // Without a "t140" encoder the packetizer refuses the text format; the
    // graph stays transmitting.
    EXPECT_NE(a.channel->StartTransmitting(), Error::Success);
    EXPECT_TRUE(a.graph->IsTransmitting());
    a.channel->StopTransmitting();
    auto clock = a.channel->media_clock();
    a.channel->StopReceiving();
    EXPECT_FALSE(a.graph->IsReceiving());
    // Both directions stopped: a fresh clock for the next start.
    EXPECT_NE(a.channel->media_clock(), clock);
    a.channel->StopReceiving();
}

TEST_F(TextChannelTest, PayloadLimitTakesOffTheReserve) {
    Side a("a", true);
    Side b("b", true);
    a.Toward(b);
    b.Toward(a);
    EXPECT_EQ(a.channel->codec_graph.stored_payload_max_size(), 1296u) << "the default 1400";
    a.channel->rtp_payload_max_size(1000);
    EXPECT_EQ(a.channel->codec_graph.stored_payload_max_size(), 896u);
    a.channel->rtp_payload_max_size(1400);
    EXPECT_EQ(a.channel->codec_graph.stored_payload_max_size(), 1296u);
    // A new transmit profile brings its padding: the limit follows, also
    // while text is being sent.
    a.Start("alice");
    b.Start("bob");
    a.channel->submit_message(a.Message(1, std::string(2000, 'x')));
    ASSERT_EQ(a.graph->SetTransmitSRTPProfile(test::MakeSdesProfiles(5)), Error::Success);
    const std::uint32_t padding = a.graph->rtp_encryption_padding();
    EXPECT_GT(padding, 0u);
    EXPECT_EQ(a.channel->codec_graph.stored_payload_max_size(), 1296u - padding);
}

}  // namespace
}  // namespace FilterGraphs
