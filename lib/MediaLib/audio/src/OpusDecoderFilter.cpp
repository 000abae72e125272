/*
 * Decodes Opus packets to 48 kHz mono PCM. OnMediaChange sets the output format and buffers, and
 * ProcessStartEvent builds the coder through m_factory; without a coder, the packet methods refuse
 * or fall back to a default. Frame and sample counts come from the packet itself: IsAllowedData
 * checks that they agree, and Decode checks them against the room. A gap is filled by
 * decode_inband_fec from the packet that follows it.
 */
#include "zor/medialib/OpusDecoderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/SoftwareOpusDecoder.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr int kRate = 48000;

std::unique_ptr<opus::OpusDecoderBase> MakeSoftwareOpusDecoder(int channels, int rate) {
    // The platform's own Opus coder is not available here; libopus always.
    return std::make_unique<opus::SoftwareOpusDecoder>(channels, rate);
}

}  // namespace

OpusDecoderFilter::OpusDecoderFilter()
    : m_opusLog(zor::log::Category::GetInstance("medialib.opus.decoder")),
      m_factory(&MakeSoftwareOpusDecoder) {}

OpusDecoderFilter::~OpusDecoderFilter() = default;

bool OpusDecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return media.payload_class == PayloadClass::OPUS;
}

Error OpusDecoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    // The type test has to come first, since the static_cast is valid only for compressed media.
    if (media.GetMediaType() != CompressedMedia::kType ||
        !IsSupportedMedia(static_cast<const CompressedMedia&>(media))) {
        return Error::MediaNotSupported;
    }
    m_outputMedia.SetClockRate(kRate);
    // Converts the frame length to the 48 kHz output clock, so 320 ticks at 16000 become 960. The
    // product is formed in 64 bits because 32 would overflow above 89478 ticks. A missing tick
    // count or rate selects kFrameSamples, which also avoids dividing by zero.
    const std::uint64_t ticks = media.ticks_per_frame;
    const std::uint64_t rate = media.clock_rate;
    m_outputMedia.SetTicksPerFrame(
        ticks != 0 && rate != 0 ? static_cast<std::uint32_t>(ticks * kRate / rate) : kFrameSamples);
    // Refilling with zeros discards audio left from the previous format.
    m_decodeBuffer.assign(kDecodeBufferSamples, 0);
    m_lastFrame.assign(kFrameSamples, 0);
    return control_pin().OnMediaChange(m_outputMedia);
}

bool OpusDecoderFilter::IsAllowedData(mem_block* block) {
    if (block == nullptr || block->data == nullptr || !m_coder) {
        return false;
    }
    // The frame count checks the length first; only then is the TOC byte read.
    const int frames = m_coder->get_number_of_frames(block->data, block->length);
    const int perFrame = frames > 0 ? m_coder->get_samples_per_frame(block->data) : 0;
    const int samples = frames > 0 ? m_coder->get_number_of_samples(block->data, block->length) : 0;
    // The counts must be positive and consistent: three frames of 960 samples have to total 2880,
    // or the packet is refused.
    if (frames > 0 && perFrame > 0 && samples > 0 && samples == frames * perFrame) {
        m_opusLog.Trace(
            "frame info: stamp %u, seq %hu, frames = %d, samples_per_frame = %d, samples = %d",
            block->timestamp, block->sequence_number, frames, perFrame, samples);
        return true;
    }
    m_opusLog.Debug(
        "IsAllowedData failed: stamp %u, seq %hu, frames = %d, samples_per_frame = %d, samples = "
        "%d",
        block->timestamp, block->sequence_number, frames, perFrame, samples);
    return false;
}

bool OpusDecoderFilter::Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                               std::uint32_t& samples) {
    // samples carries the room in and the result out; zeroing it now makes each failing return
    // report no audio.
    const std::uint32_t room = samples;
    samples = 0;
    if (!m_coder || data == nullptr) {
        return false;
    }
    // The length is known before decoding, so a packet too long for out is refused whole, not cut:
    // 2880 samples do not go into room for 1920.
    const int expected = m_coder->get_number_of_samples(data, length);
    if (expected <= 0 || static_cast<std::uint32_t>(expected) > room) {
        m_opusLog.Debug("Decode: samples = %u, max_samples = %u",
                        static_cast<unsigned>(expected < 0 ? 0 : expected), room);
        return false;
    }
    samples = m_coder->decode(data, length, out, room, false);
    m_opusLog.Trace("decode: src len = %u, samples = %u", length, samples);
    return samples != 0;
}

bool OpusDecoderFilter::decode_cn(const mem_block* block, std::int16_t* out,
                                  std::uint32_t& samples) {
    return AudioDecoderFilter::decode_cn(block, out, samples);
}

// Fills out with total samples, the first lost of them standing for the gap. With lost 960 and
// total 1920, the first call rebuilds 960 samples from the redundant data and the second decodes
// the same packet into the 960 after them. The order matters because the coder's state moves
// forward in time. If the two fall short of total, the result is false.
bool OpusDecoderFilter::decode_inband_fec(const mem_block* block, std::int16_t* out,
                                          std::uint32_t& lost, std::uint32_t& total) {
    // lost must not exceed total, because the unsigned total - lost below would wrap to a huge
    // room.
    if (!m_coder || block == nullptr || block->data == nullptr || lost > total) {
        return false;
    }
    // First the lost stretch from the FEC data, then the packet behind it.
    const unsigned recovered = m_coder->decode(block->data, block->length, out, lost, true);
    const unsigned decoded =
        m_coder->decode(block->data, block->length, out + recovered, total - lost, false);
    m_opusLog.Trace("decode inband fec: src len = %u, samples = %u, decoded samples = %u",
                    block->length, recovered, decoded);
    return recovered + decoded == total;
}

bool OpusDecoderFilter::decode_plc(std::int16_t*, std::uint32_t&) {
    // Gaps are filled from the in-band FEC data instead.
    return false;
}

std::uint32_t OpusDecoderFilter::get_samples_in_packet(const mem_block* block) {
    if (!m_coder || block == nullptr || block->data == nullptr) {
        return 0;
    }
    // A negative count has to become 0 here, as the unsigned return type would turn it into a huge
    // length.
    const int samples = m_coder->get_number_of_samples(block->data, block->length);
    return samples > 0 ? static_cast<std::uint32_t>(samples) : 0;
}

std::uint32_t OpusDecoderFilter::samples_per_frame(const mem_block* block) {
    // get_samples_per_frame is given no length, so an empty block has to be caught before its
    // first byte is read.
    if (!m_coder || block == nullptr || block->data == nullptr || block->length == 0) {
        return kFrameSamples;
    }
    const int samples = m_coder->get_samples_per_frame(block->data);
    return samples > 0 ? static_cast<std::uint32_t>(samples) : kFrameSamples;
}

std::uint32_t OpusDecoderFilter::bytes_per_frame(const mem_block* block) {
    return 2 * samples_per_frame(block);
}

bool OpusDecoderFilter::ProcessStartEvent() {
    // The old coder is released before its successor is made, and the new one starts without
    // history. A null result from the factory fails the start.
    m_coder.reset();
    m_coder = m_factory(1, kRate);
    return m_coder != nullptr;
}

// The coder is kept after a stop and replaced at the next start.
bool OpusDecoderFilter::ProcessStopEvent() {
    m_opusLog.Trace("%s", "ProcessStopEvent");
    return true;
}

}  // namespace zor::medialib
