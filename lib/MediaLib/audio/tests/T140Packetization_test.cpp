/*
 * Tests both directions of the T.140 text path: cutting a message into blocks of limited size and
 * joining received blocks into one frame. The blocks of a frame are linked into a chain and share
 * a timestamp. The marker flag on the last one completes the frame, and sequence numbers reveal
 * gaps and repeats. Frames go in through a filter's input pin, and a copying sink keeps the output
 * for checking after the call. A simulated clock drives the time limits, and captured log lines
 * show why a frame was dropped.
 */
#include "zor/medialib/T140Depacketizer.h"
#include "zor/medialib/T140Deserializator.h"
#include "zor/medialib/T140Packetizer.h"
#include "zor/medialib/T140Serializer.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/t140/message.h"

#include "LogCapture.h"
#include "SimulatedClock.h"
#include "T140TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Repeats the alphabet, so byte 26 is 'a' again. Pieces lost, doubled or put in the wrong order
// then change the joined text in nearly all cases.
std::string Bytes(std::size_t n, char first = 'a') {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(first + i % 26);
    }
    return s;
}

// --- packetizer ---

class T140PacketizerTest : public ::testing::Test {
protected:
    T140Packetizer m_packetizer;
    test::CopyingSink m_sink;

    void SetUp() override { m_packetizer.find_pin(OUT_PIN_NAME)->connect(&m_sink.in); }
    Error MediaChange(const Media& media) {
        return dynamic_cast<IMediaPin*>(m_packetizer.find_pin(IN_PIN_NAME))->OnMediaChange(media);
    }
};

TEST_F(T140PacketizerTest, AnnouncesT140OnlyWithAPayloadType) {
    EXPECT_EQ(MediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    // The kind of media is judged before the payload type: audio was refused as unsupported above,
    // while T.140 text is refused only because no payload type has been set.
    EXPECT_EQ(MediaChange(TextMedia(TextMedia::T140)), Error::InvalidFormat);
    // A refused media change must not be announced to the next filter.
    EXPECT_TRUE(m_sink.media_changes.empty());
    m_packetizer.payloadType = 98;
    EXPECT_EQ(MediaChange(TextMedia(TextMedia::T140)), Error::Success);
    ASSERT_EQ(m_sink.media_changes.size(), 1u);
    const auto& media = dynamic_cast<const CompressedMedia&>(*m_sink.media_changes[0]);
    EXPECT_TRUE(media.for_rtp);
    EXPECT_EQ(media.payload_class, PayloadClass::T140);
    EXPECT_EQ(media.payload_type, 98u);
    EXPECT_EQ(media.clock_rate, 1000u);
    // 500 ticks of a 1000 Hz clock, so half a second per frame.
    EXPECT_EQ(media.ticks_per_frame, 500u);
}

TEST_F(T140PacketizerTest, CutsIntoPiecesOfOneStampWithTheMarkerOnTheLastOnly) {
    // The last piece takes the remainder: 3000 - 2 * 1296 = 408. An exact fit such as 1380 leaves
    // no empty piece behind it, yet an empty text still goes out as one empty block that carries
    // the marker.
    const struct {
        std::int32_t max;
        std::size_t length;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {1380, 1380, {1380}},
        {1380, 1381, {1380, 1}},
        {100, 250, {100, 100, 50}},
        {1296, 3000, {1296, 1296, 408}},
        {1380, 0, {0}},
        {0, 3, {1, 1, 1}},  // no size below one byte
    };
    // Time and timestamp differ from case to case, so a value left over from the previous block
    // would be noticed.
    std::uint32_t stamp = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max << "/" << c.length);
        m_sink.chains.clear();
        m_packetizer.maxPayloadSize = c.max;
        m_packetizer.payloadType = 98;
        std::string text = Bytes(c.length);
        mem_block block(3);
        // An empty message may come with a null data pointer, as long as its length is 0.
        block.data = c.length != 0 ? reinterpret_cast<std::uint8_t*>(text.data()) : nullptr;
        block.length = static_cast<std::uint32_t>(c.length);
        block.time = 5'000'000'000 + stamp;
        block.timestamp = ++stamp;
        ASSERT_EQ(test::PushInto(m_packetizer, &block), Error::Success);
        ASSERT_EQ(m_sink.chains.size(), 1u);
        const auto& chain = m_sink.chains[0];
        ASSERT_EQ(chain.size(), c.pieces.size());
        std::string joined;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i].bytes.size(), c.pieces[i]);
            EXPECT_EQ((chain[i].flags & MEMBLK_FLAG_MARKER) != 0, i + 1 == chain.size());
            EXPECT_EQ(chain[i].time, block.time);
            EXPECT_EQ(chain[i].timestamp, block.timestamp);
            EXPECT_EQ(chain[i].payload_type, 98u);
            // The type given to the incoming block's constructor has to pass to each piece.
            EXPECT_EQ(chain[i].type, 3u);
            joined += chain[i].bytes;
        }
        EXPECT_EQ(joined, text);
        if (c.pieces.size() > 1) {
            EXPECT_EQ(block.flags & MEMBLK_FLAG_MARKER, 0u);  // split from a copy
        }
    }
    EXPECT_EQ(test::PushInto(m_packetizer, nullptr), Error::InvalidInput);
}

// The owner changes the payload type and size limit while the media clock's
// thread cuts frames: each frame is cut whole by one of the settings.
TEST_F(T140PacketizerTest, SettingsChangedOnAnotherThreadApplyPerFrame) {
    m_packetizer.payloadType = 98;
    m_packetizer.maxPayloadSize = 100;
    std::atomic<bool> done{false};
    // Flips both settings without pause until told to stop, so changes are likely to fall in the
    // middle of a cut.
    std::thread owner([this, &done] {
        for (int i = 0; !done.load(); ++i) {
            const bool even = i % 2 == 0;
            m_packetizer.payloadType = even ? 99 : 98;
            m_packetizer.maxPayloadSize = even ? 40 : 100;
        }
    });
    std::string text = Bytes(250);
    for (std::uint32_t stamp = 1; stamp <= 200; ++stamp) {
        mem_block block(3);
        block.data = reinterpret_cast<std::uint8_t*>(text.data());
        block.length = static_cast<std::uint32_t>(text.size());
        block.timestamp = stamp;
        ASSERT_EQ(test::PushInto(m_packetizer, &block), Error::Success);
    }
    // Must come before the join, since the owner's loop ends only on this flag.
    done = true;
    owner.join();
    ASSERT_EQ(m_sink.chains.size(), 200u);
    for (const auto& chain : m_sink.chains) {
        ASSERT_FALSE(chain.empty());
        // The text is longer than both limits, so the first piece is always full and its length
        // tells which limit was used. 250 bytes give 100, 100, 50 or six pieces of 40 and one of
        // 10.
        const std::size_t limit = chain[0].bytes.size();
        EXPECT_TRUE(limit == 40 || limit == 100) << limit;
        std::size_t total = 0;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            // The two settings are stored one after the other, so type 99 may meet the limit 100.
            // Only a constant type and a constant limit within one chain are required, not a
            // matching pair.
            EXPECT_EQ(chain[i].payload_type, chain[0].payload_type);
            EXPECT_TRUE(i + 1 == chain.size() ? chain[i].bytes.size() <= limit
                                              : chain[i].bytes.size() == limit);
            total += chain[i].bytes.size();
        }
        EXPECT_EQ(total, text.size());
    }
}

// --- depacketizer ---

// A received chain: pieces of the given sequence numbers and stamps.
struct Piece {
    std::uint16_t seq;
    std::uint32_t stamp;
    bool marker;
    std::string bytes;
    // Set by whoever feeds the filter when numbers are missing before this piece. Left false, the
    // filter has to find the gap from the numbers itself.
    bool gap = false;
};

// Owns the texts and the blocks and links the blocks by raw pointers. The chain is valid only as
// long as this object lives.
class ChainOf {
public:
    explicit ChainOf(std::vector<Piece> pieces) : m_pieces(std::move(pieces)) {
        mem_block* tail = nullptr;
        // Walks the member and not the parameter it was moved from, since the blocks keep pointers
        // into these strings.
        for (Piece& p : m_pieces) {
            auto block = std::make_unique<mem_block>(7);
            block->data = reinterpret_cast<std::uint8_t*>(p.bytes.data());
            block->length = static_cast<std::uint32_t>(p.bytes.size());
            block->sequence_number = p.seq;
            block->timestamp = p.stamp;
            block->payload_type = 98;
            block->flags =
                (p.marker ? MEMBLK_FLAG_MARKER : 0) | (p.gap ? MEMBLK_FLAG_SEQUENCE_GAP : 0);
            if (tail != nullptr) {
                tail->next = block.get();
            }
            tail = block.get();
            m_blocks.push_back(std::move(block));
        }
    }
    // An empty list of pieces gives a null chain.
    mem_block* get() { return m_blocks.empty() ? nullptr : m_blocks.front().get(); }

private:
    std::vector<Piece> m_pieces;
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

class T140DepacketizerTest : public ::testing::Test {
protected:
    // Declared before the filter, so simulated time is already in place when the filter is built
    // and still there when it is destroyed.
    zor::base::test::SimulatedClock m_sim;
    T140Depacketizer m_depacketizer;
    test::CopyingSink m_sink;
    zor::net::test::LogCapture m_log{"medialib.t140.depack", zor::log::Priority::Warn};

    void SetUp() override { m_depacketizer.find_pin(OUT_PIN_NAME)->connect(&m_sink.in); }
    // The chain and its bytes are freed when this returns, so a frame that waits for more pieces
    // survives only if the filter has copied them.
    Error Push(std::vector<Piece> pieces) {
        ChainOf chain(std::move(pieces));
        return test::PushInto(m_depacketizer, chain.get());
    }
    // Expects each delivery to be a single joined block and returns their texts in order.
    std::vector<std::string> Delivered() const {
        std::vector<std::string> out;
        for (const auto& c : m_sink.chains) {
            EXPECT_EQ(c.size(), 1u);
            out.push_back(c.front().bytes);
        }
        return out;
    }
    Error MediaChange(const Media& media) {
        return dynamic_cast<IMediaPin*>(m_depacketizer.find_pin(IN_PIN_NAME))->OnMediaChange(media);
    }
};

TEST_F(T140DepacketizerTest, AcceptsOnlyT140At1000HzAndAnnouncesText) {
    EXPECT_EQ(MediaChange(CompressedMedia(true, PayloadClass::H224, 100, 4800, 0)),
              Error::MediaNotSupported);
    // Each T140 case breaks one condition: here the clock rate, below the RTP flag.
    EXPECT_EQ(MediaChange(CompressedMedia(true, PayloadClass::T140, 98, 8000, 0)),
              Error::MediaNotSupported);
    EXPECT_EQ(MediaChange(CompressedMedia(false, PayloadClass::T140, 98, 1000, 0)),
              Error::MediaNotSupported);
    EXPECT_EQ(MediaChange(TextMedia(TextMedia::T140)), Error::MediaNotSupported);
    EXPECT_EQ(MediaChange(CompressedMedia(true, PayloadClass::T140, 98, 1000, 0)), Error::Success);
    ASSERT_EQ(m_sink.media_changes.size(), 1u);
    const auto& text = dynamic_cast<const TextMedia&>(*m_sink.media_changes[0]);
    EXPECT_EQ(text.format, TextMedia::T140);
    EXPECT_EQ(text.clock_rate, 1000u);
    EXPECT_EQ(text.ticks_per_frame, 500u);
}

TEST_F(T140DepacketizerTest, AMarkedFrameIsDeliveredAtOnceWithTheLastBlocksFields) {
    EXPECT_EQ(Push({{10, 500, false, "abc"}, {11, 500, true, "de"}}), Error::Success);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"abcde"}));
    const auto& b = m_sink.chains[0][0];
    // Number, stamp, type and marker come from the block that completed the frame, so the number
    // is 11 and not 10.
    EXPECT_EQ(b.sequence_number, 11u);
    EXPECT_EQ(b.timestamp, 500u);
    EXPECT_EQ(b.payload_type, 98u);
    EXPECT_NE(b.flags & MEMBLK_FLAG_MARKER, 0u);
    EXPECT_FALSE(m_depacketizer.has_pending_frame());
}

TEST_F(T140DepacketizerTest, PiecesOfOneFrameInSeveralChainsWaitForTheMarker) {
    EXPECT_EQ(Push({{1, 900, false, "ab"}}), Error::Success);
    EXPECT_EQ(Push({{2, 900, false, "cd"}, {3, 900, false, "ef"}}), Error::Success);
    EXPECT_TRUE(m_sink.chains.empty());
    // Waiting for the marker is normal and must not be logged as a warning.
    EXPECT_TRUE(m_log.Messages().empty());
    // A piece that comes again in a later chain is not joined twice.
    EXPECT_EQ(Push({{3, 900, false, "ef"}}), Error::Success);
    EXPECT_EQ(m_log.Count("Dropping seq 3, a repeated piece (stamp 900)"), 1u);
    // Number 4 still follows directly on 3: the dropped repeat did not disturb the expected
    // sequence.
    EXPECT_EQ(Push({{4, 900, true, "g"}}), Error::Success);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"abcdefg"}));
}

TEST_F(T140DepacketizerTest, AnUnmarkedFrameIsDiscardedWhenALaterOneBegins) {
    EXPECT_EQ(Push({{1, 100, false, "lost"}}), Error::Success);
    // A new stamp ends the wait for the old frame, whose text is dropped and not delivered in
    // part. The missing number 2 lies between two frames, so it is no gap error and the call
    // succeeds.
    EXPECT_EQ(Push({{3, 200, false, "next"}}), Error::Success);
    EXPECT_TRUE(m_sink.chains.empty());
    EXPECT_EQ(m_log.Count("Discarding the unfinished frame [seq 1-1, stamp 100, len 4]: a later "
                          "frame began"),
              1u);
    EXPECT_EQ(Push({{4, 200, true, "!"}}), Error::Success);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"next!"}));
    // A straggler of the discarded frame is not joined to anything.
    EXPECT_EQ(Push({{2, 100, true, "late"}}), Error::Success);
    // The late piece has a marker and would form a frame of its own, so the filter has to remember
    // that stamp 100 is finished.
    EXPECT_EQ(Delivered().size(), 1u);
}

TEST_F(T140DepacketizerTest, AnUnmarkedFrameIsDiscardedTwoSecondsAfterItsFirstPiece) {
    EXPECT_EQ(Push({{1, 100, false, "ab"}}), Error::Success);
    m_sim.Advance(1999ms);
    // This piece is still in time, but it does not restart the wait, which runs from the first
    // piece.
    EXPECT_EQ(Push({{2, 100, false, "cd"}}), Error::Success);
    m_sim.Advance(1ms);
    // 1999 + 1 = 2000 ms have passed, so the frame expires before its marked end is joined. The
    // end is dropped as well and not delivered alone as "ef".
    EXPECT_EQ(Push({{3, 100, true, "ef"}}), Error::Success);
    EXPECT_TRUE(m_sink.chains.empty());
    EXPECT_EQ(m_log.Count("Discarding the unfinished frame [seq 1-2, stamp 100, len 4]: no end "
                          "mark within 2 s"),
              1u);
    EXPECT_FALSE(m_depacketizer.has_pending_frame());
    EXPECT_EQ(Push({{4, 300, true, "ok"}}), Error::Success);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"ok"}));
}

// With no later packet at all, the input clock's ticks end the wait.
TEST_F(T140DepacketizerTest, AnUnmarkedFrameIsDiscardedOnATickTwoSecondsOnWithoutMorePackets) {
    EXPECT_EQ(Push({{7, 400, false, "half"}}), Error::Success);
    // The filter itself listens to the media clock, so a tick can end the wait when no packet
    // arrives.
    media_clock_listener& clock = m_depacketizer;
    m_sim.Advance(1999ms);
    // The time point passed is an empty default. The two seconds are measured on the simulated
    // clock, and the tick only prompts the check.
    clock.on_media_clock_event(media_clock_time_point{});
    EXPECT_TRUE(m_depacketizer.has_pending_frame());
    EXPECT_TRUE(m_log.Messages().empty());
    m_sim.Advance(1ms);
    clock.on_media_clock_event(media_clock_time_point{});
    EXPECT_FALSE(m_depacketizer.has_pending_frame());
    EXPECT_EQ(m_log.Count("Discarding the unfinished frame [seq 7-7, stamp 400, len 4]: no end "
                          "mark within 2 s"),
              1u);
    // With nothing pending a further tick has no effect, so the discard is logged once and not on
    // each tick.
    clock.on_media_clock_event(media_clock_time_point{});
    EXPECT_EQ(m_log.Messages().size(), 1u);
    // Its marked end, coming late, is dropped with it.
    EXPECT_EQ(Push({{8, 400, true, "!"}}), Error::Success);
    EXPECT_TRUE(m_sink.chains.empty());
}

TEST_F(T140DepacketizerTest, AGapFailsTheFrameWith87AndTheLogLine) {
    zor::net::test::LogCapture errors("medialib.t140.depack", zor::log::Priority::Error);
    // Within one chain (flagged by the input) and between two chains.
    EXPECT_EQ(Push({{10, 100, false, "a"}, {12, 100, true, "c", true}}),
              Error::DeserializationFailed);
    // Here no flag is set. The filter has to remember 20 across the calls and see that 22 arrived
    // where 21 was due.
    EXPECT_EQ(Push({{20, 200, false, "a"}}), Error::Success);
    EXPECT_EQ(Push({{22, 200, true, "c"}}), Error::DeserializationFailed);
    EXPECT_TRUE(m_sink.chains.empty());
    EXPECT_EQ(errors.Count("A gap has been detected before seq 12, depacketization failed"), 1u);
    EXPECT_EQ(errors.Count("A gap has been detected before seq 22, depacketization failed"), 1u);
    // The numbering may wrap inside a frame.
    EXPECT_EQ(Push({{65535, 300, false, "x"}}), Error::Success);
    EXPECT_EQ(Push({{0, 300, true, "y"}}), Error::Success);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"xy"}));
}

TEST_F(T140DepacketizerTest, StopDiscardsThePendingFrameAndNullIs87) {
    EXPECT_EQ(Push({{1, 100, false, "ab"}}), Error::Success);
    dynamic_cast<IMediaPin*>(m_depacketizer.find_pin(IN_PIN_NAME))->OnStop();
    EXPECT_FALSE(m_depacketizer.has_pending_frame());
    // The same stamp as the frame just thrown away. Unlike a discard by timeout, a stop also
    // forgets the stamp, so this piece begins a new frame.
    EXPECT_EQ(Push({{2, 100, true, "cd"}}), Error::Success);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"cd"}));
    // The stop is passed on downstream and does not flush the half frame first.
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"stop", "frame"}));
    EXPECT_EQ(test::PushInto(m_depacketizer, nullptr), Error::DeserializationFailed);
}

TEST_F(T140DepacketizerTest, FramesOver64KiBAreDiscarded) {
    const std::string piece(1000, 'p');
    std::vector<Piece> big;
    // 66 pieces of 1000 bytes come to 66000, over 65536. The first 65 fit with 65000 bytes, so the
    // last piece triggers the discard before it is joined, and the log shows numbers 0 to 64.
    for (std::uint16_t i = 0; i < 66; ++i) {
        big.push_back({i, 100, i == 65, piece});
    }
    EXPECT_EQ(Push(big), Error::Success);
    EXPECT_TRUE(m_sink.chains.empty());
    EXPECT_EQ(m_log.Count("Discarding the unfinished frame [seq 0-64, stamp 100, len 65000]: over "
                          "64 KiB"),
              1u);
    // Exactly 64 KiB passes.
    std::vector<Piece> limit;
    // 64 * 1024 = 65536, so the limit itself is still allowed.
    for (std::uint16_t i = 0; i < 64; ++i) {
        limit.push_back(
            {static_cast<std::uint16_t>(100 + i), 200, i == 63, std::string(1024, 'q')});
    }
    EXPECT_EQ(Push(limit), Error::Success);
    ASSERT_EQ(m_sink.chains.size(), 1u);
    EXPECT_EQ(m_sink.chains[0][0].bytes.size(), 65536u);
}

TEST_F(T140DepacketizerTest, PacketizedMessagesComeBackThroughTheDeserializator) {
    T140Serializer serializer;
    T140Packetizer packetizer;
    T140Depacketizer depacketizer;
    T140Deserializator deserializator;
    // Pieces travel with sequence numbers as an RTP sender would give them.
    class Numberer : public Filter, public IPutBufferPinOwner {
    public:
        Numberer() : in(this), out(this) {
            AddPin(IN_PIN_NAME, &in);
            AddPin(OUT_PIN_NAME, &out);
        }
        const char* GetFilterName() const override { return "Numberer"; }
        Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
        Error OnStart(IMediaPin*) override { return Error::Success; }
        void OnStop(IMediaPin*) override {}
        Error OnFrame(IPutBufferPin*, mem_block* chain) override {
            for (mem_block* b = chain; b != nullptr; b = b->next) {
                // Counts on across chains, so each block of the whole run gets the number after
                // the one before it.
                b->sequence_number = seq++;
                // Nanoseconds become milliseconds, the unit of the 1000 Hz clock. Pieces cut from
                // one message share its time and so its stamp.
                b->timestamp = static_cast<std::uint32_t>(b->time / 1'000'000);
            }
            return out.OnFrame(chain);
        }
        PutBufferPin in;
        PutBufferOutputPin out;
        // Only six numbers remain before the wrap to 0. The 500-byte text needs at least 13 pieces
        // of 40, so the numbering wraps during the run.
        std::uint16_t seq = 65530;
    } numberer;
    struct Texts : public test::CopyingSink {
        std::vector<std::string> payloads;
        Error OnFrame(IPutBufferPin*, mem_block* block) override {
            // At this end of the pipeline the block data points to a message object and not to
            // text bytes, just as in the blocks pushed in below.
            payloads.push_back(reinterpret_cast<const t140::message*>(block->data)->payload());
            return Error::Success;
        }
    } texts;
    serializer.find_pin(OUT_PIN_NAME)->connect(packetizer.find_pin(IN_PIN_NAME));
    // The numbering filter sits between the two RTP sides. Without it the depacketizer would have
    // no rising numbers or separate stamps to work with.
    packetizer.find_pin(OUT_PIN_NAME)->connect(numberer.find_pin(IN_PIN_NAME));
    numberer.find_pin(OUT_PIN_NAME)->connect(depacketizer.find_pin(IN_PIN_NAME));
    depacketizer.find_pin(OUT_PIN_NAME)->connect(deserializator.find_pin(IN_PIN_NAME));
    deserializator.find_pin(OUT_PIN_NAME)->connect(&texts.in);
    packetizer.payloadType = 98;
    packetizer.maxPayloadSize = 40;
    // A short text, one that needs many pieces, an empty one that must come back and not vanish,
    // and one a single byte over the piece limit.
    const std::string payloads[] = {"hi", Bytes(500), "", Bytes(41)};
    std::int64_t time = 1'000'000'000;
    for (const std::string& p : payloads) {
        t140::message m(t140::message::gen_id(), "me", p, false);
        mem_block block(8);
        block.data = reinterpret_cast<std::uint8_t*>(&m);
        // 700 ms apart, so the stamps run 1700, 2400 and so on, and no two messages are taken for
        // one frame.
        block.time = (time += 700'000'000);
        ASSERT_EQ(test::PushInto(serializer, &block), Error::Success);
    }
    EXPECT_EQ(texts.payloads, std::vector<std::string>(std::begin(payloads), std::end(payloads)));
}

}  // namespace
}  // namespace zor::medialib
