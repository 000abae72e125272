/*
 * Drives an Opus encoder filter through its input pin and checks what reaches a packet sink
 * connected to its output. One test uses the real coder and decodes its packets again. Most others
 * install a factory whose coder only logs its calls, so the order and values of the settings can
 * be compared as text. The filter builds the coder at OnStart and drops it at OnStop, so a factory
 * has to be installed before the start it should affect. Factory and coder append to one log in
 * the fixture, which FrameCalls reads piece by piece.
 */
#include "zor/medialib/OpusEncoderFilter.h"

#include "RecordingAppender.h"
#include "zor/log/Category.h"

#include "CodecTestSinks.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/SoftwareOpusDecoder.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using Bandpass = opus::OpusEncoderBase::Bandpass;

// A coder that records its calls; `fail` names an operation that fails.
class RecordingOpusCoder : public opus::OpusEncoderBase {
public:
    // Keeps a reference, not a copy, so entries land in the fixture's log next to the factory's
    // "make" lines, and the log has to outlive the calls.
    explicit RecordingOpusCoder(std::vector<std::string>& log) : m_log(log) {}
    bool encode(const std::int16_t*, std::vector<std::uint8_t>& packet, int& length) override {
        // The size of the buffer on entry is logged, which is the room the filter offers and not
        // the length of the result.
        m_log.push_back("encode " + std::to_string(packet.size()));
        // Length and bytes are filled in even when the call is going to fail, so a test that then
        // sees no packet proves that the filter heeds the result.
        length = encoded_length;
        // Writes into the buffer as it is, without resizing it, so encoded_length must not exceed
        // the size of the packet.
        std::memset(packet.data(), 0x5a, static_cast<std::size_t>(length));
        return fail != "encode";
    }
    // The enum is logged as its number: in the expected lists 0 is narrowband, 2 wideband and 3
    // superwideband. Flags appear as 0 or 1 in the same way.
    bool set_bandpass(Bandpass b) override { return note("bandpass", b); }
    bool set_packet_lost(unsigned p) override { return note("loss", static_cast<int>(p)); }
    bool set_bitrate(int b) override { return note("bitrate", b); }
    bool set_prediction(bool on) override { return note("prediction", on); }
    bool set_complexity(unsigned c) override { return note("complexity", static_cast<int>(c)); }
    bool set_bitrate_mode(BitrateMode m) override { return note("vbr", m); }
    bool set_dtx(bool on) override { return note("dtx", on); }
    bool set_lsb_depth(unsigned d) override { return note("lsb", static_cast<int>(d)); }
    bool set_signal_type(SignalType t) override { return note("signal", t); }

    // Matches "encode" or one of the names passed to note(). Empty matches none of them, so every
    // operation succeeds.
    std::string fail;
    int encoded_length = 40;

private:
    // Logs first and answers afterwards, so a refused setting still shows up in the log.
    bool note(const std::string& name, int value) {
        m_log.push_back(name + " " + std::to_string(value));
        return fail != name;
    }
    std::vector<std::string>& m_log;
};

// Connects the filter to the sink before each test and supplies helpers that act as the upstream
// side of the input pin. The recording coder is optional: without UseRecordingCoder the filter
// makes its own.
struct OpusEncoderFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        // get_pin gives a more general pin type, while the tests need the calls that take media
        // and frames. A null result ends the test here, before a helper could use it.
        input = dynamic_cast<IPutBufferPin*>(filter.get_pin(IN_PIN_NAME));
        ASSERT_NE(input, nullptr);
    }
    // Replaces the coder with a recording one.
    void UseRecordingCoder(std::string fail = {}, int length = 40) {
        // The lambda runs later, at OnStart, so it copies `fail` and `length` instead of referring
        // to arguments that are gone by then. A second call changes the coder of the next start,
        // not one already running.
        filter.SetCoderFactoryForTest([this, fail, length](int channels, int rate, bool fec) {
            // Logged as channels, rate and FEC flag, so a mono coder at 48 kHz without FEC gives
            // "make 1 48000 0".
            calls.push_back("make " + std::to_string(channels) + " " + std::to_string(rate) + " " +
                            std::to_string(fec));
            auto coder = std::make_unique<RecordingOpusCoder>(calls);
            coder->fail = fail;
            coder->encoded_length = length;
            return coder;
        });
    }
    // 960 samples at 48000 Hz are 20 ms, which makes 1920 bytes in mono 16-bit audio. That is the
    // block size the filter accepts.
    Error Announce(unsigned channels = 1, AudioMedia::Format format = AudioMedia::PCM_S16LE) {
        return input->OnMediaChange(AudioMedia(channels, 48000, 960, format));
    }
    Error Push(const std::int16_t* samples, std::uint32_t bytes, std::int64_t time = 0) {
        mem_block block;
        // The extra byte keeps data() pointing at real storage when `bytes` is 0, so an empty
        // block is judged by its length and not by a null pointer. The storage ends with this
        // call, so the frame has to be consumed within OnFrame.
        std::vector<std::uint8_t> data(bytes + 1);
        std::memcpy(data.data(), samples, bytes);
        block.data = data.data();
        block.length = bytes;
        block.time = time;
        return input->OnFrame(&block);
    }
    // Frames pushed since the last call of this, in the recording coder's log.
    std::vector<std::string> FrameCalls() {
        std::vector<std::string> out;
        // `seen` moves past every entry, including the skipped "encode" ones, so each entry is
        // returned at most once. Tests also call this and drop the result to get past the entries
        // of the start.
        for (; seen < calls.size(); ++seen) {
            // Searching backwards from position 0 can match only at the very beginning, which
            // makes this a prefix test.
            if (calls[seen].rfind("encode", 0) != 0) {
                out.push_back(calls[seen]);
            }
        }
        return out;
    }

    OpusEncoderFilter filter;
    test::CodecPacketSink sink;
    IPutBufferPin* input = nullptr;
    std::vector<std::string> calls;
    // Index of the first log entry not yet returned by FrameCalls. It has to go back to 0 when
    // `calls` is cleared, or new entries would be skipped.
    std::size_t seen = 0;
    // Exactly one frame: 960 samples, pushed as 1920 bytes.
    std::vector<std::int16_t> silence = std::vector<std::int16_t>(960, 0);
};

// Both limits are themselves allowed, and 0 is raised to the minimum like any other low value
// instead of standing for a default.
TEST_F(OpusEncoderFixture, BitrateIsClampedTo6To128Kbps) {
    const std::pair<unsigned, unsigned> cases[] = {
        {500, 6000}, {6000, 6000}, {32000, 32000}, {128000, 128000}, {256000, 128000}, {0, 6000}};
    for (auto [asked, stored] : cases) {
        filter.set_bitrate(asked);
        EXPECT_EQ(filter.bitrate(), stored) << asked;
    }
}

TEST_F(OpusEncoderFixture, MediaChangeAcceptsOnlyMono16BitAudio) {
    EXPECT_EQ(Announce(2), Error::MediaNotSupported);
    EXPECT_EQ(Announce(1, AudioMedia::FLOAT32), Error::MediaNotSupported);
    EXPECT_EQ(input->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    // Checked before the accepted announcement below, since this shows that none of the three
    // refused media was passed downstream.
    EXPECT_EQ(sink.media_seen, nullptr);

    // Set ahead of the announcement because the filter puts bitrate and payload type into the
    // compressed media it sends on.
    filter.set_bitrate(24000);
    filter.SetPType(111);
    ASSERT_EQ(Announce(), Error::Success);
    ASSERT_NE(sink.media_seen, nullptr);
    const auto* media = dynamic_cast<const CompressedMedia*>(sink.media_seen.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->payload_class, PayloadClass::OPUS);
    EXPECT_EQ(media->clock_rate, 48000u);
    EXPECT_EQ(media->ticks_per_frame, 960u);
    EXPECT_EQ(media->bitrate, 24000u);
    EXPECT_EQ(media->payload_type, 111u);
}

// No factory is installed here, so real packets are produced and judged by decoding them.
TEST_F(OpusEncoderFixture, RealCoderPacketsDecodeBackToTheSignal) {
    filter.SetPType(96);
    filter.set_bitrate(32000);
    ASSERT_EQ(Announce(), Error::Success);
    ASSERT_EQ(input->OnStart(), Error::Success);
    EXPECT_EQ(sink.starts, 1);

    // Forty frames of 20 ms, or 0.8 seconds of sound.
    std::vector<std::int16_t> pcm(960 * 40);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double t = i / 48000.0;
        // The two amplitudes add up to at most 9000, well within 16 bits, so the input is not
        // distorted by overflow.
        pcm[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * t) +
                                           3000 * std::sin(2 * M_PI * 1250 * t));
    }
    for (std::size_t f = 0; f < 40; ++f) {
        // A frame lasts 20 ms and the time grows by 20,000,000 with each one, so these times count
        // nanoseconds. The loop below expects them unchanged on the packets.
        ASSERT_EQ(Push(&pcm[f * 960], 1920, 1'000'000'000 + f * 20'000'000), Error::Success);
    }
    input->OnStop();
    EXPECT_EQ(sink.stops, 1);
    ASSERT_EQ(sink.packets.size(), 40u);

    // One decoder takes all packets in order, because Opus decoding carries state from packet to
    // packet.
    opus::SoftwareOpusDecoder decoder(1, 48000);
    std::vector<std::int16_t> out(pcm.size());
    for (std::size_t f = 0; f < sink.packets.size(); ++f) {
        const auto& p = sink.packets[f];
        EXPECT_EQ(p.type, 3);
        EXPECT_EQ(p.payload_type, 96);
        EXPECT_EQ(p.time, static_cast<std::int64_t>(1'000'000'000 + f * 20'000'000));
        ASSERT_LE(p.bytes.size(), OpusEncoderFilter::kPacketBytes);
        ASSERT_EQ(decoder.decode(p.bytes.data(), p.bytes.size(), &out[f * 960], 960, false), 960u);
    }
    // Two steady tones survive with their delay: best SNR over the lags.
    double best = -100;
    // Coding delays the output by an amount the test does not assume. Each shift from 0 to 480
    // samples, up to 10 ms, is tried and the best match counts.
    for (int lag = 0; lag <= 480; ++lag) {
        double s = 0;
        double n = 0;
        // Starting at sample 9600 leaves out the first ten frames, where the codec is still
        // settling. It also keeps `i - lag` in range: the lowest index read is 9600 - 480 = 9120.
        for (std::size_t i = 960 * 10; i < out.size(); ++i) {
            const double r = pcm[i - lag];
            s += r * r;
            n += (out[i] - r) * (out[i] - r);
        }
        // The floor of 1.0 avoids a division by zero if the match were exact. A result of 10 dB
        // means the signal has ten times the energy of the error.
        best = std::max(best, 10 * std::log10(s / std::max(n, 1.0)));
    }
    EXPECT_GT(best, 10.0) << best;
}

TEST_F(OpusEncoderFixture, BlocksOtherThanOneFrameAreRefusedWith5) {
    UseRecordingCoder();
    filter.set_bitrate(32000);
    ASSERT_EQ(Announce(), Error::Success);
    ASSERT_EQ(input->OnStart(), Error::Success);
    std::vector<std::int16_t> big(2000, 0);
    // Covers an empty block, a single sample, one byte and one sample to either side of 1920, and
    // two whole frames. The largest, 3840 bytes, still fits in the 4000 bytes of `big`.
    for (std::uint32_t bytes : {0u, 2u, 1918u, 1919u, 1921u, 1922u, 3840u}) {
        EXPECT_EQ(Push(big.data(), bytes), Error::NotCarriedOut) << bytes;
    }
    EXPECT_EQ(input->OnFrame(nullptr), Error::NotCarriedOut);
    EXPECT_TRUE(sink.packets.empty());
    // The refusals leave the filter usable: the next block of the right size is encoded and gives
    // the only packet.
    EXPECT_EQ(Push(big.data(), 1920), Error::Success);
    EXPECT_EQ(sink.packets.size(), 1u);
    // The coder got the whole packet buffer as its room.
    EXPECT_EQ(calls.back(), "encode 1024");
}

// With FEC on, a starting loss of 0 is set ahead of the bandpass. Fixed mode then adds two calls,
// which lower the bandpass to wideband and apply the configured 7 percent. No media is announced,
// so the start itself supplies one channel and 48000 Hz.
TEST_F(OpusEncoderFixture, StartConfiguresTheCoderInOrder) {
    struct Case {
        bool fec;
        bool adaptive;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {false,
         true,
         {"make 1 48000 0", "bitrate 32000", "vbr 1", "prediction 1", "signal 1", "bandpass 3"}},
        {true,
         true,
         {"make 1 48000 1", "bitrate 32000", "vbr 1", "prediction 1", "signal 1", "loss 0",
          "bandpass 3"}},
        {true,
         false,
         {"make 1 48000 1", "bitrate 32000", "vbr 1", "prediction 1", "signal 1", "loss 0",
          "bandpass 3", "bandpass 2", "loss 7"}},
    };
    for (const Case& c : cases) {
        // Log and index are reset together, so that each case is compared with its own calls only.
        calls.clear();
        seen = 0;
        UseRecordingCoder();
        filter.set_bitrate(32000);
        // These setters run while no coder exists, so they only store values and the log still
        // begins with "make".
        filter.set_inband_fec(c.fec, c.adaptive);
        filter.set_fec_percentage(7);
        ASSERT_EQ(input->OnStart(), Error::Success);
        EXPECT_EQ(calls, c.calls);
        // Drops the coder, so that the setters of the next round do not act on a running one.
        input->OnStop();
    }
}

TEST_F(OpusEncoderFixture, StartFailures) {
    filter.set_bitrate(32000);
    // A factory without a result is reported differently from a coder that rejects a setting, as
    // the next two starts show.
    filter.SetCoderFactoryForTest([](int, int, bool) { return nullptr; });
    EXPECT_EQ(input->OnStart(), Error::ResourceFailure);
    UseRecordingCoder("bitrate");
    EXPECT_EQ(input->OnStart(), Error::CoderRefused);
    UseRecordingCoder("signal");
    EXPECT_EQ(input->OnStart(), Error::CoderRefused);
    // None of the failed starts was passed on to the sink.
    EXPECT_EQ(sink.starts, 0);
    // A failed fixed loss is only logged.
    filter.set_inband_fec(true, false);
    UseRecordingCoder("loss");
    EXPECT_EQ(input->OnStart(), Error::CoderRefused);  // the FEC start value fails first
    // The factory still makes coders that refuse "loss", yet with FEC off that no longer stops the
    // start.
    filter.set_inband_fec(false, false);
    EXPECT_EQ(input->OnStart(), Error::Success);
}

// Having no coder and having one that fails look the same to the caller. The states covered are
// before the first start, a failing encode and after a stop.
TEST_F(OpusEncoderFixture, NoCoderAndCoderFailuresGive37) {
    EXPECT_EQ(Push(silence.data(), 1920), Error::CoderRefused);  // never started
    UseRecordingCoder("encode");
    filter.set_bitrate(32000);
    ASSERT_EQ(input->OnStart(), Error::Success);
    EXPECT_EQ(Push(silence.data(), 1920), Error::CoderRefused);
    input->OnStop();
    EXPECT_EQ(Push(silence.data(), 1920), Error::CoderRefused);  // coder dropped at stop
    EXPECT_TRUE(sink.packets.empty());
}

// A coder that succeeds with length 0 has nothing to send. The filter treats that as success and
// does not pass on an empty packet.
TEST_F(OpusEncoderFixture, EmptyEncodingSendsNothingAndSucceeds) {
    UseRecordingCoder({}, 0);
    filter.set_bitrate(32000);
    ASSERT_EQ(input->OnStart(), Error::Success);
    EXPECT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_TRUE(sink.packets.empty());
}

TEST_F(OpusEncoderFixture, LossAdaptiveFecFollowsTheLastTwentyReports) {
    UseRecordingCoder();
    filter.set_bitrate(32000);
    filter.set_inband_fec(true, true);
    ASSERT_EQ(input->OnStart(), Error::Success);
    // Discards the calls made by the start, so the checks below see only what each pushed frame
    // causes.
    FrameCalls();

    // The loss goes to the coder with each frame here, even when unchanged, whereas the bandpass
    // is sent only when it changes.
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"loss 0"}));  // stays superwideband

    // The share lies far below one percent but is passed on as 1, not 0, and a loss above zero is
    // enough to go down to wideband.
    filter.set_fraction_lost(0.001);  // one report among 20: 1 %
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"loss 1", "bandpass 2"}));
    EXPECT_EQ(filter.current_bandpass(), opus::OpusEncoderBase::WIDEBAND);

    // Nineteen zeros and the earlier 0.001 make exactly twenty reports, so the old one still
    // counts.
    for (int i = 0; i < 19; ++i) {
        filter.set_fraction_lost(0.0);
    }
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"loss 1"}));  // 0.001 still in the window

    filter.set_fraction_lost(0.0);  // the 0.001 leaves the window
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"loss 0", "bandpass 3"}));

    // Twenty equal reports push out all the zeros, so the result is 25 percent whatever came
    // before.
    for (int i = 0; i < 20; ++i) {
        filter.set_fraction_lost(0.25);
    }
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"loss 25", "bandpass 2"}));
}

// The report is accepted but causes no coder call when the next frame is pushed.
TEST_F(OpusEncoderFixture, WithoutFecTheMeasuredLossIsNeverApplied) {
    UseRecordingCoder();
    filter.set_bitrate(32000);
    ASSERT_EQ(input->OnStart(), Error::Success);
    FrameCalls();
    filter.set_fraction_lost(0.5);
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_TRUE(FrameCalls().empty());
}

TEST_F(OpusEncoderFixture, FixedModeSettingsReachARunningCoder) {
    UseRecordingCoder();
    filter.set_bitrate(32000);
    filter.set_bandpass(opus::OpusEncoderBase::FULLBAND);  // adaptive: ignored
    filter.set_fec_percentage(30);                         // adaptive: ignored
    EXPECT_EQ(filter.current_bandpass(), opus::OpusEncoderBase::SUPERWIDEBAND);
    filter.set_inband_fec(true, false);
    ASSERT_EQ(input->OnStart(), Error::Success);
    FrameCalls();
    // In fixed mode the setters act on the running coder at once; no frame has to be pushed first.
    filter.set_fec_percentage(12);
    // The start with fixed FEC already chose wideband, so asking for it again makes no call.
    filter.set_bandpass(opus::OpusEncoderBase::WIDEBAND);  // unchanged: nothing
    filter.set_bandpass(opus::OpusEncoderBase::NARROWBAND);
    // The value is clamped before the coder gets it, so the log shows 6000 and not 500.
    filter.set_bitrate(500);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"loss 12", "bandpass 0", "bitrate 6000"}));
    filter.set_fraction_lost(0.5);
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    EXPECT_TRUE(FrameCalls().empty());  // fixed mode ignores the measured loss
}

TEST_F(OpusEncoderFixture, ApplyCodecTakesTheOpusOption) {
    Codec codec;
    codec.payload_class = PayloadClass::OPUS;
    codec.clock_rate = 48000;
    codec.bitrate = 64000;
    codec.payload_type = 101;
    // Without an option the codec's own bitrate is used and FEC stays off.
    filter.ApplyCodec(codec);
    EXPECT_EQ(filter.bitrate(), 64000u);
    EXPECT_FALSE(filter.inband_fec());
    EXPECT_EQ(filter.output_media().payload_type, 101u);

    // The option's bitrate takes precedence over the codec's 64000, and its flag turns on FEC
    // together with loss adaptation.
    codec.options = std::make_shared<OpusOption>(20000, true);
    filter.ApplyCodec(codec);
    EXPECT_EQ(filter.bitrate(), 20000u);
    EXPECT_TRUE(filter.inband_fec());
    EXPECT_TRUE(filter.loss_adaptive());

    codec.options = std::make_shared<OpusOption>(0, false);
    filter.ApplyCodec(codec);
    EXPECT_EQ(filter.bitrate(), 64000u);  // no option bitrate: the codec's stays
    EXPECT_FALSE(filter.inband_fec());
}

// The whole list of messages is compared, so adding, removing or rewording a trace line on this
// path means changing this test. Bitrates appear after clamping: 500 becomes 6 kbps and 256000
// becomes 128 kbps.
TEST_F(OpusEncoderFixture, TraceLinesShowTheClampedBitrateAndTheLoss) {
    auto& category = zor::log::Category::GetInstance("medialib.opus.encoder");
    category.SetPriority(zor::log::Priority::Trace);
    auto appender = std::make_unique<zor::log::test::RecordingAppender>();
    // Taken before the appender is moved into the category. It is valid only until the appenders
    // are removed, so the messages are read before that.
    auto* record = appender.get();
    category.AddAppender(std::move(appender));
    UseRecordingCoder();
    filter.set_bitrate(500);
    filter.set_bitrate(256000);
    filter.set_inband_fec(true, true);
    filter.SetPType(111);
    ASSERT_EQ(input->OnStart(), Error::Success);
    filter.set_fraction_lost(0.001);
    ASSERT_EQ(Push(silence.data(), 1920), Error::Success);
    input->OnStop();
    UseRecordingCoder("bitrate");
    EXPECT_EQ(input->OnStart(), Error::CoderRefused);
    EXPECT_EQ(record->Messages(),
              (std::vector<std::string>{"set bitrate 6 kbps", "set bitrate 128 kbps",
                                        "set_inband_fec(1)", "SetPType(111)",
                                        "set fraction lost: 1%", "OnStart: set bitrate failed"}));
    // GetInstance hands out a shared category, so appender and priority are reset to keep them
    // from affecting later tests.
    category.remove_all_appenders();
    category.SetPriority(zor::log::Priority::NotSet);
}

}  // namespace
}  // namespace zor::medialib
