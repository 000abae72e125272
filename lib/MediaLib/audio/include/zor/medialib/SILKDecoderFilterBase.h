#pragma once

#include "zor/medialib/AudioDecoderFilter.h"
#include "zor/medialib/SilkSdk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// The SILK hooks of the decoder filter base, over the SILK SDK (SilkSdk),
// for one output rate. Every SDK call decodes into a frame of its own, so no
// call writes past the room the base gives.
class SILKDecoderFilterBase : public AudioDecoderFilter {
public:
    static constexpr int kMaxFramesPerPacket = 5;

    ~SILKDecoderFilterBase() override;

    std::uint16_t sample_rate() const { return m_rate; }
    std::uint16_t expected_bitrate() const { return m_expectedBitrate; }

protected:
    SILKDecoderFilterBase(std::uint16_t rate, std::uint16_t expectedBitrate,
                          const char* categoryName, std::shared_ptr<SilkSdk> sdk);

    // Payload class SILK at this rate with exactly the expected bitrate.
    bool IsSupportedMedia(const CompressedMedia& media) override;
    bool IsAllowedData(mem_block* block) override;
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override;
    bool decode_cn(const mem_block* block, std::int16_t* out, std::uint32_t& samples) override;
    bool decode_plc(std::int16_t* out, std::uint32_t& lost) override;
    std::uint32_t get_samples_in_packet(const mem_block* block) override;
    std::uint32_t samples_per_frame(const mem_block* block) override;
    bool ProcessStartEvent() override;
    bool ProcessStopEvent() override;

    zor::log::Category& m_silkLog;

private:
    // One SDK call into the scratch frame; copies at most `room` samples to
    // `out`. Returns the SDK's result; `copied` receives the count.
    int DecodeOne(int lostFlag, const std::uint8_t* payload, std::uint32_t length,
                  std::int16_t* out, std::uint32_t room, std::uint32_t& copied);

    std::uint16_t m_rate;
    std::uint16_t m_expectedBitrate;
    std::shared_ptr<SilkSdk> m_sdk;
    std::vector<std::uint8_t> m_state;
    SilkSdk::DecControl m_control;
    std::array<std::int16_t, SilkSdk::kMaxFrameSamples> m_scratch{};
};

}  // namespace zor::medialib
