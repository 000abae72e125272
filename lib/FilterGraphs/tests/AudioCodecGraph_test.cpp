/*
 * These tests drive the audio codec graph without a network. PcmSource pushes 20 ms frames of a
 * tone into the encoder side, and Sink records the media announcements and frames that come out.
 * One group looks at the encoder side: which codecs are accepted, what they announce, packet
 * times, digits and comfort noise. Another uses a settings file to check limits and the recording
 * of audio to WAV files. The round-trip group connects an encoder's output straight to a receive
 * side and moves a simulated clock by one frame at a time, so that playout stays in step with the
 * source.
 */
#include "FilterGraphs/AudioCodecGraph.h"

#include "FilterGraphs/UdpRtpGraph.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using zor::medialib::AudioMedia;
using zor::medialib::Codec;
using zor::medialib::CompressedMedia;
using zor::medialib::Error;
using zor::medialib::PayloadClass;

// Fields not named here keep the defaults of Codec. Without an option the pointer is null, which
// the G.722.1 test below relies on.
Codec MakeCodec(PayloadClass c, std::uint32_t rate, std::uint32_t bitrate, std::uint8_t pt,
                std::shared_ptr<zor::medialib::CodecOption> option = nullptr) {
    Codec codec;
    codec.payload_class = c;
    codec.clock_rate = rate;
    codec.bitrate = bitrate;
    codec.payload_type = pt;
    codec.options = std::move(option);
    return codec;
}

// Feeds PCM into the encoder side.
class PcmSource : public zor::medialib::Filter {
public:
    // The pin is registered under the standard output name, by which the graph finds it when it
    // connects.
    PcmSource() { AddPin(OUT_PIN_NAME, &out); }
    const char* GetFilterName() const override { return "PcmSource"; }

    // Announces the format first and starts the stream only if the announcement was delivered. The
    // frame length is rate / 50, so 16000 gives 320 samples, or 20 ms.
    Error Start(std::uint32_t rate) {
        m_rate = rate;
        if (Error e = out.OnMediaChange(AudioMedia(1, rate, rate / 50, AudioMedia::PCM_S16LE));
            !zor::medialib::IsDelivered(e)) {
            return e;
        }
        return out.OnStart();
    }
    // One 20-ms frame of a 1 kHz tone, continuing the phase.
    Error Frame() {
        std::vector<std::int16_t> samples(m_rate / 50);
        for (auto& s : samples) {
            // The sample counter runs on from frame to frame and is not reset by Start(), so the
            // tone has no jumps that would add zero crossings or clicks.
            s = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * 1000.0 * m_n++ / m_rate));
        }
        mem_block block;
        // The block borrows the local vector, so its data is valid during OnFrame() alone; a
        // receiver that wants to keep it must copy, as Sink does.
        block.data = reinterpret_cast<std::uint8_t*>(samples.data());
        block.length = static_cast<std::uint32_t>(samples.size() * 2);
        return out.OnFrame(&block);
    }
    void Stop() { out.OnStop(); }

    zor::medialib::PutBufferOutputPin out{this};
    double amplitude = 8000;

private:
    // Replaced by Start(); it fixes the length of the frames as well as the pitch of the tone.
    std::uint32_t m_rate = 16000;
    std::uint64_t m_n = 0;
};

// Records media and frames; frames may arrive on a media clock thread.
class Sink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                      zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media& m) override {
        std::lock_guard lock(mutex);
        // The medium is lent for the duration of the call, so a clone is stored.
        media.emplace_back(m.Clone());
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override { return Error::Success; }
    void OnStop(zor::medialib::IMediaPin*) override {}
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(mutex);
        frames.emplace_back(block->data, block->data + block->length);
        return Error::Success;
    }
    // Searches backwards for the newest compressed medium and returns null if none has arrived.
    // The pointer stays good after the lock is released, because the list owns its media through
    // unique_ptr and nothing is removed from it: growing the list moves the pointers and not the
    // media.
    const CompressedMedia* LastCompressed() {
        std::lock_guard lock(mutex);
        for (auto it = media.rbegin(); it != media.rend(); ++it) {
            // The list can hold PCM media too, so the type is compared before the cast.
            if ((*it)->GetMediaType() == CompressedMedia::kType) {
                return static_cast<const CompressedMedia*>(it->get());
            }
        }
        return nullptr;
    }
    std::size_t FrameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<zor::medialib::Media>> media;
    std::vector<std::vector<std::uint8_t>> frames;
};

// Wires source to encoder and encoder output to sink once, in the constructor. The tests then
// change codecs on the connected graph, which has to keep these outer connections.
class AudioCodecGraphTest : public ::testing::Test {
protected:
    AudioCodecGraphTest() {
        EXPECT_EQ(graph.ConnectToEncoder(source), Error::Success);
        EXPECT_EQ(zor::medialib::connect_out_to_in(&graph.GetTransmitOutput(), OUT_PIN_NAME,
                                                   IN_PIN_NAME, &encoded),
                  Error::Success);
    }
    // Stops the stream while graph, source and sink all still exist.
    ~AudioCodecGraphTest() override { source.Stop(); }

    // The output medium after a fresh start of the transmit side.
    const CompressedMedia* Restart() {
        // A new start makes the graph announce its output format again, so a codec chosen since
        // the last start shows up in the newest medium.
        source.Stop();
        EXPECT_EQ(source.Start(16000), Error::Success);
        return encoded.LastCompressed();
    }

    AudioCodecGraph graph;
    PcmSource source;
    Sink encoded;
};

// All cases run through the same graph one after another, so this also tests switching from one
// codec to the next. The source stays at 16 kHz whatever rate the codec has. G.722 is announced
// with 8000, since its RTP clock rate is half its sampling rate.
TEST_F(AudioCodecGraphTest, EncoderTable) {
    struct Case {
        Codec codec;
        PayloadClass outputClass;  // of the RTP media the encoder announces
        std::uint32_t outputRate;
    } const cases[] = {
        {MakeCodec(PayloadClass::PCMU, 8000, 64000, 0), PayloadClass::PCMU, 8000},
        {MakeCodec(PayloadClass::PCMA, 8000, 64000, 8), PayloadClass::PCMA, 8000},
        {MakeCodec(PayloadClass::G722, 8000, 64000, 9), PayloadClass::G722, 8000},
        {MakeCodec(PayloadClass::G7221, 16000, 24000, 103), PayloadClass::G7221, 16000},
        {MakeCodec(PayloadClass::G7221, 32000, 48000, 104), PayloadClass::G7221, 32000},
        // Siren 7 is G.722.1 at 16 kbit/s on the wire.
        {MakeCodec(PayloadClass::SIREN, 16000, 16000, 105), PayloadClass::G7221, 16000},
        {MakeCodec(PayloadClass::OPUS, 48000, 32000, 111), PayloadClass::OPUS, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.codec.payload_type));
        ASSERT_EQ(graph.set_encoder_codec(c.codec), Error::Success);
        EXPECT_EQ(graph.get_encoder_codec().payload_type, c.codec.payload_type);
        EXPECT_EQ(graph.get_audio_ptime(), 20);
        const CompressedMedia* out = Restart();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->payload_class, c.outputClass);
        EXPECT_EQ(out->payload_type, c.codec.payload_type);
        EXPECT_EQ(out->clock_rate, c.outputRate);
        EXPECT_EQ(source.Frame(), Error::Success);
    }
}

TEST_F(AudioCodecGraphTest, RefusedCodecsKeepThePreviousEncoderAndWiring) {
    ASSERT_EQ(graph.set_encoder_codec(MakeCodec(PayloadClass::G722, 8000, 64000, 9)),
              Error::Success);
    // Three entries are not speech codecs, and two are known codecs at a rate they do not have:
    // the table above accepts G.722.1 at 16000 and 32000 and Siren at 16000.
    const Codec refused[] = {
        MakeCodec(PayloadClass::CN, 8000, 0, 13),
        MakeCodec(PayloadClass::TELEPHONE_EVENT, 8000, 0, 101),
        MakeCodec(PayloadClass::NONE, 8000, 0, 96),
        MakeCodec(PayloadClass::G7221, 48000, 24000, 110),
        MakeCodec(PayloadClass::SIREN, 8000, 16000, 110),
        // No SILK SDK is installed in the tests.
        MakeCodec(PayloadClass::SILK, 16000, 30000, 112),
    };
    for (const auto& codec : refused) {
        SCOPED_TRACE(static_cast<int>(codec.payload_type));
        EXPECT_EQ(graph.set_encoder_codec(codec), Error::InvalidFormat);
        EXPECT_EQ(graph.get_encoder_codec().payload_class, PayloadClass::G722);
        // The getter alone would not show that the filters are still connected, so the stream is
        // restarted and the announced format checked after each refusal.
        const CompressedMedia* out = Restart();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->payload_class, PayloadClass::G722);
        EXPECT_EQ(out->payload_type, 9u);
    }
    // After all the refusals one more frame must come out, which shows that the old path still
    // carries audio and not just announcements.
    const std::size_t before = encoded.FrameCount();
    EXPECT_EQ(source.Frame(), Error::Success);
    EXPECT_GT(encoded.FrameCount(), before);
}

// G.722.1 words: big-endian unless the option says native; a record
// without the option is the big-endian default rather than a failure.
TEST_F(AudioCodecGraphTest, G7221ByteOrderFollowsTheOptionAndDefaultsToBigEndian) {
    // Builds a graph, source and sink for each call, so all encoders start from the same state and
    // get the same samples. Differences in the bytes can then come only from the option.
    auto encodeOneFrame = [&](std::shared_ptr<zor::medialib::CodecOption> option) {
        AudioCodecGraph g;
        PcmSource s;
        Sink out;
        EXPECT_EQ(g.ConnectToEncoder(s), Error::Success);
        EXPECT_EQ(zor::medialib::connect_out_to_in(&g.GetTransmitOutput(), OUT_PIN_NAME,
                                                   IN_PIN_NAME, &out),
                  Error::Success);
        EXPECT_EQ(g.set_encoder_codec(MakeCodec(PayloadClass::G7221, 16000, 24000, 103, option)),
                  Error::Success);
        EXPECT_EQ(s.Start(16000), Error::Success);
        EXPECT_EQ(s.Frame(), Error::Success);
        s.Stop();
        // An empty result stands for no output at all and fails the size check below, instead of
        // reading from an empty list.
        return out.frames.empty() ? std::vector<std::uint8_t>() : out.frames.front();
    };
    const auto none = encodeOneFrame(nullptr);
    const auto big = encodeOneFrame(
        std::make_shared<zor::medialib::G7221Option>(zor::medialib::G7221_ENDIAN_SWAP));
    const auto native = encodeOneFrame(
        std::make_shared<zor::medialib::G7221Option>(zor::medialib::G7221_ENDIAN_NATIVE));
    // 24000 bit/s over 0.02 s is 480 bits, or 60 bytes, which makes 30 words of 16 bits.
    ASSERT_EQ(none.size(), 60u);  // 24 kbit/s, 20 ms
    EXPECT_EQ(none, big);
    ASSERT_EQ(native.size(), none.size());
    for (std::size_t i = 0; i + 1 < none.size(); i += 2) {
        // Within each word the two bytes trade places: byte 0 of one form is byte 1 of the other.
        // The content is otherwise the same.
        EXPECT_EQ(native[i], none[i + 1]);
        EXPECT_EQ(native[i + 1], none[i]);
    }
}

// With comfort noise the path runs through the generator and the output
// joiner; speech still leaves through the encoder.
TEST_F(AudioCodecGraphTest, WithComfortNoiseSpeechStillLeavesThroughTheEncoder) {
    // The comfort noise codec is set before the encoder codec, in both halves of this test. A
    // codec of any class but CN, such as the PCMA given further down, turns comfort noise off.
    graph.set_cn_encoder_codec(MakeCodec(PayloadClass::CN, 8000, 0, 13));
    ASSERT_EQ(graph.set_encoder_codec(MakeCodec(PayloadClass::PCMA, 8000, 64000, 8)),
              Error::Success);
    const CompressedMedia* out = Restart();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->payload_class, PayloadClass::PCMA);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(source.Frame(), Error::Success);
    }
    {
        // The lock has its own block because FrameCount(), called later, takes the same mutex,
        // which is not recursive.
        std::lock_guard lock(encoded.mutex);
        ASSERT_EQ(encoded.frames.size(), 3u);
        // 8000 samples a second over 0.02 s at one byte each.
        EXPECT_EQ(encoded.frames.back().size(), 160u);  // 20 ms of A-law
    }
    // Off again: the plain path.
    graph.set_cn_encoder_codec(MakeCodec(PayloadClass::PCMA, 8000, 64000, 8));
    // Selecting the encoder is followed by a restart, as the changed path is seen in a new
    // announcement.
    ASSERT_EQ(graph.set_encoder_codec(MakeCodec(PayloadClass::PCMU, 8000, 64000, 0)),
              Error::Success);
    out = Restart();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->payload_class, PayloadClass::PCMU);
    EXPECT_EQ(source.Frame(), Error::Success);
    // Three frames with comfort noise configured and one without: nothing was lost or added by the
    // change of path.
    EXPECT_EQ(encoded.FrameCount(), 4u);
}

TEST_F(AudioCodecGraphTest, OpusForcesTwentyMillisecondsUntilTheNextPacketTime) {
    graph.set_audio_ptime(40);
    ASSERT_EQ(graph.set_encoder_codec(MakeCodec(PayloadClass::OPUS, 48000, 32000, 111)),
              Error::Success);
    // Choosing Opus overrides the 40 set before it. A packet time set afterwards is kept, so
    // callers that want another value have to set it after the codec.
    EXPECT_EQ(graph.get_audio_ptime(), 20);
    graph.set_audio_ptime(60);
    EXPECT_EQ(graph.get_audio_ptime(), 60);
}

TEST_F(AudioCodecGraphTest, DtmfTransmissionType) {
    using zor::medialib::DTMF_TRANSMISSION_EVENTS;
    using zor::medialib::DTMF_TRANSMISSION_INBAND;
    // 255 counts as no payload type for events, which leaves tones in the audio as the one way to
    // send digits.
    graph.set_dtmf_event_ptype(255);
    EXPECT_EQ(graph.get_dtmf_transmission_type(), DTMF_TRANSMISSION_INBAND);
    graph.set_dtmf_event_ptype(101);
    EXPECT_EQ(graph.get_dtmf_transmission_type(), DTMF_TRANSMISSION_EVENTS);
    graph.set_dtmf_transmit_mode(zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
    // The mode outranks the payload type: with in-band only, a valid type of 101 changes nothing.
    // Going back to automatic lets the type decide again.
    EXPECT_EQ(graph.get_dtmf_transmission_type(), DTMF_TRANSMISSION_INBAND);
    graph.set_dtmf_event_ptype(101);
    EXPECT_EQ(graph.get_dtmf_transmission_type(), DTMF_TRANSMISSION_INBAND);
    graph.set_dtmf_transmit_mode(zor::medialib::DTMF_TRANSMIT_AUTOMATIC);
    EXPECT_EQ(graph.get_dtmf_transmission_type(), DTMF_TRANSMISSION_EVENTS);
}

// The receive side's first filter watches the active-speaker counter the RTP
// input copies into frames.
TEST_F(AudioCodecGraphTest, ActiveSpeakerChangesReachTheConnectedSlot) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> changes;
    auto connection = graph.connect(
        [&](std::uint64_t now, std::uint64_t before) { changes.emplace_back(now, before); });
    // The pin is looked up by name and comes back as a general pin, so the cast relies on the
    // receive input taking buffers. Frames are handed in directly, with no encoder or RTP
    // involved.
    auto& in =
        *static_cast<zor::medialib::IPutBufferPin*>(graph.GetReceiveInput().find_pin(IN_PIN_NAME));
    std::uint8_t payload[160] = {};
    auto send = [&](std::uint8_t counter, std::uint64_t csrc) {
        mem_block block;
        block.data = payload;
        block.length = sizeof(payload);
        block.active_speaker = counter;
        block.csrcs = csrc;
        in.OnFrame(&block);
    };
    send(1, 0x1111);
    send(1, 0x1111);  // a repeat announces nothing
    send(2, 0x2222);
    // The pairs hold the new source and the one before it; 0 stands for no earlier speaker. Three
    // frames give two changes.
    EXPECT_EQ(changes, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0x1111, 0},
                                                                             {0x2222, 0x1111}}));
    // The slot writes into a local vector while the graph belongs to the fixture and lives longer,
    // so the connection has to end here.
    connection.disconnect();
}

// The order of the members matters: the settings file lies in dir, and graph keeps a pointer to
// settings. Destruction runs the other way round, so graph goes first and the directory last.
class AudioCodecGraphSettingsTest : public ::testing::Test {
protected:
    void Write(const std::string& key, const std::string& value) {
        // An assertion that fails in these helpers leaves the helper and not the test, which then
        // goes on with the old value.
        long error = 0;
        ASSERT_TRUE(settings.WriteString(key, value, error));
    }
    void WriteInt(const std::string& key, int value) {
        long error = 0;
        ASSERT_TRUE(settings.WriteInt(key, value, error));
    }

    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    AudioCodecGraph graph;
};

TEST_F(AudioCodecGraphSettingsTest, SkipIntervalWithinItsBounds) {
    WriteInt(settingkeys::DTMF_TONE_SKIP_INTERVAL_MS, 20000);
    graph.UseSettingsIO(&settings);
    // 20000 is cut to the upper bound of 1000 ms, while 0 lies within the bounds and is kept. The
    // value is read when the settings are handed over, hence the second call of UseSettingsIO().
    EXPECT_EQ(graph.get_dtmf_skip_interval(), 1000u);
    WriteInt(settingkeys::DTMF_TONE_SKIP_INTERVAL_MS, 0);
    graph.UseSettingsIO(&settings);
    EXPECT_EQ(graph.get_dtmf_skip_interval(), 0u);
}

TEST_F(AudioCodecGraphSettingsTest, WaveTapsAreOffUnlessASettingNamesADirectory) {
    const std::string key = settingkeys::RECORD_INBOUND_POST_DECODER_AUDIO;
    EXPECT_EQ(graph.GetWaveFileName(key), "");  // no settings
    graph.UseSettingsIO(&settings);
    EXPECT_EQ(graph.GetWaveFileName(key), "");  // not set
    // GetWaveFileName() looks the setting up at each call, so a value written now takes effect
    // without another UseSettingsIO().
    Write(key, " \t\r\n");
    EXPECT_EQ(graph.GetWaveFileName(key), "");  // blanks only
    const std::string taps = dir.MakeDirectory("taps");
    // Blanks around the directory are trimmed, and the prefix check below would fail if any were
    // left in the path.
    Write(key, "  " + taps + "\t\n");
    const std::string first = graph.GetWaveFileName(key);
    const std::string second = graph.GetWaveFileName(key);
    const std::string prefix = taps + "/AudRcv_PostDecoderOutput";
    ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".wav");
    // Seconds in the stamp and a counter: two names in a row differ.
    EXPECT_NE(first, second);
    // Month-day-year--hhmmss-counter.
    const std::string stamp = first.substr(prefix.size(), first.size() - prefix.size() - 4);
    // "MM-DD-YYYY" takes 10 characters, so the double dash starts at index 10. The six digits of
    // the time fill 12 to 17, which puts the dash before the counter at 18.
    EXPECT_EQ(stamp.find("--"), 10u) << stamp;
    EXPECT_EQ(stamp[18], '-') << stamp;

    // A directory given with a trailing slash must not lead to a doubled one in the name.
    Write(key, taps + "/");
    graph.set_wave_file_suffix("../../etc/x/..y");
    // The dots and slashes of the suffix are removed and the letters run together, so the suffix
    // becomes part of the file name and adds no directory to the path.
    EXPECT_EQ(graph.get_wave_file_suffix(), "etcxy");
    const std::string withSuffix = graph.GetWaveFileName(key);
    const std::string suffixed = taps + "/AudRcv_PostDecoderOutput-etcxy-";
    EXPECT_EQ(withSuffix.compare(0, suffixed.size(), suffixed), 0) << withSuffix;
}

TEST_F(AudioCodecGraphSettingsTest, TransmitTapsRecordOnlyIntoTheNamedDirectory) {
    const std::string taps = dir.MakeDirectory("taps");
    Write(settingkeys::RECORD_OUTBOUND_PRE_ENCODER_AUDIO, taps);
    graph.UseSettingsIO(&settings);
    graph.set_wave_file_suffix("call/1");
    // The names are settled here, after the settings and the suffix are known. They must then stay
    // the same while the encoder is set, since each new name would have another counter value and
    // the comparison with the written file would fail.
    graph.ConfigureEncoding();
    const auto names = graph.GetWaveFileNames();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[3], "");  // pre-resample: not set
    ASSERT_NE(names[4], "");
    PcmSource source;
    Sink encoded;
    ASSERT_EQ(graph.ConnectToEncoder(source), Error::Success);
    ASSERT_EQ(zor::medialib::connect_out_to_in(&graph.GetTransmitOutput(), OUT_PIN_NAME,
                                               IN_PIN_NAME, &encoded),
              Error::Success);
    ASSERT_EQ(graph.set_encoder_codec(MakeCodec(PayloadClass::G722, 8000, 64000, 9)),
              Error::Success);
    ASSERT_EQ(source.Start(16000), Error::Success);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(source.Frame(), Error::Success);
    }
    // The stream is stopped before the directory is searched, so that the recording has ended when
    // its size is read.
    source.Stop();
    std::vector<std::string> written;
    // Searches the whole temporary directory and not just taps, so a recording that went elsewhere
    // below it would be found as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.path().extension() == ".wav") {
            written.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(written, std::vector<std::string>{names[4]});
    EXPECT_EQ(std::filesystem::path(names[4]).parent_path(), std::filesystem::path(taps));
    // The 46-byte header and whole 20-ms frames of 16-kHz audio.
    const auto size = std::filesystem::file_size(names[4]);
    // 20 ms at 16 kHz are 320 samples, or 640 bytes. More than three frames, in whole frames,
    // means at least four of the five sent.
    EXPECT_GT(size, 46u + 3 * 640);
    EXPECT_EQ((size - 46) % 640, 0u);
}

// One graph's encoder output fed into its own receive side.
class AudioCodecGraphRoundTripTest : public ::testing::TestWithParam<Codec> {
protected:
    // A 1 kHz tone through encoder and decoder; `decoderRate` 0 keeps the
    // decoder's own rate.
    void RunTone(std::uint32_t decoderRate);
    // One frame's time on; returns once the playout thread has run the tick
    // that fell due, so the next move cannot land inside it.
    void Tick() {
        clock.Advance(20ms);
        // The empty call waits its turn on the playout dispatcher, behind the tick that has just
        // become due, and so works as a barrier.
        graph.GetPlayoutDispatcherForTest()->SyncCall([] {});
    }

    // Declared before the graphs, so the simulated time is in place when they are built and
    // remains until they are gone.
    zor::base::test::SimulatedClock clock;
    // Serves as the argument of ConfigureDecoding(); the tests send no audio through it.
    UdpRtpGraph rtp{"udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0};
    AudioCodecGraph graph;
    PcmSource source;
    Sink decoded;
};

// Zero crossings per second of 16-bit mono samples.
double Crossings(const std::vector<std::vector<std::uint8_t>>& frames, std::size_t from,
                 std::uint32_t rate) {
    // Joins the frames from index `from` on, so that a change of sign between two frames is
    // counted too. A sample of 0 counts as positive. For example, 22 frames of 320 samples at 16
    // kHz last 0.44 s; 880 crossings in them give 2000 a second, twice the frequency of the tone.
    std::vector<std::int16_t> all;
    for (std::size_t i = from; i < frames.size(); ++i) {
        const auto* s = reinterpret_cast<const std::int16_t*>(frames[i].data());
        all.insert(all.end(), s, s + frames[i].size() / 2);
    }
    int crossings = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        crossings += (all[i - 1] < 0) != (all[i] < 0);
    }
    // Without samples the result is 0, which avoids a division by zero and still fails the
    // comparison with 2000.
    return all.empty() ? 0 : crossings * double(rate) / all.size();
}

void AudioCodecGraphRoundTripTest::RunTone(std::uint32_t decoderRate) {
    const Codec codec = GetParam();
    if (decoderRate != 0) {
        // The wanted rate and the decoder codecs are set before ConfigureDecoding() builds the
        // receive path from them.
        graph.set_decoder_sample_rate(static_cast<int>(decoderRate));
    }
    graph.set_decoder_codecs({codec});
    graph.ConfigureDecoding(rtp);
    ASSERT_EQ(graph.set_encoder_codec(codec), Error::Success);
    ASSERT_EQ(graph.ConnectToEncoder(source), Error::Success);
    ASSERT_EQ(graph.ConnectDecoderTo(decoded), Error::Success);
    // The encoder's output pin goes straight into the receive side, so a frame passes through
    // encoder, playout and decoder with no packets in between.
    ASSERT_EQ(zor::medialib::connect_out_to_in(&graph.GetTransmitOutput(), OUT_PIN_NAME,
                                               IN_PIN_NAME, &graph.GetReceiveInput()),
              Error::Success);
    ASSERT_EQ(source.Start(16000), Error::Success);
    // Half a second of audio. Sending one frame and advancing one frame's time in turn keeps the
    // playout buffer from filling or running dry, which is why the count can be checked exactly
    // after each step.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(source.Frame(), Error::Success);
        Tick();
        // Each tick plays the frame just sent.
        ASSERT_EQ(decoded.FrameCount(), i + 1u);
    }
    source.Stop();
    // Held until the end, as the lists are read directly from here on; a call of FrameCount()
    // below this line would deadlock.
    std::lock_guard lock(decoded.mutex);
    // Finds the first PCM medium announced, since its rate is needed to turn crossings into a
    // frequency. Null means that the decoder never announced its output.
    const auto* audio = [&]() -> const AudioMedia* {
        for (const auto& m : decoded.media) {
            if (m->GetMediaType() == AudioMedia::kType) {
                return static_cast<const AudioMedia*>(m.get());
            }
        }
        return nullptr;
    }();
    ASSERT_NE(audio, nullptr);
    if (decoderRate != 0) {
        EXPECT_EQ(audio->clock_rate, decoderRate);
        ASSERT_GT(decoded.frames.size(), 3u);
        // 20 ms of 16-bit mono: 640 bytes at 16000, 1920 bytes at 48000.
        EXPECT_EQ(decoded.frames.back().size(), decoderRate / 50 * 2);
    }
    // About 2000 crossings a second for 1 kHz, after the coder's delay.
    EXPECT_NEAR(Crossings(decoded.frames, 3, audio->clock_rate), 2000.0, 150.0);
}

TEST_P(AudioCodecGraphRoundTripTest, AToneComesBackDecoded) {
    RunTone(0);
}

// The receive resampler delivers the rate asked for, not the decoder's.
TEST_P(AudioCodecGraphRoundTripTest, AToneComesBackAtTheDecoderSampleRate) {
    // Picks a rate that the decoder does not produce itself: 16000 for Opus and 48000 for G.722.
    // With the decoder's own rate the test would pass without any resampling.
    RunTone(GetParam().payload_class == PayloadClass::OPUS ? 16000 : 48000);
}

// Peak magnitude of the 16-bit samples of frames [from, to).
int Peak(const std::vector<std::vector<std::uint8_t>>& frames, std::size_t from, std::size_t to) {
    // An end beyond the list is cut to its size, and an empty range gives 0. Widening to int lets
    // the magnitude of -32768 be represented.
    int peak = 0;
    for (std::size_t i = from; i < to && i < frames.size(); ++i) {
        const auto* s = reinterpret_cast<const std::int16_t*>(frames[i].data());
        for (std::size_t k = 0; k < frames[i].size() / 2; ++k) {
            peak = std::max(peak, std::abs(static_cast<int>(s[k])));
        }
    }
    return peak;
}

// Another graph's encoder feeds this one's receive side, so digits sent here
// can reach the received audio only as local feedback.
TEST_P(AudioCodecGraphRoundTripTest, OnlyALocalDigitIsHeardInTheReceivedAudio) {
    const Codec codec = GetParam();
    AudioCodecGraph sender;
    graph.set_decoder_codecs({codec});
    graph.ConfigureDecoding(rtp);
    ASSERT_EQ(sender.set_encoder_codec(codec), Error::Success);
    ASSERT_EQ(sender.ConnectToEncoder(source), Error::Success);
    ASSERT_EQ(graph.ConnectDecoderTo(decoded), Error::Success);
    ASSERT_EQ(zor::medialib::connect_out_to_in(&sender.GetTransmitOutput(), OUT_PIN_NAME,
                                               IN_PIN_NAME, &graph.GetReceiveInput()),
              Error::Success);
    // With silence from the sender, anything loud in the received audio has to come from the
    // digit.
    source.amplitude = 0;
    ASSERT_EQ(source.Start(16000), Error::Success);
    // Sends and plays the given number of frames and returns the range of indexes they take in the
    // sink, so that each phase can be measured alone: 0 to 10, 10 to 20 and 20 to 30.
    auto run = [&](int frames) {
        const std::size_t before = decoded.FrameCount();
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(source.Frame(), Error::Success);
            Tick();
            EXPECT_EQ(decoded.FrameCount(), before + i + 1);
        }
        return std::make_pair(before, decoded.FrameCount());
    };
    auto [a, b] = run(10);
    // The last argument asks for local feedback. The digit is first sent without it, which must
    // stay inaudible here, and then with it.
    graph.send_dtmf_tone(zor::medialib::DTMF_TONE_1, false);
    auto [c, d] = run(10);
    graph.send_dtmf_tone(zor::medialib::DTMF_TONE_1, true);
    auto [e, f] = run(10);
    source.Stop();
    // Taken after the last run(), since run() itself locks this mutex through FrameCount().
    std::lock_guard lock(decoded.mutex);
    // The two limits lie far apart: up to 200 is put down to coding noise on silence, while an
    // audible digit has to exceed 2000.
    EXPECT_LT(Peak(decoded.frames, a, b), 200);
    EXPECT_LT(Peak(decoded.frames, c, d), 200);
    EXPECT_GT(Peak(decoded.frames, e, f), 2000);
}

// The two codecs decode at different rates, 16 kHz for G.722 and 48 kHz for Opus, so the
// resampling test goes upwards with one and downwards with the other.
INSTANTIATE_TEST_SUITE_P(Codecs, AudioCodecGraphRoundTripTest,
                         ::testing::Values(MakeCodec(PayloadClass::G722, 8000, 64000, 9),
                                           MakeCodec(PayloadClass::OPUS, 48000, 32000, 111)));

}  // namespace
}  // namespace FilterGraphs
