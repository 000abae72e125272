#include "zor/medialib/FECCEncoderFilter.h"

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Media.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace zor::medialib {
namespace {

constexpr std::uint32_t kCommandLength = 11;
constexpr std::uint32_t kStartLength = 12;
constexpr std::uint32_t kCapabilitiesHeaderLength = 13;
constexpr std::size_t kMaxNameLength = 16;
constexpr unsigned kH224ClockRate = 4800;
constexpr unsigned kTicksPerFrame = 96;
constexpr std::chrono::milliseconds kDelay{4};

bool IsUserDefined(std::uint8_t id) {
    return id >= 6;
}

}  // namespace

const std::uint8_t FECCEncoderFilter::fecc_command_pattern[9] = {0x00, 0x71, 0x03, 0x00, 0x00,
                                                                 0x00, 0x00, 0x01, 0xC0};
const std::uint8_t FECCEncoderFilter::fecc_extra_capabilities_pattern[12] = {
    0x00, 0x61, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x02, 0x00, 0x81};

FECCEncoderFilter::FECCEncoderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.FECCEncoderFilter")) {}

std::uint8_t FECCEncoderFilter::TimeoutCode(std::int32_t timeoutMs) {
    // Code 0 means 800 ms; the four bits hold no more than 15 x 50 ms, so a
    // longer movement is sent as 800 ms rather than cut to 750 ms.
    if (timeoutMs >= 800) {
        return 0;
    }
    if (timeoutMs < 50) {
        return 1;
    }
    return static_cast<std::uint8_t>(timeoutMs / 50);
}

Error FECCEncoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != FECCMedia::kType) {
        return Error::MediaNotSupported;
    }
    CompressedMedia compressed(true, PayloadClass::H224, m_payloadType, kH224ClockRate, 0);
    compressed.SetTicksPerFrame(kTicksPerFrame);
    return out_pin.OnMediaChange(compressed);
}

Error FECCEncoderFilter::OnStart(IMediaPin*) {
    (void)out_pin.OnStart();
    return Error::Success;
}

void FECCEncoderFilter::OnStop(IMediaPin*) {
    out_pin.OnStop();
}

Error FECCEncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr || block->type != FECC_MEM_BLOCK_TYPE) {
        m_log.Debug("Unknown input packet");
        return Error::Success;
    }
    const auto* fecc = dynamic_cast<const FECCMemBlock*>(block);
    if (fecc == nullptr) {
        return Error::Success;
    }
    switch (fecc->action) {
        case FECCMemBlock::Start:
            SendStart(*fecc);
            break;
        case FECCMemBlock::Continue:
            SendContinue(*fecc);
            break;
        case FECCMemBlock::Stop:
            SendStop(*fecc);
            break;
        case FECCMemBlock::SelectVideoSource:
            SendSelectVideoSource(*fecc);
            break;
        case FECCMemBlock::VideoSourceSwitched:
            SendVideoSourceSwitched(*fecc);
            break;
        case FECCMemBlock::StorePreset:
            SendStorePreset(*fecc);
            break;
        case FECCMemBlock::ActivatePreset:
            SendActivatePreset(*fecc);
            break;
        case FECCMemBlock::ExtraCapabilities:
            SendExtraCapabilities(*fecc, false);
            break;
        default:
            m_log.Debug("Unknown action: %x", static_cast<unsigned>(fecc->action));
            break;
    }
    return Error::Success;
}

void FECCEncoderFilter::SendStart(const FECCMemBlock& block) {
    m_log.Debug("START COMMAND: command = 0x%x", static_cast<unsigned>(block.direction));
    SendFECCCommand(FECCMemBlock::Start, block.direction, block.timeout, block.delayed);
}

void FECCEncoderFilter::SendContinue(const FECCMemBlock& block) {
    m_log.Debug("CONTINUE COMMAND: command = 0x%x", static_cast<unsigned>(block.direction));
    SendFECCCommand(FECCMemBlock::Continue, block.direction, 0, block.delayed);
}

void FECCEncoderFilter::SendStop(const FECCMemBlock& block) {
    m_log.Debug("STOP COMMAND: command = 0x%x", static_cast<unsigned>(block.direction));
    SendFECCCommand(FECCMemBlock::Stop, block.direction, 0, block.delayed);
}

bool FECCEncoderFilter::VideoSourceArgument(const FECCMemBlock& block, const char* what,
                                            std::uint8_t& out) {
    // Four bits on the wire: a number outside 1-15 would name another source.
    if (block.number < 1 || block.number > 15) {
        m_log.Error("%s: video source %d out of range, not sent", what, block.number);
        return false;
    }
    const auto q = static_cast<std::int32_t>(block.quality);
    out = static_cast<std::uint8_t>((block.number << 4) | (q == 3 ? 1 : 0) | (q > 0 ? 2 : 0));
    return true;
}

bool FECCEncoderFilter::PresetArgument(const FECCMemBlock& block, const char* what,
                                       std::uint8_t& out) {
    if (block.number < 0 || block.number > 15) {
        m_log.Error("%s: preset %d out of range, not sent", what, block.number);
        return false;
    }
    out = static_cast<std::uint8_t>(block.number << 4);
    return true;
}

void FECCEncoderFilter::SendSelectVideoSource(const FECCMemBlock& block) {
    std::uint8_t argument = 0;
    if (!VideoSourceArgument(block, "SELECT VIDEO SOURCE", argument)) {
        return;
    }
    m_log.Debug("SELECT VIDEO SOURCE COMMAND: command = 0x%x", static_cast<unsigned>(argument));
    SendFECCCommand(FECCMemBlock::SelectVideoSource, argument, 0, block.delayed);
}

void FECCEncoderFilter::SendVideoSourceSwitched(const FECCMemBlock& block) {
    std::uint8_t argument = 0;
    if (!VideoSourceArgument(block, "VIDEO SOURCE SWITCHED", argument)) {
        return;
    }
    m_log.Debug("VIDEO SOURCE SWITCHED COMMAND: command = 0x%x", static_cast<unsigned>(argument));
    SendFECCCommand(FECCMemBlock::VideoSourceSwitched, argument, 0, block.delayed);
}

void FECCEncoderFilter::SendStorePreset(const FECCMemBlock& block) {
    std::uint8_t argument = 0;
    if (!PresetArgument(block, "STORE PRESET", argument)) {
        return;
    }
    m_log.Debug("STORE PRESET COMMAND: command = 0x%x", static_cast<unsigned>(argument));
    SendFECCCommand(FECCMemBlock::StorePreset, argument, 0, block.delayed);
}

void FECCEncoderFilter::SendActivatePreset(const FECCMemBlock& block) {
    std::uint8_t argument = 0;
    if (!PresetArgument(block, "ACTIVATE PRESET", argument)) {
        return;
    }
    m_log.Debug("ACTIVATE PRESET COMMAND: command = 0x%x", static_cast<unsigned>(argument));
    SendFECCCommand(FECCMemBlock::ActivatePreset, argument, 0, block.delayed);
}

void FECCEncoderFilter::SendFECCCommand(FECCMemBlock::Action action, std::uint8_t argument,
                                        std::int32_t timeout, bool delayed) {
    const bool start = action == FECCMemBlock::Start;
    std::uint8_t frame[kStartLength] = {};
    std::memcpy(frame, fecc_command_pattern, sizeof(fecc_command_pattern));
    frame[9] = static_cast<std::uint8_t>(action);
    frame[10] = argument;
    if (start) {
        frame[11] = TimeoutCode(timeout);
    }
    Send(frame, start ? kStartLength : kCommandLength, delayed);
}

std::uint8_t FECCEncoderFilter::Concat4Bits(bool b3, bool b2, bool b1, bool b0) {
    return static_cast<std::uint8_t>((b3 ? 8 : 0) | (b2 ? 4 : 0) | (b1 ? 2 : 0) | (b0 ? 1 : 0));
}

std::uint32_t FECCEncoderFilter::CalcVideoSourceLen(std::uint8_t id,
                                                    const FECCMemBlock::VideoSource& source) {
    if (!IsUserDefined(id)) {
        return 2;
    }
    return static_cast<std::uint32_t>(source.name.size()) + 3;
}

std::uint32_t FECCEncoderFilter::EncodeVideoSource(std::uint8_t id,
                                                   const FECCMemBlock::VideoSource& source,
                                                   std::uint8_t* out) {
    std::uint32_t n = 0;
    out[n++] = static_cast<std::uint8_t>((id << 4) | Concat4Bits(false, source.motionVideo,
                                                                 source.normalResolutionSI,
                                                                 source.doubleResolutionSI));
    if (IsUserDefined(id)) {
        std::memcpy(out + n, source.name.data(), source.name.size());
        n += static_cast<std::uint32_t>(source.name.size());
        out[n++] = 0x00;
    }
    out[n++] = static_cast<std::uint8_t>(
        Concat4Bits(source.pan, source.tilt, source.zoom, source.focus) << 4);
    return n;
}

void FECCEncoderFilter::SendExtraCapabilities(const FECCMemBlock& block, bool delayed) {
    if (block.presetsCount < 0 || block.presetsCount > 15) {
        m_log.Error("Extra capabilities: %d presets out of range, not sent", block.presetsCount);
        return;
    }
    // Entries the far end would reject (or misread) are left out: numbers
    // outside 1-15, and user-defined sources whose name is empty, longer
    // than 16 bytes or holds a 0x00 that would end it early.
    std::vector<const FECCMemBlock::VideoSources::value_type*> entries;
    std::uint32_t length = kCapabilitiesHeaderLength;
    for (const auto& entry : block.videoSources) {
        const std::uint8_t id = entry.first;
        const auto& name = entry.second.name;
        if (id < 1 || id > 15) {
            m_log.Error("Extra capabilities: video source %u out of range, left out",
                        static_cast<unsigned>(id));
            continue;
        }
        if (IsUserDefined(id) && (name.empty() || name.size() > kMaxNameLength ||
                                  name.find('\0') != std::string::npos)) {
            m_log.Error("Extra capabilities: video source %u has no valid name, left out",
                        static_cast<unsigned>(id));
            continue;
        }
        entries.push_back(&entry);
        length += CalcVideoSourceLen(id, entry.second);
    }
    std::vector<std::uint8_t> frame(length);
    std::memcpy(frame.data(), fecc_extra_capabilities_pattern,
                sizeof(fecc_extra_capabilities_pattern));
    frame[12] = static_cast<std::uint8_t>(block.presetsCount);
    std::uint32_t at = kCapabilitiesHeaderLength;
    for (const auto* entry : entries) {
        at += EncodeVideoSource(entry->first, entry->second, frame.data() + at);
    }
    Send(frame.data(), at, delayed);
}

void FECCEncoderFilter::Send(std::uint8_t* bytes, std::uint32_t length, bool delayed) {
    mem_block block(FECC_DATA_BLOCK_TYPE);
    block.data = bytes;
    block.length = length;
    block.payload_type = m_payloadType;
    auto now = zor::base::MonotonicNow();
    if (delayed) {
        now += kDelay;
    }
    // One 4800 Hz tick, rounded up: a frame within a tick of the last one
    // would share its RTP time stamp and be taken as part of it.
    constexpr std::int64_t kTickNs = (1'000'000'000 + kH224ClockRate - 1) / kH224ClockRate;
    block.time = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    if (m_lastTime != 0 && block.time > m_lastTime - kTickNs && block.time < m_lastTime + kTickNs) {
        block.time = m_lastTime + kTickNs;
    }
    m_lastTime = block.time;
    const Error result = out_pin.OnFrame(&block);
    if (result != Error::Success) {
        m_log.Error("Cannot send FECC data, error %d", static_cast<int>(result));
    }
}

}  // namespace zor::medialib
