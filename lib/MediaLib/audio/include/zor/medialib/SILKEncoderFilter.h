#pragma once

#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SilkSdk.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Encodes mono 16-bit frames of 20 ms at 8, 16 or 24 kHz into SILK packets
// through the SILK SDK (SilkSdk). Without an SDK it does not start.
class SILKEncoderFilter : public AudioEncoderFilter {
public:
    static constexpr std::size_t kBufferSize = 960000;

    // The installed SDK (SilkSdk::GetInstance), or the one given.
    SILKEncoderFilter();
    explicit SILKEncoderFilter(std::shared_ptr<SilkSdk> sdk);
    ~SILKEncoderFilter() override;

    const char* GetFilterName() const override { return "SILKEncoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    void SetPType(std::uint8_t payloadType) override;

    // Taken over by the SDK at the next start.
    void SetBitrate(unsigned bitsPerSecond);
    // Loss 0..100 %, complexity 0..2, FEC and DTX on when nonzero; used from
    // the next encode on.
    void SetEncoderSettings(int loss, int complexity, int fec, int dtx);
    // The bitrate for a clock rate: the decoders' expected one (flag false)
    // or the lower one (flag true); 0 for other rates.
    static unsigned Bitrate(std::uint16_t rate, bool flag);

    const SilkSdk::EncControl& control() const { return m_control; }
    const CompressedMedia& output_media() const { return m_media; }
    unsigned frames() const { return m_frames; }

private:
    void Release();

    zor::log::Category& m_log;
    std::shared_ptr<SilkSdk> m_sdk;
    CompressedMedia m_media;
    SilkSdk::EncControl m_control;
    std::vector<std::uint8_t> m_state;
    std::vector<std::int16_t> m_input;
    std::vector<std::uint8_t> m_output;
    unsigned m_frames = 0;
    unsigned m_job = kNoJob;

    static constexpr unsigned kNoJob = 0xFFFFFFFF;
};

}  // namespace zor::medialib
