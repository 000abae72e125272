/*
 * Runs the Opus encoder and decoder wrappers on real libopus and judges them by signal-to-noise
 * ratio, packet sizes and return values. A synthetic voiced signal is cut into 20 ms mono frames,
 * encoded in order and decoded in the same order, since both codec states carry history from frame
 * to frame. Further tests cover setter ranges, hand-built packets, tight buffers and states that
 * libopus refused to create. Failure shows as false or a count of zero, not as an exception.
 */
#include "zor/medialib/SoftwareOpusDecoder.h"
#include "zor/medialib/SoftwareOpusEncoder.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace opus {
namespace {

constexpr int kRate = 48000;
// Samples in 20 ms: 48000 / 50.
constexpr int kFrame = 960;

// A voiced, speech-like signal: a 140 Hz pulse train through harmonics whose
// loudness follows a 3 Hz syllable envelope.
std::vector<std::int16_t> OpusSpeechLike(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * kFrame);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        // Twelve harmonics reach up to 1680 Hz, each weaker by 1/h. The added phase h keeps them
        // from all starting at a zero crossing together.
        for (int h = 1; h <= 12; ++h) {
            v += std::sin(2 * M_PI * 140.0 * h * t + h) / h;
        }
        const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * t);
        // The envelope stays between 0.1 and 1.0 and the sum of 1/h up to 12 is about 3.1, so the
        // peak is below 5000 * 3.11 = 15550 and the cast cannot overflow.
        out[i] = static_cast<std::int16_t>(5000.0 * envelope * v);
    }
    return out;
}

// Signal-to-noise ratio of `got` against `ref` after the best alignment
// within +-lag samples (the codec delays its output).
double OpusSnrDb(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& got,
                 std::size_t from, std::size_t to, int lag) {
    double best = -1000;
    // Only delays from 0 to lag are tried, pairing got[i] with the earlier ref[i - d]. `from` must
    // therefore be at least `lag`, or the index falls before the start of ref. The calls here use
    // 9600 with 480 and 24000 with 0.
    for (int d = 0; d <= lag; ++d) {
        double signal = 0;
        double noise = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double r = ref[i - d];
            const double e = got[i] - r;
            signal += r * r;
            noise += e * e;
        }
        // The floor of 1.0 on the noise avoids a division by zero when both signals are identical.
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
    }
    return best;
}

std::vector<std::vector<std::uint8_t>> OpusEncodeAll(SoftwareOpusEncoder& encoder,
                                                     const std::vector<std::int16_t>& pcm) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint8_t> buffer(1024);
    // A trailing part shorter than a frame is left out, because encode gets no sample count and
    // reads a whole frame from the pointer.
    for (std::size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
        int length = -1;
        EXPECT_TRUE(encoder.encode(pcm.data() + at, buffer, length));
        // The buffer is reused for each frame, so the bytes actually used are copied out before
        // the next call overwrites them.
        packets.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    return packets;
}

TEST(SoftwareOpusCoder, RoundTripKeepsSpeechLikeSignal) {
    SoftwareOpusEncoder encoder(1, kRate, false);
    ASSERT_TRUE(encoder.is_valid());
    ASSERT_TRUE(encoder.set_bitrate(32000));
    ASSERT_TRUE(encoder.set_bitrate_mode(OpusEncoderBase::VARIABLE));
    ASSERT_TRUE(encoder.set_prediction(true));
    ASSERT_TRUE(encoder.set_signal_type(OpusEncoderBase::VOICE));
    ASSERT_TRUE(encoder.set_bandpass(OpusEncoderBase::SUPERWIDEBAND));
    const auto pcm = OpusSpeechLike(50);
    const auto packets = OpusEncodeAll(encoder, pcm);

    SoftwareOpusDecoder decoder(1, kRate);
    ASSERT_TRUE(decoder.is_valid());
    std::vector<std::int16_t> out;
    std::size_t bytes = 0;
    for (const auto& p : packets) {
        // The three queries have to agree for each packet: one frame of 960 samples makes 960 in
        // total.
        ASSERT_EQ(decoder.get_number_of_frames(p.data(), p.size()), 1);
        ASSERT_EQ(decoder.get_samples_per_frame(p.data()), kFrame);
        ASSERT_EQ(decoder.get_number_of_samples(p.data(), p.size()), kFrame);
        std::vector<std::int16_t> frame(kFrame);
        ASSERT_EQ(decoder.decode(p.data(), p.size(), frame.data(), kFrame, false),
                  unsigned(kFrame));
        out.insert(out.end(), frame.begin(), frame.end());
        bytes += p.size();
    }
    // About 32 kbit/s: 80 bytes per 20 ms on average.
    EXPECT_NEAR(static_cast<double>(bytes) / packets.size(), 80.0, 16.0);
    // Opus is no waveform coder at this rate: about 6 dB after the codec's
    // delay; a wrong frame size, sample format or order gives 0 dB or less.
    const double snr = OpusSnrDb(pcm, out, 10 * kFrame, out.size(), 480);
    EXPECT_GT(snr, 4.0) << "SNR " << snr << " dB";
}

TEST(SoftwareOpusCoder, InbandFecRecoversALostPacketBetterThanConcealment) {
    SoftwareOpusEncoder encoder(1, kRate, true);
    ASSERT_TRUE(encoder.set_bitrate(32000));
    ASSERT_TRUE(encoder.set_signal_type(OpusEncoderBase::VOICE));
    // libopus adds recovery data only if it expects loss, so enabling FEC in the constructor is
    // not enough without this percentage.
    ASSERT_TRUE(encoder.set_packet_lost(20));
    const auto pcm = OpusSpeechLike(40);
    const auto packets = OpusEncodeAll(encoder, pcm);
    constexpr std::size_t kLost = 25;

    // Reference: every packet decoded.
    SoftwareOpusDecoder full(1, kRate);
    // Recovery is measured against this loss-free decoding and not against the input. Coding error
    // and codec delay are then the same on both sides, and a lag of 0 is right.
    std::vector<std::int16_t> reference(pcm.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        ASSERT_EQ(full.decode(packets[i].data(), packets[i].size(), &reference[i * kFrame], kFrame,
                              false),
                  unsigned(kFrame));
    }
    // Packet kLost is lost: once recovered from the next packet's FEC data,
    // once concealed.
    auto run = [&](bool fec) {
        SoftwareOpusDecoder decoder(1, kRate);
        std::vector<std::int16_t> out(pcm.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // Nothing is decoded in the turn of the lost packet. The gap is filled one turn later,
            // when the next packet is at hand.
            if (i == kLost) {
                continue;
            }
            if (i == kLost + 1) {
                // Packet 26 holds a coarse copy of frame 25, so in the FEC run it is decoded
                // twice: first with the flag set into slot 25, then normally into slot 26. The gap
                // must come first because the decoder state moves forward in time.
                std::int16_t* gap = &out[kLost * kFrame];
                const unsigned made =
                    fec ? decoder.decode(packets[i].data(), packets[i].size(), gap, kFrame, true)
                        : decoder.plc(gap, kFrame);
                EXPECT_EQ(made, unsigned(kFrame));
            }
            EXPECT_EQ(decoder.decode(packets[i].data(), packets[i].size(), &out[i * kFrame], kFrame,
                                     false),
                      unsigned(kFrame));
        }
        return out;
    };
    const auto recovered = run(true);
    const auto concealed = run(false);
    const std::size_t from = kLost * kFrame;
    const std::size_t to = from + kFrame;
    const double fecSnr = OpusSnrDb(reference, recovered, from, to, 0);
    const double plcSnr = OpusSnrDb(reference, concealed, from, to, 0);
    EXPECT_GT(fecSnr, 3.0);
    // Concealment only extrapolates from the past. A margin of 3 dB over it shows that the
    // redundant data was really used.
    EXPECT_GT(fecSnr, plcSnr + 3.0) << "FEC " << fecSnr << " dB, PLC " << plcSnr << " dB";
}

TEST(SoftwareOpusCoder, EncodeIsBoundedByTheVectorSize) {
    SoftwareOpusEncoder encoder(1, kRate, false);
    ASSERT_TRUE(encoder.set_bitrate(128000));
    const auto pcm = OpusSpeechLike(1);
    std::vector<std::uint8_t> small(20, 0xEE);
    // The capacity is now larger than the size, so an encoder bounded by capacity would be caught
    // writing more than 20 bytes. At 128 kbit/s a 20 ms frame would like 320.
    small.reserve(64);
    int length = -1;
    // libopus fits the frame into the room given or fails; never beyond it.
    if (encoder.encode(pcm.data(), small, length)) {
        EXPECT_LE(length, 20);
    }
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(encoder.encode(pcm.data(), none, length));
    // A refused call resets the length, so a count from an earlier call cannot be taken for a
    // packet.
    EXPECT_EQ(length, 0);
}

TEST(SoftwareOpusCoder, EncoderSettingsRefusedOutsideTheirRange) {
    SoftwareOpusEncoder encoder(1, kRate, false);
    // The enum arguments are forced by casts to values next to the valid range, so the setter has
    // to check the number and cannot rely on the type.
    EXPECT_FALSE(encoder.set_bandpass(static_cast<OpusEncoderBase::Bandpass>(5)));
    EXPECT_FALSE(encoder.set_bandpass(static_cast<OpusEncoderBase::Bandpass>(-1)));
    EXPECT_TRUE(encoder.set_bandpass(OpusEncoderBase::NARROWBAND));
    EXPECT_TRUE(encoder.set_bandpass(OpusEncoderBase::FULLBAND));
    EXPECT_FALSE(encoder.set_signal_type(static_cast<OpusEncoderBase::SignalType>(3)));
    EXPECT_FALSE(encoder.set_complexity(11));  // libopus knows 0 to 10
    EXPECT_TRUE(encoder.set_complexity(5));
    // libopus gives a meaning to the negative bitrates -1000 (automatic) and -1 (maximum); -7 is
    // neither.
    EXPECT_FALSE(encoder.set_bitrate(-7));
    EXPECT_TRUE(encoder.set_dtx(true));
    EXPECT_TRUE(encoder.set_lsb_depth(16));
    // libopus accepts depths of 8 to 24 bits, so 7 is the first value below the range.
    EXPECT_FALSE(encoder.set_lsb_depth(7));
    // Without FEC the loss has nothing to size and is accepted unapplied.
    EXPECT_TRUE(encoder.set_packet_lost(30));
}

TEST(SoftwareOpusCoder, FailedStateFailsEveryOperation) {
    // The constructor does not report the refusal itself; is_valid and each later call do.
    SoftwareOpusEncoder encoder(1, 44100, false);  // libopus refuses 44.1 kHz
    EXPECT_FALSE(encoder.is_valid());
    std::vector<std::uint8_t> buffer(1024);
    std::vector<std::int16_t> pcm(882);
    int length = -1;
    EXPECT_FALSE(encoder.encode(pcm.data(), buffer, length));
    EXPECT_FALSE(encoder.set_bitrate(32000));
    EXPECT_FALSE(encoder.set_packet_lost(1));
    EXPECT_FALSE(encoder.set_prediction(true));

    SoftwareOpusDecoder decoder(1, 44100);
    EXPECT_FALSE(decoder.is_valid());
    const std::uint8_t packet[] = {0x78, 0x00, 0x01};
    // The packet queries need no state.
    EXPECT_EQ(decoder.get_number_of_frames(packet, 3), 1);
    // The first byte announces a 20 ms frame, and 44100 / 50 = 882.
    EXPECT_EQ(decoder.get_samples_per_frame(packet), 882);
    // The total is 0 and not 1 * 882, so the two queries above do not tell whether this decoder
    // can decode the packet.
    EXPECT_EQ(decoder.get_number_of_samples(packet, 3), 0);
    std::vector<std::int16_t> out(960);
    EXPECT_EQ(decoder.decode(packet, 3, out.data(), 960, false), 0u);
    EXPECT_EQ(decoder.plc(out.data(), 960), 0u);
}

TEST(SoftwareOpusCoder, PacketQueriesOfOddPackets) {
    SoftwareOpusDecoder decoder(1, kRate);
    struct Case {
        std::vector<std::uint8_t> packet;
        int frames;
        int samples;
    };
    // The first byte holds the frame duration in its top five bits and the packing code in its
    // lowest two. With code 3 the low six bits of the second byte are the frame count: 0x43 & 0x3f
    // = 3, and 3 * 960 = 2880. In the last row 3 * 2880 = 8640 is over the limit of 5760, so the
    // samples are 0 although the frames can still be counted.
    const Case cases[] = {
        {{}, 0, 0},                        // empty
        {{0x78}, 1, 960},                  // one byte: a frame of nothing
        {{0x7b}, 0, 0},                    // code 3 without its count byte
        {{0x7b, 0x43, 1, 1, 1}, 3, 2880},  // three 20 ms frames
        {{0x1b, 0x02, 0, 0}, 2, 5760},     // two 60 ms frames: 120 ms
        {{0x1b, 0x03, 0, 0, 0}, 3, 0},     // 180 ms exceeds 120 ms: invalid
    };
    for (const Case& c : cases) {
        const std::uint8_t* p = c.packet.empty() ? nullptr : c.packet.data();
        EXPECT_EQ(decoder.get_number_of_frames(p, c.packet.size()), c.frames);
        EXPECT_EQ(decoder.get_number_of_samples(p, c.packet.size()), c.samples);
    }
}

TEST(SoftwareOpusCoder, DecodeRefusesAPacketLargerThanTheRoom) {
    SoftwareOpusEncoder encoder(1, kRate, false);
    const auto pcm = OpusSpeechLike(1);
    std::vector<std::uint8_t> buffer(1024);
    int length = 0;
    ASSERT_TRUE(encoder.encode(pcm.data(), buffer, length));
    SoftwareOpusDecoder decoder(1, kRate);
    // Eight spare samples and a fill pattern make a write past the stated room visible.
    std::vector<std::int16_t> out(kFrame + 8, 0x5555);
    EXPECT_EQ(decoder.decode(buffer.data(), length, out.data(), kFrame / 2, false), 0u);
    // The first half may hold anything after the refusal; what lies beyond the 480 samples offered
    // must be untouched.
    for (std::size_t i = kFrame / 2; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0x5555);
    }
}

TEST(SoftwareOpusCoder, ConcealmentOfAFreshDecoderIsSilence) {
    SoftwareOpusDecoder decoder(1, kRate);
    // Filled with a non-zero value, so that zeros afterwards prove the decoder wrote them.
    std::vector<std::int16_t> out(kFrame, 77);
    EXPECT_EQ(decoder.plc(out.data(), kFrame), unsigned(kFrame));
    for (std::int16_t s : out) {
        ASSERT_EQ(s, 0);
    }
}

// Both helpers assume 20 ms: 32000 / 8 / 50 = 80 bytes and 48000 / 50 = 960 samples.
TEST(SoftwareOpusCoder, FrameSizeHelpers) {
    EXPECT_EQ(OpusEncoderBase::frame_size_by_bitrate(32000), 80);
    EXPECT_EQ(OpusEncoderBase::frame_size_by_bitrate(128000), 320);
    EXPECT_EQ(OpusEncoderBase::frame_size_by_samplerate(48000), 960);
    EXPECT_EQ(OpusEncoderBase::frame_size_by_samplerate(16000), 320);
}

}  // namespace
}  // namespace opus
