#pragma once

// Turns each FECCMemBlock into the bytes of one H.224 frame (H.281 command
// or CME extra-capabilities message) and pushes them, one RTP payload per
// frame, to the RTP sender.

#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterTemplates.h"

#include <cstdint>

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FECCEncoderFilter : public put_buffer_filter {
public:
    // Header of command frames (client 0x01) and of the extra-capabilities
    // frame (client 0x00, CME message 0x02 for client 0x81).
    static const std::uint8_t fecc_command_pattern[9];
    static const std::uint8_t fecc_extra_capabilities_pattern[12];

    FECCEncoderFilter();

    const char* GetFilterName() const override { return "FECCEncoderFilter"; }

    void SetPType(std::uint8_t payloadType) { m_payloadType = payloadType; }
    std::uint8_t GetPType() const { return m_payloadType; }

    // The H.224 time-out code of a start: 0 (800 ms) from 800 ms up,
    // timeout / 50 from 50 to 799 ms, 1 below.
    static std::uint8_t TimeoutCode(std::int32_t timeoutMs);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    void SendStart(const FECCMemBlock& block);
    void SendContinue(const FECCMemBlock& block);
    void SendStop(const FECCMemBlock& block);
    void SendSelectVideoSource(const FECCMemBlock& block);
    void SendVideoSourceSwitched(const FECCMemBlock& block);
    void SendStorePreset(const FECCMemBlock& block);
    void SendActivatePreset(const FECCMemBlock& block);
    void SendExtraCapabilities(const FECCMemBlock& block, bool delayed);
    void SendFECCCommand(FECCMemBlock::Action action, std::uint8_t argument, std::int32_t timeout,
                         bool delayed);
    // Source number and quality bits of a video source command; false when
    // the number or quality is out of range.
    bool VideoSourceArgument(const FECCMemBlock& block, const char* what, std::uint8_t& out);
    bool PresetArgument(const FECCMemBlock& block, const char* what, std::uint8_t& out);
    static std::uint32_t EncodeVideoSource(std::uint8_t id, const FECCMemBlock::VideoSource& source,
                                           std::uint8_t* out);
    static std::uint32_t CalcVideoSourceLen(std::uint8_t id,
                                            const FECCMemBlock::VideoSource& source);
    static std::uint8_t Concat4Bits(bool b3, bool b2, bool b1, bool b0);
    void Send(std::uint8_t* bytes, std::uint32_t length, bool delayed);

    zor::log::Category& m_log;
    std::uint8_t m_payloadType = 0;
    // Time of the last frame sent: each frame gets a later RTP time stamp,
    // as frames of one stamp are taken for one.
    std::int64_t m_lastTime = 0;
};

}  // namespace zor::medialib
