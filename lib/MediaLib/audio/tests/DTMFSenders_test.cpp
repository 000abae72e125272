/*
 * Checks both ways of sending a digit: as telephone-event packets that replace the audio, and as
 * tones written into it. EventRig and OverlayRig wire a filter to recording sinks, and the tests
 * push audio frames by hand, since frames are what drives a queued digit forward. Media must be
 * announced before a digit can start. The splitter tests put both ways behind one input, and the
 * last test has an external decoder read the tones back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "DTMFTestSupport.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/medialib/DTMFEventFilter.h"
#include "zor/medialib/DTMFOverlayFilter.h"
#include "zor/medialib/DTMFPutBufferPinSplitter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/RtpOutput.h"

namespace zor::medialib {
namespace {

using test::DTMFPacketSink;
using test::DTMFSeenBlock;

// An audio frame of `samples` 16-bit zeros.
struct DTMFAudioFrame {
    // The block points into this object's own samples, so the frame must stay alive during the
    // call, and whatever a filter writes in place can be read from pcm afterwards. The length is
    // in bytes, two per sample.
    explicit DTMFAudioFrame(unsigned samples, std::int64_t at = 0) : pcm(samples, 0) {
        block.data = reinterpret_cast<std::uint8_t*>(pcm.data());
        block.length = samples * 2;
        block.time = at;
    }
    std::vector<std::int16_t> pcm;
    mem_block block;
};

// Audio and event packets go to separate sinks, so a test can tell which way a frame took. Media
// is not announced here, because some tests queue a digit or set the event clock first.
struct EventRig {
    EventRig(unsigned rate, unsigned ticks) : rate(rate), ticks(ticks) {
        EXPECT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &audio), Error::Success);
        EXPECT_EQ(connect_out_to_in(&filter, DTMFEventFilter::RTPOUT_PIN_NAME, IN_PIN_NAME, &rtp),
                  Error::Success);
        filter.SetPType(101);
    }
    void Announce() {
        EXPECT_EQ(filter.get_pin(IN_PIN_NAME) != nullptr, true);
        EXPECT_EQ(static_cast<PutBufferPin*>(filter.get_pin(IN_PIN_NAME))
                      ->OnMediaChange(AudioMedia(1, rate, ticks, AudioMedia::PCM_S16LE)),
                  Error::Success);
    }
    // One call is one audio frame, and while a digit is being sent it yields one event packet in
    // place of the audio.
    Error Push(std::int64_t at = 0) {
        DTMFAudioFrame frame(ticks, at);
        return static_cast<PutBufferPin*>(filter.get_pin(IN_PIN_NAME))->OnFrame(&frame.block);
    }

    unsigned rate;
    unsigned ticks;
    DTMFEventFilter filter;
    DTMFPacketSink audio;
    DTMFPacketSink rtp;
};

struct EventCase {
    unsigned rate;
    unsigned ticks;
    std::vector<std::uint16_t> durations;  // one per packet; the last three carry E
};

class DTMFEventPackets : public ::testing::TestWithParam<EventCase> {};

// RFC 4733 section 2.3 payloads, packet by packet, against the worked table:
// growing durations, then three final packets with E, volume 10 throughout.
TEST_P(DTMFEventPackets, PayloadsFollowTheDurationTable) {
    const EventCase& c = GetParam();
    EventRig rig(c.rate, c.ticks);
    rig.Announce();
    rig.filter.PlayTone(DTMF_TONE_POUND);
    // One frame more than there are packets, to show that audio resumes directly after the event.
    // The time passed in comes back on the packet made from that frame.
    for (std::size_t i = 0; i < c.durations.size() + 1; ++i) {
        EXPECT_EQ(rig.Push(static_cast<std::int64_t>(i) * 20'000'000), Error::Success);
    }
    ASSERT_EQ(rig.rtp.blocks.size(), c.durations.size());
    // Audio of the event's frames never reaches the encoder; the frame after it does.
    EXPECT_EQ(rig.audio.blocks.size(), 1u);
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
        const DTMFSeenBlock& p = rig.rtp.blocks[i];
        // With six packets this is true from index 3, with five from index 2.
        const bool end = i + 3 >= c.durations.size();
        ASSERT_EQ(p.bytes.size(), 4u);
        // The pound key is event code 11. The next byte is 0x0A while the tone lasts and 0x8A once
        // the end bit is set; the duration follows with its high byte first.
        EXPECT_EQ(p.bytes[0], 11) << i;
        EXPECT_EQ(p.bytes[1], (end ? 0x80 : 0x00) | 10) << i;
        EXPECT_EQ((p.bytes[2] << 8) | p.bytes[3], c.durations[i]) << i;
        EXPECT_EQ(p.type, 4) << i;
        EXPECT_EQ(p.payload_type, 101) << i;
        // The first packet carries the marker and gets its stamp from the sender. The later ones
        // bring their own timestamp, so that the receiver sees them as the same event.
        EXPECT_EQ(p.flags, i == 0 ? MEMBLK_FLAG_MARKER : MEMBLK_FLAG_OWN_TIMESTAMP) << i;
        EXPECT_EQ(p.timestamp, 5000u) << i;  // the stamp the sender gave the first packet
        EXPECT_EQ(p.time, static_cast<std::int64_t>(i) * 20'000'000) << i;
    }
}

// Each growing packet adds one frame's ticks and the three final ones repeat the total: at 16 kHz
// 320, 640, 960, then 960 three times.
INSTANTIATE_TEST_SUITE_P(
    Rates, DTMFEventPackets,
    ::testing::Values(EventCase{8000, 160, {160, 320, 480, 480, 480, 480}},
                      EventCase{16000, 320, {320, 640, 960, 960, 960, 960}},
                      EventCase{48000, 960, {960, 1920, 2880, 2880, 2880, 2880}},
                      // 40 ms frames: 70 ms is one frame, so two growing packets.
                      EventCase{8000, 320, {320, 640, 640, 640, 640}}));

struct EventClockCase {
    const char* name;
    unsigned rate;        // of the audio in
    unsigned ticks;       // per audio frame
    unsigned eventClock;  // negotiated for telephone-event
    std::vector<std::uint16_t> durations;
};

// Audio rate and event clock are separate parameters here, while DTMFEventPackets leaves the event
// clock unset.
class DTMFEventClock : public ::testing::TestWithParam<EventClockCase> {};

// RFC 4733 section 2.3: durations count ticks of the negotiated event clock,
// whatever the rate of the audio the events replace; the sender stamps the
// first packet and the others repeat its stamp.
TEST_P(DTMFEventClock, DurationsAndStampCountTheNegotiatedClock) {
    const EventClockCase& c = GetParam();
    EventRig rig(c.rate, c.ticks);
    // The clock is set before the media is announced, and the digit is queued after both.
    rig.filter.SetClockRate(c.eventClock);
    rig.Announce();
    rig.filter.PlayTone(DTMF_TONE_1);
    constexpr std::int64_t kStart = 7'000'000'000;
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
        EXPECT_EQ(rig.Push(kStart + static_cast<std::int64_t>(i) * 20'000'000), Error::Success);
    }
    ASSERT_EQ(rig.rtp.blocks.size(), c.durations.size());
    const std::uint32_t stamp = 5000u;  // the sender's stamp of the first packet
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
        const DTMFSeenBlock& p = rig.rtp.blocks[i];
        // A frame's ticks are converted from the audio rate to the event clock: 960 samples at
        // 48000 are 20 ms, or 160 ticks at 8000, and 882 samples at 44100 give 160 as well.
        EXPECT_EQ((p.bytes[2] << 8) | p.bytes[3], c.durations[i]) << i;
        EXPECT_EQ(p.bytes[1] & 0x80, i + 3 >= c.durations.size() ? 0x80 : 0) << i;
        EXPECT_EQ(p.timestamp, stamp) << i;
        EXPECT_EQ(p.flags, i == 0 ? MEMBLK_FLAG_MARKER : MEMBLK_FLAG_OWN_TIMESTAMP) << i;
    }
    // 60 ms of tone in the final packets, read at the negotiated clock.
    EXPECT_EQ(c.durations.back() * 1000u / c.eventClock, 60u);
}

// Case names become part of the test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Clocks, DTMFEventClock,
    ::testing::Values(
        EventClockCase{"Opus48kEvents8k", 48000, 960, 8000, {160, 320, 480, 480, 480, 480}},
        EventClockCase{"G722Audio16kEvents8k", 16000, 320, 8000, {160, 320, 480, 480, 480, 480}},
        EventClockCase{"Audio44k1Events8k", 44100, 882, 8000, {160, 320, 480, 480, 480, 480}},
        EventClockCase{"Opus48kEvents48k", 48000, 960, 48000,
                       {960, 1920, 2880, 2880, 2880, 2880}},
        EventClockCase{"Pcmu8kEvents8k", 8000, 160, 8000, {160, 320, 480, 480, 480, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DTMFEventFilter, DigitsPlayedTogetherGoOutAsSeparateEvents) {
    EventRig rig(8000, 160);
    rig.Announce();
    rig.filter.PlayTone(DTMF_TONE_1);
    rig.filter.PlayTone(DTMF_TONE_2);
    rig.filter.PlayTone(DTMF_TONE_3);
    // Three digits of six packets take 18 frames with no audio frame between them, so the audio
    // sink stays empty.
    for (int i = 0; i < 18; ++i) {
        rig.Push();
    }
    ASSERT_EQ(rig.rtp.blocks.size(), 18u);
    EXPECT_TRUE(rig.audio.blocks.empty());
    for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < 6; ++k) {
            const DTMFSeenBlock& p = rig.rtp.blocks[e * 6 + k];
            EXPECT_EQ(p.bytes[0], e + 1);
            EXPECT_EQ(p.flags, k == 0 ? MEMBLK_FLAG_MARKER : MEMBLK_FLAG_OWN_TIMESTAMP);
            // Every digit gets a fresh stamp, 5000, 6000 and 7000, which its five later packets
            // repeat. Sharing one would merge the digits at the receiver.
            EXPECT_EQ(p.timestamp, 5000u + 1000u * e);
        }
    }
    EXPECT_EQ(rig.filter.GetCurrentTone(), 3);
}

TEST(DTMFEventFilter, DigitWaitsUntilUsableAudioIsAnnounced) {
    EventRig rig(8000, 160);
    // Queued before any media is known. The digit must neither be lost nor started, and the audio
    // goes on to the encoder meanwhile.
    rig.filter.PlayTone(DTMF_TONE_7);
    EXPECT_EQ(rig.Push(), Error::Success);  // no media yet: audio passes
    EXPECT_EQ(static_cast<PutBufferPin*>(rig.filter.get_pin(IN_PIN_NAME))
                  ->OnMediaChange(AudioMedia(1, 8000, 0, AudioMedia::PCM_S16LE)),
              Error::Success);
    EXPECT_EQ(rig.Push(), Error::Success);  // zero frame length: still waiting
    EXPECT_TRUE(rig.rtp.blocks.empty());
    EXPECT_EQ(rig.audio.blocks.size(), 2u);
    // Still -1, so the digit has not been taken from the queue; the first frame after a usable
    // announcement starts it.
    EXPECT_EQ(rig.filter.GetCurrentTone(), -1);

    rig.Announce();
    rig.Push();
    ASSERT_EQ(rig.rtp.blocks.size(), 1u);
    EXPECT_EQ(rig.rtp.blocks[0].bytes[0], 7);
}

TEST(DTMFEventFilter, StopEmptiesTheQueueButFinishesTheEventBegun) {
    EventRig rig(8000, 160);
    rig.Announce();
    rig.filter.PlayTone(DTMF_TONE_4);
    rig.filter.PlayTone(DTMF_TONE_5);
    // One frame begins digit 4, so the stop finds one digit under way and digit 5 still queued. Of
    // the eight frames after it, five finish digit 4 and three pass as audio.
    rig.Push();
    static_cast<PutBufferPin*>(rig.filter.get_pin(IN_PIN_NAME))->OnStop();
    EXPECT_EQ(rig.audio.stops, 1);
    for (int i = 0; i < 8; ++i) {
        rig.Push();
    }
    ASSERT_EQ(rig.rtp.blocks.size(), 6u);
    EXPECT_EQ(rig.rtp.blocks.back().bytes[0], 4);
    EXPECT_EQ(rig.audio.blocks.size(), 3u);
}

// Digits come from the engine thread while the media thread sends.
TEST(DTMFEventFilter, DigitsQueuedFromAnotherThreadAreAllSent) {
    EventRig rig(8000, 160);
    rig.Announce();
    // PlayTone runs here while the main thread pushes frames, so the queue is used from two
    // threads at once. The modulo keeps the codes within 0 to 15.
    std::thread engine([&] {
        for (int i = 0; i < 50; ++i) {
            rig.filter.PlayTone(static_cast<DTMFTone>(i % 16));
        }
    });
    // How many of these frames meet a queued digit depends on scheduling, so no exact count is
    // expected of them.
    for (int i = 0; i < 200; ++i) {
        rig.Push();
    }
    engine.join();
    // Enough frames for all 50 digits at six packets each, even if none had been sent before the
    // join.
    for (int i = 0; i < 50 * 6; ++i) {
        rig.Push();
    }
    ASSERT_GE(rig.rtp.blocks.size(), 300u);
    std::vector<int> digits;
    for (const DTMFSeenBlock& p : rig.rtp.blocks) {
        // The marker is set on an event's first packet alone, so this collects one code per digit,
        // in sending order.
        if (p.flags == MEMBLK_FLAG_MARKER) {
            digits.push_back(p.bytes[0]);
        }
    }
    ASSERT_EQ(digits.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(digits[i], i % 16);
    }
    EXPECT_EQ(rig.rtp.blocks.size(), 300u);
}

TEST(DTMFFilter, ValuesAboveFifteenAreIgnoredSilently) {
    zor::net::test::LogCapture log("medialib.DTMFFilter", zor::log::Priority::Debug);
    EventRig rig(8000, 160);
    rig.Announce();
    // The first value past the sixteen digits. Nothing is queued, so PopTone has nothing to give,
    // and no log line appears either.
    rig.filter.PlayTone(static_cast<DTMFTone>(16));
    EXPECT_FALSE(rig.filter.PopTone());
    EXPECT_TRUE(log.Messages().empty());
    rig.filter.PlayTone(DTMF_TONE_D);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Put DTMF digit to queue: 15"});
    // Popping is what makes the digit the current tone; queuing it did not.
    EXPECT_TRUE(rig.filter.PopTone());
    EXPECT_EQ(rig.filter.GetCurrentTone(), 15);
}

TEST(DTMFPutBufferPinSplitter, EveryCallGoesToTheSelectedBranchOnly) {
    DTMFPutBufferPinSplitter splitter;
    EventRig rig(8000, 160);
    DTMFPacketSink inband;
    // The event branch is the complete filter of the rig and the in-band branch a bare sink, so
    // the frame counts show which branch was chosen.
    ASSERT_EQ(connect_out_to_in(&splitter, DTMF_EVENT_OUT_PIN_NAME, IN_PIN_NAME, &rig.filter),
              Error::Success);
    ASSERT_EQ(connect_out_to_in(&splitter, DTMF_INBAND_OUT_PIN_NAME, IN_PIN_NAME, &inband),
              Error::Success);
    auto* in = static_cast<PutBufferPin*>(splitter.get_pin(IN_PIN_NAME));
    EXPECT_EQ(splitter.GetDTMFTransmitType(), DTMF_TRANSMISSION_EVENTS);
    // Announced through the splitter instead of rig.Announce(), so the event filter can start the
    // digit only if the selected branch received it.
    EXPECT_EQ(in->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)), Error::Success);
    EXPECT_EQ(in->OnStart(), Error::Success);
    rig.filter.PlayTone(DTMF_TONE_9);
    DTMFAudioFrame frame(160);
    in->OnFrame(&frame.block);
    in->OnFrame(&frame.block);
    ASSERT_EQ(rig.rtp.blocks.size(), 2u);

    // Switching mid-event holds the event's remaining packets.
    splitter.SetDTMFTransmitType(DTMF_TRANSMISSION_INBAND);
    in->OnFrame(&frame.block);
    in->OnFrame(&frame.block);
    EXPECT_EQ(rig.rtp.blocks.size(), 2u);
    EXPECT_EQ(inband.blocks.size(), 2u);
    EXPECT_TRUE(inband.media_types.empty());

    splitter.SetDTMFTransmitType(DTMF_TRANSMISSION_EVENTS);
    // Four frames send the remaining packets and the fifth passes as audio.
    for (int i = 0; i < 5; ++i) {
        in->OnFrame(&frame.block);
    }
    ASSERT_EQ(rig.rtp.blocks.size(), 6u);
    // The third packet says 480, directly after 320: the two frames that went to the other branch
    // are not counted in the duration.
    EXPECT_EQ((rig.rtp.blocks[2].bytes[2] << 8) | rig.rtp.blocks[2].bytes[3], 480);
    EXPECT_EQ(rig.audio.blocks.size(), 1u);
    EXPECT_EQ(rig.audio.media_types, std::vector<unsigned>{0});
    EXPECT_EQ(rig.audio.starts, 1);
    EXPECT_EQ(inband.starts, 0);
}

// An overlay filter feeding a recording sink.
struct OverlayRig {
    // Members are initialised in declaration order, so overlay and sink exist before the
    // connection is made. The result is stored because a constructor cannot use ASSERT; the tests
    // check it.
    OverlayRig()
        : connected(connect_out_to_in(&overlay, OUT_PIN_NAME, IN_PIN_NAME, &sink)),
          in(static_cast<PutBufferPin*>(overlay.get_pin(IN_PIN_NAME))) {}
    DTMFOverlayFilter overlay;
    DTMFPacketSink sink;
    Error connected;
    PutBufferPin* in;
};

// The overlay's output for a sequence of frames of silence.
std::vector<std::int16_t> OverlayDigits(unsigned rate, unsigned frameSamples,
                                        const std::vector<DTMFTone>& digits, unsigned frames) {
    OverlayRig o;
    EXPECT_EQ(o.connected, Error::Success);
    EXPECT_EQ(o.in->OnMediaChange(AudioMedia(1, rate, frameSamples, AudioMedia::PCM_S16LE)),
              Error::Success);
    for (DTMFTone d : digits) {
        o.overlay.PlayTone(d);
    }
    std::vector<std::int16_t> out;
    for (unsigned f = 0; f < frames; ++f) {
        DTMFAudioFrame frame(frameSamples);
        EXPECT_EQ(o.in->OnFrame(&frame.block), Error::Success);
        // The overlay writes its tones into the frame itself, so the output is read from the frame
        // after the call.
        out.insert(out.end(), frame.pcm.begin(), frame.pcm.end());
    }
    EXPECT_EQ(o.sink.blocks.size(), frames);
    return out;
}

TEST(DTMFOverlayFilter, ToneOfSeventyMsThenFiftyMsGapAtEightKilohertz) {
    // Frames of a constant non-zero level show where the gap writes zeros.
    OverlayRig o;
    ASSERT_EQ(o.connected, Error::Success);
    o.in->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE));
    o.overlay.PlayTone(DTMF_TONE_5);
    o.overlay.PlayTone(DTMF_TONE_0);
    std::vector<std::int16_t> out;
    // Eight frames are 1280 samples. At 8 kHz 70 ms of tone are 560 samples and 50 ms of gap 400,
    // so the first digit ends at 960, exactly six frames.
    for (int f = 0; f < 8; ++f) {
        DTMFAudioFrame frame(160);
        std::fill(frame.pcm.begin(), frame.pcm.end(), std::int16_t{77});
        o.in->OnFrame(&frame.block);
        out.insert(out.end(), frame.pcm.begin(), frame.pcm.end());
    }
    // Digit 5 is the pair 770 and 1336 Hz. Each sine has amplitude 10000, so their sum stays
    // within 16 bits, and it is truncated towards zero rather than rounded.
    const double low = 2 * std::numbers::pi * 770 / 8000;
    const double high = 2 * std::numbers::pi * 1336 / 8000;
    for (int i = 0; i < 560; ++i) {
        ASSERT_EQ(out[i], static_cast<std::int16_t>(
                              std::trunc(10000 * (std::sin(high * i) + std::sin(low * i)))))
            << i;
    }
    // The input level was 77, so zeros here prove that the gap overwrites the audio instead of
    // letting it through.
    for (int i = 560; i < 960; ++i) {
        ASSERT_EQ(out[i], 0) << i;
    }
    // The next digit begins with the seventh frame, its phase at 0.
    EXPECT_EQ(out[960], 0);
    // Digit 0 is 941 and 1336 Hz. Its second sample is that of a tone begun at phase 0, so nothing
    // of the previous digit's phase is left.
    const double low0 = 2 * std::numbers::pi * 941 / 8000;
    const double high0 = 2 * std::numbers::pi * 1336 / 8000;
    EXPECT_EQ(out[961],
              static_cast<std::int16_t>(std::trunc(10000 * (std::sin(high0) + std::sin(low0)))));
}

// Supplies a real output pin. The other overlay tests call the input pin directly and so never
// take the path around the filter.
class Upstream : public Filter {
public:
    const char* GetFilterName() const override { return "Upstream"; }
    PutBufferOutputPin out{this};
};

// Frames from an output go past an idle overlay; a queued digit is written
// into the next ones, and once the queue ran dry they go past again.
TEST(DTMFOverlayFilter, FramesGoPastItOnlyWhileNoDigitWaitsOrPlays) {
    OverlayRig o;
    ASSERT_EQ(o.connected, Error::Success);
    Upstream source;
    ASSERT_EQ(source.out.connect(o.in), Error::Success);
    const auto passing = [&] { return o.in->passes_to() == o.overlay.get_pin(OUT_PIN_NAME); };
    EXPECT_TRUE(passing());
    EXPECT_EQ(source.out.OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::Success);
    o.overlay.PlayTone(DTMF_TONE_5);
    // This changes with PlayTone itself, before any frame arrives; otherwise the next frame would
    // still go past and the digit would wait.
    EXPECT_FALSE(passing());
    int toned = 0;
    for (int f = 0; f < 8; ++f) {
        DTMFAudioFrame frame(160);
        std::fill(frame.pcm.begin(), frame.pcm.end(), std::int16_t{77});
        EXPECT_EQ(source.out.OnFrame(&frame.block), Error::Success);
        // Counts changed frames, whether tone or gap. The fourth frame holds both: tone up to
        // sample 80, zeros after it.
        toned += frame.pcm[1] != 77 ? 1 : 0;
    }
    EXPECT_EQ(toned, 6);  // 70 ms of tone and 50 ms of gap in frames of 20 ms
    EXPECT_TRUE(passing());
    EXPECT_EQ(o.sink.blocks.size(), 8u);

    // The same for the event sender.
    EventRig rig(8000, 160);
    Upstream events;
    ASSERT_EQ(events.out.connect(rig.filter.get_pin(IN_PIN_NAME)), Error::Success);
    auto* in = static_cast<IInputPin*>(rig.filter.get_pin(IN_PIN_NAME));
    EXPECT_EQ(in->passes_to(), rig.filter.get_pin(OUT_PIN_NAME));
    rig.Announce();
    rig.filter.PlayTone(DTMF_TONE_1);
    // While a digit waits there is no pin to go to directly, and frames pass through the filter
    // again.
    EXPECT_EQ(in->passes_to(), nullptr);
    // Six frames carry the digit's packets; the rest find the queue empty, and the direct way is
    // open again.
    for (int f = 0; f < 12; ++f) {
        DTMFAudioFrame frame(160);
        events.out.OnFrame(&frame.block);
    }
    EXPECT_FALSE(rig.rtp.blocks.empty());
    EXPECT_EQ(in->passes_to(), rig.filter.get_pin(OUT_PIN_NAME));
}

TEST(DTMFOverlayFilter, StopDropsTheRestOfTheToneAndTheQueue) {
    OverlayRig o;
    ASSERT_EQ(o.connected, Error::Success);
    o.in->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE));
    o.overlay.PlayTone(DTMF_TONE_1);
    o.overlay.PlayTone(DTMF_TONE_2);
    DTMFAudioFrame first(160);
    o.in->OnFrame(&first.block);
    // Sample 1 is looked at because a tone starts at phase 0, where its first sample is 0 like the
    // silence it replaces.
    EXPECT_NE(first.pcm[1], 0);
    o.in->OnStop();
    EXPECT_EQ(o.sink.stops, 1);
    // 50 ms of the tone were left at the stop and digit 2 was still queued. Unchanged frames show
    // that both are gone, whereas the event filter finishes the event it has begun.
    for (int f = 0; f < 4; ++f) {
        DTMFAudioFrame frame(160);
        std::fill(frame.pcm.begin(), frame.pcm.end(), std::int16_t{5});
        o.in->OnFrame(&frame.block);
        EXPECT_EQ(frame.pcm, std::vector<std::int16_t>(160, 5));
    }
}

TEST(DTMFOverlayFilter, DigitWaitsForAudioMedia) {
    OverlayRig o;
    ASSERT_EQ(o.connected, Error::Success);
    o.overlay.PlayTone(DTMF_TONE_1);
    DTMFAudioFrame frame(160);
    EXPECT_EQ(o.in->OnFrame(&frame.block), Error::Success);
    EXPECT_EQ(frame.pcm, std::vector<std::int16_t>(160, 0));
    // A rate of 0 cannot be used for a tone, so the digit keeps waiting. The same frame serves all
    // three tries because it is still silent until the last one.
    o.in->OnMediaChange(AudioMedia(1, 0, 160, AudioMedia::PCM_S16LE));
    o.in->OnFrame(&frame.block);
    EXPECT_EQ(frame.pcm, std::vector<std::int16_t>(160, 0));
    o.in->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE));
    o.in->OnFrame(&frame.block);
    EXPECT_NE(frame.pcm[1], 0);
}

struct MultimonCase {
    unsigned rate;
    unsigned frameSamples;
};

class DTMFOverlayMultimon : public ::testing::TestWithParam<MultimonCase> {};

// multimon-ng decodes DTMF at 22,050 Hz; sox brings our tones there.
TEST_P(DTMFOverlayMultimon, DigitsComeOutInOrder) {
    const MultimonCase& c = GetParam();
    // All sixteen digits, then 5 twice in a row: the decoder reports a repeated digit only if it
    // notices the gap between the two tones.
    const std::vector<DTMFTone> digits = {
        DTMF_TONE_1,    DTMF_TONE_2, DTMF_TONE_3,     DTMF_TONE_A, DTMF_TONE_4, DTMF_TONE_5,
        DTMF_TONE_6,    DTMF_TONE_B, DTMF_TONE_7,     DTMF_TONE_8, DTMF_TONE_9, DTMF_TONE_C,
        DTMF_TONE_STAR, DTMF_TONE_0, DTMF_TONE_POUND, DTMF_TONE_D, DTMF_TONE_5, DTMF_TONE_5};
    // 120 ms per digit, plus silence at both ends.
    const unsigned frames =
        static_cast<unsigned>((digits.size() * 120 + 300) * c.rate / 1000 / c.frameSamples);
    const std::vector<std::int16_t> pcm = OverlayDigits(c.rate, c.frameSamples, digits, frames);

    zor::test::TempDir dir;
    dir.Write("ours.raw", test::DTMFRawBytes(pcm));
    const std::string in = zor::test::ShellQuote(dir.Path("ours.raw"));
    const std::string out = zor::test::ShellQuote(dir.Path("22050.raw"));
    const auto sox =
        zor::test::RunTool("sox -t raw -r " + std::to_string(c.rate) + " -e signed -b 16 -c 1 " +
                           in + " -t raw -r 22050 -e signed -b 16 -c 1 " + out);
    ASSERT_EQ(sox.status, 0);
    const auto decoded = zor::test::RunTool("multimon-ng -q -c -a DTMF -t raw - < " + out);
    ASSERT_EQ(decoded.status, 0);
    std::string expected;
    // The enum value is the index into the string: 10 is the star, 11 the pound key and 12 to 15
    // are A to D.
    for (DTMFTone d : digits) {
        expected += "DTMF: ";
        expected += "0123456789*#ABCD"[d];
        expected += "\n";
    }
    EXPECT_EQ(decoded.output, expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, DTMFOverlayMultimon,
                         ::testing::Values(MultimonCase{8000, 160}, MultimonCase{16000, 320},
                                           MultimonCase{48000, 960}));

}  // namespace
}  // namespace zor::medialib
