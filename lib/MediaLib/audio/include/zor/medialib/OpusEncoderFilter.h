#pragma once

#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/OpusEncoderBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Encodes 48 kHz mono 16-bit frames of 20 ms (960 samples, 1,920 bytes) into
// one Opus packet each. With in-band FEC in loss-adaptive mode the expected
// loss and the bandpass follow the receiver's reported loss frame by frame.
class OpusEncoderFilter : public AudioEncoderFilter {
public:
    static constexpr unsigned kMinBitrate = 6000;
    static constexpr unsigned kMaxBitrate = 128000;
    static constexpr std::uint32_t kFrameSamples = 960;
    static constexpr std::uint32_t kFrameBytes = 2 * kFrameSamples;
    static constexpr std::size_t kPacketBytes = 1024;

    // Makes the coder at each start: (channels, rate, in-band FEC).
    using CoderFactory =
        std::function<std::unique_ptr<opus::OpusEncoderBase>(int channels, int rate, bool fec)>;

    OpusEncoderFilter();
    ~OpusEncoderFilter() override;

    const char* GetFilterName() const override { return "OpusEncoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    void SetPType(std::uint8_t payloadType) override;

    // Clamped to 6000..128000 bit/s; applied at once to a running coder.
    void set_bitrate(unsigned bitsPerSecond);
    // The FEC flag reaches the coder made at the next start.
    void set_inband_fec(bool enable, bool adaptive);
    // Fixed mode only: the loss percentage handed to the coder.
    void set_fec_percentage(int percent);
    // Fixed mode only.
    void set_bandpass(opus::OpusEncoderBase::Bandpass bandpass);
    // What the call's codec graph does with a negotiated Opus codec: payload
    // type, bitrate, and an OpusOption's own bitrate (when nonzero) and
    // in-band FEC flag in loss-adaptive mode.
    void ApplyCodec(const Codec& codec);

    unsigned bitrate() const { return m_bitrate; }
    bool inband_fec() const { return m_inbandFec; }
    bool loss_adaptive() const { return m_lossAdaptive; }
    opus::OpusEncoderBase::Bandpass current_bandpass() const { return m_bandpass; }
    const CompressedMedia& output_media() const { return m_media; }

    void SetCoderFactoryForTest(CoderFactory factory) { m_factory = std::move(factory); }

private:
    zor::log::Category& m_log;
    bool m_inbandFec = false;
    bool m_lossAdaptive = true;
    int m_fixedLoss = 0;
    opus::OpusEncoderBase::Bandpass m_bandpass = opus::OpusEncoderBase::SUPERWIDEBAND;
    unsigned m_bitrate = 0;
    CompressedMedia m_media;
    CoderFactory m_factory;
    std::unique_ptr<opus::OpusEncoderBase> m_coder;
    std::vector<std::uint8_t> m_packet;
    // The input frame, copied so that the coder reads aligned samples.
    std::vector<std::int16_t> m_frame;
};

}  // namespace zor::medialib
