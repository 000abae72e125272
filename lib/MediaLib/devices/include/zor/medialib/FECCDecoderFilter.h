#pragma once

// Recognises received H.224 frames, checks them and pushes each H.281
// command or extra-capabilities list on as a FECCMemBlock. A frame that
// fails its checks is logged and dropped; OnFrame always succeeds.

#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterTemplates.h"

#include <cstdint>
#include <string>

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FECCDecoderFilter : public put_buffer_filter {
public:
    FECCDecoderFilter();

    const char* GetFilterName() const override { return "FECCDecoderFilter"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    static bool IsCMEClientListBegin(const std::uint8_t* bytes, std::uint32_t length);
    static bool IsFECCExtraCapabilitiesBegin(const std::uint8_t* bytes, std::uint32_t length);
    static bool IsFECCCommandBegin(const std::uint8_t* bytes, std::uint32_t length);
    // Every byte as two upper-case hex digits and a blank.
    static std::string GetHexString(const std::uint8_t* bytes, std::uint32_t length);

    // Fills presetsCount and videoSources; false for a list that must not be
    // used. A user-defined source without a valid name is left out.
    bool DecodeFECCExtraCapabilities(FECCMemBlock& block, const std::uint8_t* bytes,
                                     std::uint32_t length);

private:
    void ProcessFECCExtraCapabilities(const std::uint8_t* bytes, std::uint32_t length);
    void ProcessFECCCommand(const std::uint8_t* bytes, std::uint32_t length);
    static void DecodePTZF(std::uint8_t bits, FECCMemBlock::VideoSource& source);
    static void DecodeVideoCapabilities(std::uint8_t bits, FECCMemBlock::VideoSource& source);
    static FECCVideoQuality DecodeVideoQuality(std::uint8_t bits);
    static std::uint8_t DecodeHiBitsNumber(std::uint8_t b) { return b >> 4; }
    static std::uint8_t DecodeLowBitsNumber(std::uint8_t b) { return b & 0x0F; }

    zor::log::Category& m_log;
};

}  // namespace zor::medialib
