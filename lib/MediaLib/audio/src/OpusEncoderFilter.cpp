/*
 * Encodes mono PCM to 48 kHz Opus, one exact frame per block. OnStart creates and configures a
 * coder from the stored settings, OnFrame encodes with it, and OnStop drops it. m_lossAdaptive
 * decides who steers loss and audio bandwidth: when it is set, set_fec_percentage and set_bandpass
 * do nothing and OnFrame follows the expected loss if FEC is on; otherwise the caller's values
 * count.
 */
#include "zor/medialib/OpusEncoderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/SoftwareOpusEncoder.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

namespace {

constexpr int kRate = 48000;

std::unique_ptr<opus::OpusEncoderBase> MakeSoftwareOpusEncoder(int channels, int rate, bool fec) {
    // The platform's own Opus coder is not available here; libopus always.
    return std::make_unique<opus::SoftwareOpusEncoder>(channels, rate, fec);
}

}  // namespace

OpusEncoderFilter::OpusEncoderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.opus.encoder")),
      m_media(true, PayloadClass::OPUS, 255, kRate, 0),
      m_factory(&MakeSoftwareOpusEncoder),
      m_packet(kPacketBytes, 0),
      m_frame(kFrameSamples, 0) {}

OpusEncoderFilter::~OpusEncoderFilter() = default;

void OpusEncoderFilter::SetPType(std::uint8_t payloadType) {
    m_log.Trace("%s(%u)", "SetPType", static_cast<unsigned>(payloadType));
    m_media.payload_type = payloadType;
}

void OpusEncoderFilter::set_bitrate(unsigned bitsPerSecond) {
    // A rate outside the limits is moved to the nearer one. It is stored even without a coder,
    // since OnStart applies it to the one it creates.
    m_bitrate = std::clamp(bitsPerSecond, kMinBitrate, kMaxBitrate);
    m_log.Trace("set bitrate %u kbps", m_bitrate / 1000);
    if (m_coder) {
        m_coder->set_bitrate(static_cast<int>(m_bitrate));
    }
}

// A coder gets its FEC flag when it is created, so a running one keeps the old setting until the
// next OnStart. OnFrame reads both flags on each block, so they affect its loss handling at once.
void OpusEncoderFilter::set_inband_fec(bool enable, bool adaptive) {
    m_log.Trace("%s(%u)", "set_inband_fec", enable ? 1u : 0u);
    m_inbandFec = enable;
    m_lossAdaptive = adaptive;
}

void OpusEncoderFilter::set_fec_percentage(int percent) {
    if (m_lossAdaptive) {
        return;
    }
    m_fixedLoss = percent;
    // A negative percentage is passed on as 0, since the conversion to unsigned would make it
    // huge.
    if (m_coder && !m_coder->set_packet_lost(static_cast<unsigned>(std::max(percent, 0)))) {
        m_log.Error("%s: set packet loss failed", "set_fec_percentage");
    }
}

// OnStart picks the bandwidth anew, so a value set here lasts only for the current run.
void OpusEncoderFilter::set_bandpass(opus::OpusEncoderBase::Bandpass bandpass) {
    if (m_lossAdaptive || bandpass == m_bandpass) {
        return;
    }
    m_bandpass = bandpass;
    if (m_coder) {
        m_coder->set_bandpass(bandpass);
    }
}

void OpusEncoderFilter::ApplyCodec(const Codec& codec) {
    SetPType(codec.payload_type);
    set_bitrate(codec.bitrate);
    // The cast gives null when the options are absent or belong to another codec, and then the
    // codec's own bit rate stands. A nonzero rate in the option replaces it; a negative one is
    // raised to 0 and then clamped by set_bitrate.
    if (auto option = std::dynamic_pointer_cast<OpusOption>(codec.options)) {
        if (option->bitrate != 0) {
            set_bitrate(static_cast<unsigned>(std::max(option->bitrate, 0)));
        }
        // Passing true turns on loss adaptation, so later calls to set_fec_percentage are ignored.
        set_inband_fec(option->inband_fec, true);
    }
}

Error OpusEncoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        m_log.Debug("OnMediaChange: media type is not AUDIO (type = %u)", media.GetMediaType());
        return Error::MediaNotSupported;
    }
    const auto& audio = static_cast<const AudioMedia&>(media);
    if (audio.channels != 1 || audio.format != AudioMedia::PCM_S16LE) {
        m_log.Debug("OnMediaChange error: channels = %u, clock rate = %u, format = %s",
                    audio.channels, audio.clock_rate,
                    audio.format == AudioMedia::PCM_S16LE ? "16bit" : "float");
        return Error::MediaNotSupported;
    }
    m_media.SetClockRate(kRate);
    m_media.SetTicksPerFrame(kFrameSamples);
    m_media.bitrate = m_bitrate;
    return out_pin.OnMediaChange(m_media);
}

Error OpusEncoderFilter::OnStart(IMediaPin*) {
    m_coder.reset();
    m_coder = m_factory(1, kRate, m_inbandFec);
    if (!m_coder) {
        m_log.Error("%s: encoder not instantiated", "OnStart");
        return Error::ResourceFailure;
    }
    if (!m_coder->set_bitrate(static_cast<int>(m_bitrate))) {
        m_log.Error("%s: set bitrate failed", "OnStart");
        return Error::CoderRefused;
    }
    using Base = opus::OpusEncoderBase;
    // The call stands to the left of && ok in the lines that follow, so each setter still runs
    // after an earlier one has failed, while a single failure is enough to refuse the start.
    bool ok = m_coder->set_bitrate_mode(Base::VARIABLE);
    ok = m_coder->set_prediction(true) && ok;
    ok = m_coder->set_signal_type(Base::VOICE) && ok;
    // With FEC the coder starts from zero expected loss; in adaptive mode OnFrame updates this
    // from the first block on.
    if (m_inbandFec) {
        ok = m_coder->set_packet_lost(0) && ok;
    }
    m_bandpass = Base::SUPERWIDEBAND;
    ok = m_coder->set_bandpass(Base::SUPERWIDEBAND) && ok;
    // Without adaptation the run uses wideband and the stored loss figure. A refused loss figure
    // is only logged and does not fail the start, unlike the settings collected in ok.
    if (!m_lossAdaptive) {
        m_bandpass = Base::WIDEBAND;
        ok = m_coder->set_bandpass(Base::WIDEBAND) && ok;
        if (!m_coder->set_packet_lost(static_cast<unsigned>(std::max(m_fixedLoss, 0)))) {
            m_log.Error("%s: set packet loss failed", "set_fec_percentage");
        }
    }
    if (!ok) {
        return Error::CoderRefused;
    }
    return out_pin.OnStart();
}

void OpusEncoderFilter::OnStop(IMediaPin*) {
    m_coder.reset();
    out_pin.OnStop();
}

Error OpusEncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (!m_coder) {
        m_log.Error("%s: encoder not instantiated", "OnFrame");
        return Error::CoderRefused;
    }
    // One block is exactly one frame; anything else would make the coder
    // read past the samples given or encode a partial frame.
    if (block == nullptr || block->data == nullptr || block->length != kFrameBytes) {
        m_log.Debug("OnFrame: block of %u bytes is not one frame of %u bytes",
                    block == nullptr ? 0u : block->length, kFrameBytes);
        return Error::NotCarriedOut;
    }
    if (m_inbandFec && m_lossAdaptive) {
        const unsigned loss = get_expected_loss();
        m_log.Trace("set fraction lost: %u%%", loss);
        if (!m_coder->set_packet_lost(loss)) {
            return Error::CoderRefused;
        }
        // Any expected loss narrows the audio to wideband, and zero widens it again: a loss of 5
        // selects WIDEBAND, 0 selects SUPERWIDEBAND.
        const auto wanted =
            loss > 0 ? opus::OpusEncoderBase::WIDEBAND : opus::OpusEncoderBase::SUPERWIDEBAND;
        // m_bandpass remembers what the coder last accepted, so the coder is called only on a
        // change. It is updated after success, so a refused change is tried again on the next
        // block.
        if (wanted != m_bandpass) {
            if (!m_coder->set_bandpass(wanted)) {
                return Error::CoderRefused;
            }
            m_bandpass = wanted;
        }
    }
    // The block's bytes may not be aligned for 16-bit access, while m_frame is.
    std::memcpy(m_frame.data(), block->data, kFrameBytes);
    int length = 0;
    if (!m_coder->encode(m_frame.data(), m_packet, length)) {
        return Error::CoderRefused;
    }
    // A frame that yields no bytes sends nothing but counts as success, so the stream goes on.
    if (length <= 0) {
        m_log.Error("%s: no encoded bytes", "OnFrame");
        return Error::Success;
    }
    mem_block out(3);
    out.data = m_packet.data();
    // The length is capped so that the packet never claims more bytes than m_packet holds. The
    // data is borrowed from m_packet, which the next block reuses.
    out.length = static_cast<std::uint32_t>(std::min<std::size_t>(length, m_packet.size()));
    out.time = block->time;
    out.payload_type = static_cast<std::uint8_t>(m_media.payload_type);
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
