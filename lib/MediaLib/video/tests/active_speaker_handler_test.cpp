/*
 * Checks that an active-speaker filter turns the counter and CSRC value carried by a frame into
 * change notifications, and that RTP parsing yields those two values. Frames are pushed by hand
 * into the handler's input pin, while a RecordingSink on the output pin logs what is forwarded.
 * With a dispatcher the notifications are posted there, so those tests settle it and then read the
 * recorded changes through it; without one they run inside OnFrame. The wire tests leave the
 * handler out and run Packet::parse on raw bytes, whole and truncated.
 */
#include "zor/medialib/rtp_ext/active_speaker_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DispatcherFixture.h"
#include "RecordingSink.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib::rtp_ext {
namespace {

using test::RecordingSink;
using Change = std::pair<std::uint64_t, std::uint64_t>;  // (new, previous)

// A zero in either field makes a frame that moves no state: neither the counter nor the speaker is
// remembered from it.
struct SpeakerFrame {
    std::uint8_t counter;
    std::uint64_t csrc;
};

class ActiveSpeakerHandler : public zor::net::test::DispatcherFixture {
protected:
    // The recorder is not connected here, so that a test can feed frames before there is a
    // listener.
    void SetUp() override {
        m_handler = std::make_unique<active_speaker_handler>(m_dispatcher.get());
        ASSERT_EQ(m_handler->get_pin(OUT_PIN_NAME)->connect(&m_sink.input()), Error::Success);
    }
    // The slot runs on the dispatcher and appends to plain vectors there, without a lock. Anything
    // that reads them has to go through the dispatcher too.
    void ConnectRecorder() {
        m_connection = m_handler->connect([this](std::uint64_t current, std::uint64_t previous) {
            m_onDispatcher.push_back(zor::net::IOChannelDispatcher::GetCurrentDispatcher() ==
                                     m_dispatcher.get());
            m_changes.emplace_back(current, previous);
        });
    }
    // Feeds frames from the test thread, the media thread of these tests.
    Error Feed(const SpeakerFrame& f) {
        // The block and its payload byte live on this stack frame, so they are valid only until
        // OnFrame returns.
        std::uint8_t byte = 0;
        mem_block block;
        block.data = &byte;
        block.length = 1;
        block.active_speaker = f.counter;
        block.csrcs = f.csrc;
        return static_cast<PutBufferPin*>(m_handler->get_pin(IN_PIN_NAME))->OnFrame(&block);
    }
    // The copy is made on the dispatcher, so the test thread does not touch m_changes while the
    // slot may be appending to it.
    std::vector<Change> Changes() {
        return m_dispatcher->SyncCall([&] { return m_changes; });
    }

    // Declared before the handler, hence destroyed after it: the handler's output pin stays
    // connected to a living sink until the handler is gone.
    RecordingSink m_sink;
    std::unique_ptr<active_speaker_handler> m_handler;
    boost::signals2::connection m_connection;
    std::vector<Change> m_changes;
    // One entry per notification: whether the slot ran on the fixture's dispatcher.
    std::vector<bool> m_onDispatcher;
};

struct HandlerCase {
    const char* name;
    std::vector<SpeakerFrame> frames;
    std::vector<Change> changes;
};

// Counters compare modulo 256, and a step of 1 to 127 counts as newer. From 255 to 1 is 2 steps,
// and from 137 to 8 is 127, so both signal; from 10 to 138 is 128 and is ignored. The second value
// of a change is the speaker last accepted. In the zero-CSRC case counter 5 is accepted after 9,
// which shows that the 9 was not remembered.
const HandlerCase kHandlerCases[] = {
    {"FirstFrameSignalsAgainstNobody", {{5, 77}}, {{77, 0}}},
    {"RepeatedAndOlderCountersAreStale", {{5, 77}, {5, 78}, {5, 79}, {4, 80}}, {{77, 0}}},
    {"WrapFrom255To1IsAChange", {{255, 1}, {1, 2}}, {{1, 0}, {2, 1}}},
    {"ZeroCsrcChangesNothing", {{9, 0}, {5, 77}, {6, 78}}, {{77, 0}, {78, 77}}},
    {"ZeroCounterChangesNothing", {{0, 9}, {3, 77}}, {{77, 0}}},
    {"UpTo127StepsAheadIsAChange", {{10, 1}, {137, 2}, {8, 3}}, {{1, 0}, {2, 1}, {3, 2}}},
    {"128StepsAheadIsNot", {{10, 1}, {138, 2}}, {{1, 0}}},
    {"SameCsrcWithNewCounterStillSignals", {{1, 7}, {2, 7}}, {{7, 0}, {7, 7}}},
};

class ActiveSpeakerHandlerCases : public ActiveSpeakerHandler,
                                  public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(ActiveSpeakerHandlerCases, SignalsNewSpeakersOnTheDispatcher) {
    ConnectRecorder();
    for (const auto& f : GetParam().frames)
        EXPECT_EQ(Feed(f), Error::Success);
    Settle();
    EXPECT_EQ(Changes(), GetParam().changes);
    // The slot fills m_onDispatcher on the dispatcher, so it is read there as well.
    m_dispatcher->SyncCall([&] {
        for (bool on : m_onDispatcher)
            EXPECT_TRUE(on);
    });
    // Stale and zero frames are forwarded like the others; only the notification is held back.
    EXPECT_EQ(m_sink.calls.size(), GetParam().frames.size());
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Frames, ActiveSpeakerHandlerCases, ::testing::ValuesIn(kHandlerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActiveSpeakerHandler, PassesEverythingThroughAndReturnsTheOutputsResult) {
    AudioMedia media(1, 8000, 160, AudioMedia::PCM_S16LE);
    auto* in = static_cast<PutBufferPin*>(m_handler->get_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnMediaChange(media), Error::Success);
    EXPECT_EQ(in->OnStart(), Error::Success);
    // The sink refuses the frame with this error, and Feed must hand it back unchanged. The sink
    // still logs the call.
    m_sink.frameResult = Error::CannotConnect;
    EXPECT_EQ(Feed({5, 77}), Error::CannotConnect);
    in->OnStop();
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"media 0", "start", "frame 1", "stop"}));
    EXPECT_STREQ(m_handler->GetFilterName(), "active_speaker_handler");
}

// Follows the previous speaker across gaps in listening. Speaker 77 arrives unheard, yet is the
// previous value when 79 is signalled.
TEST_F(ActiveSpeakerHandler, WithoutSlotsStateMovesButNothingIsPosted) {
    Feed({5, 77});  // no listener yet: accepted silently
    ConnectRecorder();
    Feed({5, 78});  // stale
    Feed({6, 79});
    Settle();
    EXPECT_EQ(Changes(), (std::vector<Change>{{79, 77}}));

    // Disconnecting on the dispatcher keeps it from overlapping a running slot.
    m_dispatcher->SyncCall([&] { m_connection.disconnect(); });
    Feed({7, 80});  // its task finds no slot and stops further posting
    Feed({8, 81});
    Settle();
    ConnectRecorder();
    // Speaker 81 was never signalled but was remembered, so this change reads (82, 81). It also
    // shows that connecting again resumes posting.
    Feed({9, 82});
    Settle();
    EXPECT_EQ(Changes(), (std::vector<Change>{{79, 77}, {82, 81}}));
}

TEST_F(ActiveSpeakerHandler, PostedTaskOutlivesTheHandler) {
    ConnectRecorder();
    {
        // Keeps the dispatcher busy until the scope ends, so the task posted by Feed is still
        // queued when the handler is destroyed. The task must therefore carry what it needs
        // itself.
        zor::net::test::Blocker hold(*m_dispatcher);
        Feed({5, 77});
        m_handler.reset();
    }
    Settle();
    EXPECT_EQ(Changes(), (std::vector<Change>{{77, 0}}));
}

TEST(ActiveSpeakerHandlerNoDispatcher, EmitsOnTheMediaThreadAfterForwarding) {
    active_speaker_handler handler;
    RecordingSink sink;
    ASSERT_EQ(handler.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    std::vector<Change> changes;
    // The slot writes into the sink's own log, which puts forwarding and notification in one
    // sequence.
    handler.connect([&](std::uint64_t current, std::uint64_t previous) {
        sink.calls.push_back("changed");
        changes.emplace_back(current, previous);
    });
    std::uint8_t byte = 0;
    mem_block block;
    block.data = &byte;
    block.length = 1;
    block.active_speaker = 5;
    block.csrcs = 77;
    auto* in = static_cast<PutBufferPin*>(handler.get_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    // The same counter again is stale: the frame is forwarded, but no second "changed" follows.
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"frame 1", "changed", "frame 1"}));
    EXPECT_EQ(changes, (std::vector<Change>{{77, 0}}));
}

// The element as received: one-byte header form, identifier 3 negotiated for
// kind 4, length field 0, the counter byte; the speaker in the CSRC list.
struct WireCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // When false, parsing must give null and the two fields below are not compared.
    bool parses;
    std::uint8_t counter;
    // First CSRC in the low 32 bits and, if there are several, the last one in the high 32 bits.
    // For 7, 8, 9 the middle one is dropped.
    std::uint64_t shortCsrc;
};

// Builds a 12-byte RTP header, the CSRC list, the extension and one payload byte. The first byte
// holds version 2, the extension bit and the CSRC count in its low four bits, so at most 15 CSRCs
// fit; one CSRC with an extension gives 0x91.
std::vector<std::uint8_t> Rtp(std::vector<std::uint32_t> csrcs, std::vector<std::uint8_t> ext) {
    std::vector<std::uint8_t> b = {
        static_cast<std::uint8_t>(0x80 | (ext.empty() ? 0 : 0x10) | csrcs.size()),
        0x00,
        0x00,
        0x01,
        0,
        0,
        0,
        0x10,
        0x11,
        0x22,
        0x33,
        0x44};
    // RTP uses network byte order, so the highest byte goes first: 7 becomes 00 00 00 07.
    for (std::uint32_t c : csrcs)
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(c >> s));
    b.insert(b.end(), ext.begin(), ext.end());
    b.push_back(0xAB);  // payload
    return b;
}

// In an element's first byte the high four bits are the identifier and the low four the length
// minus one. So 0x30 is identifier 3 with one byte, 0x20 is identifier 2, and 0x33 asks for four
// bytes, none of which remain when it is the block's last byte.
const WireCase kWireCases[] = {
    {"CounterAndOneCsrc", Rtp({7}, {0xBE, 0xDE, 0x00, 0x01, 0x30, 0x2A, 0x00, 0x00}), true, 0x2A,
     7},
    {"TwoCsrcs", Rtp({7, 9}, {0xBE, 0xDE, 0x00, 0x01, 0x30, 0x05, 0x00, 0x00}), true, 5,
     7 + (std::uint64_t{9} << 32)},
    {"ThreeCsrcsKeepFirstAndLast", Rtp({7, 8, 9}, {0xBE, 0xDE, 0x00, 0x01, 0x30, 0xFF, 0, 0}), true,
     0xFF, 7 + (std::uint64_t{9} << 32)},
    {"OtherIdentifierIgnored", Rtp({7}, {0xBE, 0xDE, 0x00, 0x01, 0x20, 0x2A, 0x00, 0x00}), true, 0,
     7},
    {"NoExtension", Rtp({7}, {}), true, 0, 7},
    // Extension block claims two words but the datagram holds one.
    {"BlockPastTheEnd", Rtp({7}, {0xBE, 0xDE, 0x00, 0x02, 0x30, 0x2A, 0x00, 0x00}), false, 0, 0},
    // Element length runs past its block: no counter is taken from it.
    {"ElementPastItsBlock", Rtp({7}, {0xBE, 0xDE, 0x00, 0x01, 0x00, 0x00, 0x00, 0x33}), true, 0, 7},
};

class ActiveSpeakerWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(ActiveSpeakerWire, ElementAndCsrcsAsReceived) {
    const WireCase& c = GetParam();
    const rtp_extension_mapping map = {{RTP_EXT_ACTIVE_SPEAKER, 3}};
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
        // Every truncation is checked against its length (no overread under ASan).
        (void)Packet::parse(c.bytes.data(), static_cast<std::uint32_t>(cut), map, nullptr);
    }
    auto p =
        Packet::parse(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), map, nullptr);
    ASSERT_EQ(p != nullptr, c.parses);
    if (!p)
        return;
    // An absent element counts as 0 here, so a 0 in the table stands for no counter.
    EXPECT_EQ(p->has_active_speaker() ? p->get_active_speaker() : 0, c.counter);
    EXPECT_EQ(p->get_short_csrc(), c.shortCsrc);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActiveSpeakerWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib::rtp_ext
