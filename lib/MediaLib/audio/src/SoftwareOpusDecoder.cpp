/*
 * Wraps a libopus decoder so that errors come back as 0 instead of negative codes. The constructor
 * creates the decoder; if that fails, m_decoder stays null and decoding returns 0 from then on.
 * decode and plc advance the same decoder state, so they must be called in stream order, while the
 * packet queries leave it alone.
 */
#include "zor/medialib/SoftwareOpusDecoder.h"

#include "zor/log/Category.h"

#include <opus/opus.h>

#include <algorithm>
#include <limits>

namespace opus {

namespace {

// libopus takes lengths and sample counts as opus_int32.
opus_int32 to_int32(std::uint32_t value) {
    // Without the clamp 0xFFFFFFFF would turn into -1.
    return static_cast<opus_int32>(
        std::min<std::uint32_t>(value, std::numeric_limits<opus_int32>::max()));
}

}  // namespace

void opus_decoder_deleter::operator()(::OpusDecoder* decoder) const {
    opus_decoder_destroy(decoder);
}

SoftwareOpusDecoder::SoftwareOpusDecoder(int channels, int rate)
    : m_channels(channels),
      m_rate(rate),
      m_log(zor::log::Category::GetInstance("medialib.opus.decoder")) {
    int error = OPUS_OK;
    m_decoder.reset(opus_decoder_create(rate, channels, &error));
    if (error != OPUS_OK) {
        m_decoder.reset();
    }
}

SoftwareOpusDecoder::~SoftwareOpusDecoder() = default;

// libopus reads the packet's first byte here, so the packet must not be empty. A 20 ms frame at
// 48000 Hz gives 960.
int SoftwareOpusDecoder::get_samples_per_frame(const std::uint8_t* packet) const {
    if (packet == nullptr) {
        return 0;
    }
    const int samples = opus_packet_get_samples_per_frame(packet, m_rate);
    return samples > 0 ? samples : 0;
}

int SoftwareOpusDecoder::get_number_of_frames(const std::uint8_t* packet,
                                              std::uint32_t length) const {
    if (packet == nullptr) {
        return 0;
    }
    const int frames = opus_packet_get_nb_frames(packet, to_int32(length));
    if (frames < 0) {
        m_log.Error("get_nb_frames error: %i", frames);
        return 0;
    }
    return frames;
}

// Counts per channel over the whole packet: two 20 ms frames at 48000 Hz give 1920.
int SoftwareOpusDecoder::get_number_of_samples(const std::uint8_t* packet,
                                               std::uint32_t length) const {
    if (!m_decoder || packet == nullptr) {
        return 0;
    }
    const int samples = opus_decoder_get_nb_samples(m_decoder.get(), packet, to_int32(length));
    if (samples < 0) {
        m_log.Error("get_nb_samples error: %i", samples);
        return 0;
    }
    return samples;
}

// Returns samples per channel, so out needs room for maxSamples * m_channels values. With fec set,
// libopus decodes the redundant copy of the previous frame carried in this packet.
unsigned SoftwareOpusDecoder::decode(const std::uint8_t* packet, std::uint32_t length,
                                     std::int16_t* out, std::uint32_t maxSamples, bool fec) {
    if (!m_decoder || out == nullptr || maxSamples == 0) {
        return 0;
    }
    // libopus writes at most maxSamples per channel and refuses a packet
    // that decodes to more.
    const int samples = opus_decode(m_decoder.get(), packet, to_int32(length), out,
                                    to_int32(maxSamples), fec ? 1 : 0);
    if (samples < 0) {
        m_log.Error("decoding error: %i", samples);
        return 0;
    }
    return static_cast<unsigned>(samples);
}

// A null packet of length 0 tells libopus that the frame was lost, and it conceals the gap from
// its earlier state.
unsigned SoftwareOpusDecoder::plc(std::int16_t* out, std::uint32_t samples) {
    if (!m_decoder || out == nullptr || samples == 0) {
        return 0;
    }
    const int made = opus_decode(m_decoder.get(), nullptr, 0, out, to_int32(samples), 0);
    if (made < 0) {
        m_log.Error("decoding error: %i", made);
        return 0;
    }
    return static_cast<unsigned>(made);
}

}  // namespace opus
