#include "zor/medialib/FECCDecoderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/Media.h"

namespace zor::medialib {
namespace {

constexpr std::uint32_t kHeaderLength = 9;
constexpr std::uint32_t kCapabilitiesHeaderLength = 12;
constexpr std::uint32_t kClientListLength = 13;
constexpr std::uint32_t kCommandLength = 11;
constexpr std::uint32_t kStartLength = 12;
constexpr std::size_t kMaxNameLength = 16;
constexpr std::uint8_t kClientCME = 0x00;
constexpr std::uint8_t kClientFECC = 0x01;

// Q.922 address and control, H.224 terminal addresses, the client ID and an
// unsegmented frame's segment byte.
bool IsH224Header(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t client) {
    return bytes != nullptr && length >= kHeaderLength && bytes[0] == 0x00 &&
           (bytes[1] | 0x10) == 0x71 && bytes[2] == 0x03 && bytes[3] == 0x00 && bytes[4] == 0x00 &&
           bytes[5] == 0x00 && bytes[6] == 0x00 && bytes[7] == client && bytes[8] == 0xC0;
}

}  // namespace

FECCDecoderFilter::FECCDecoderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.FECCDecoderFilter")) {}

Error FECCDecoderFilter::OnMediaChange(IMediaPin*, const Media&) {
    const Error result = out_pin.OnMediaChange(FECCMedia());
    if (result != Error::Success) {
        m_log.Debug("FECC decode chain failed to accept media change");
    }
    return result;
}

Error FECCDecoderFilter::OnStart(IMediaPin*) {
    const Error result = out_pin.OnStart();
    if (result != Error::Success) {
        m_log.Debug("FECC decode chain failed to start");
    }
    return result;
}

void FECCDecoderFilter::OnStop(IMediaPin*) {
    out_pin.OnStop();
}

bool FECCDecoderFilter::IsCMEClientListBegin(const std::uint8_t* bytes, std::uint32_t length) {
    return length >= kClientListLength && IsH224Header(bytes, length, kClientCME) &&
           bytes[9] == 0x01 && bytes[10] == 0x00;
}

bool FECCDecoderFilter::IsFECCExtraCapabilitiesBegin(const std::uint8_t* bytes,
                                                     std::uint32_t length) {
    return length >= kCapabilitiesHeaderLength && IsH224Header(bytes, length, kClientCME) &&
           bytes[9] == 0x02 && bytes[10] == 0x00 && bytes[11] == 0x81;
}

bool FECCDecoderFilter::IsFECCCommandBegin(const std::uint8_t* bytes, std::uint32_t length) {
    return IsH224Header(bytes, length, kClientFECC);
}

std::string FECCDecoderFilter::GetHexString(const std::uint8_t* bytes, std::uint32_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(static_cast<std::size_t>(length) * 3);
    for (std::uint32_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}

Error FECCDecoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::Success;
    }
    const std::uint8_t* bytes = block->data;
    const std::uint32_t length = bytes != nullptr ? block->length : 0;
    if (IsCMEClientListBegin(bytes, length)) {
        return Error::Success;
    }
    if (IsFECCExtraCapabilitiesBegin(bytes, length)) {
        ProcessFECCExtraCapabilities(bytes, length);
    } else if (IsFECCCommandBegin(bytes, length)) {
        ProcessFECCCommand(bytes, length);
    } else if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("Unknown H224 input packet: %s", GetHexString(bytes, length).c_str());
    }
    return Error::Success;
}

void FECCDecoderFilter::DecodePTZF(std::uint8_t bits, FECCMemBlock::VideoSource& source) {
    source.pan = (bits & 0x80) != 0;
    source.tilt = (bits & 0x40) != 0;
    source.zoom = (bits & 0x20) != 0;
    source.focus = (bits & 0x10) != 0;
}

void FECCDecoderFilter::DecodeVideoCapabilities(std::uint8_t bits,
                                                FECCMemBlock::VideoSource& source) {
    source.motionVideo = (bits & 0x04) != 0;
    source.normalResolutionSI = (bits & 0x02) != 0;
    source.doubleResolutionSI = (bits & 0x01) != 0;
}

FECCVideoQuality FECCDecoderFilter::DecodeVideoQuality(std::uint8_t bits) {
    if ((bits & 0x02) == 0) {
        return FECCVideoQuality::MotionVideo;
    }
    return (bits & 0x01) != 0 ? FECCVideoQuality::DoubleResolutionSI
                              : FECCVideoQuality::NormalResolutionSI;
}

bool FECCDecoderFilter::DecodeFECCExtraCapabilities(FECCMemBlock& block, const std::uint8_t* bytes,
                                                    std::uint32_t length) {
    if (length <= kCapabilitiesHeaderLength) {
        m_log.Error("Empty Extra Capabilities data");
        return false;
    }
    block.presetsCount = DecodeLowBitsNumber(bytes[12]);
    std::uint32_t i = kCapabilitiesHeaderLength + 1;
    while (i + 2 <= length) {
        const std::uint8_t b = bytes[i];
        FECCMemBlock::VideoSource source;
        source.id = DecodeHiBitsNumber(b);
        DecodeVideoCapabilities(b, source);
        if (source.id == 0) {
            m_log.Error("Incorrect Extra Capabilities data, Video source ID is out of range.");
            return false;
        }
        if (source.id <= 5) {
            DecodePTZF(bytes[i + 1], source);
            source.name = FECCFixedVideoSourceName(source.id);
            i += 2;
        } else {
            std::uint32_t end = i + 1;
            while (end < length && bytes[end] != 0x00) {
                ++end;
            }
            // The terminator and the capability byte after it must both fit.
            if (end + 1 >= length) {
                m_log.Error("Incorrect Extra Capabilities data");
                return false;
            }
            const std::uint32_t nameLength = end - (i + 1);
            DecodePTZF(bytes[end + 1], source);
            i = end + 2;
            if (nameLength == 0 || nameLength > kMaxNameLength) {
                m_log.Error("Incorrect Extra Capabilities data, video source %u left out",
                            static_cast<unsigned>(source.id));
                continue;
            }
            source.name.assign(reinterpret_cast<const char*>(bytes + end - nameLength), nameLength);
        }
        block.videoSources[source.id] = std::move(source);
    }
    return true;
}

void FECCDecoderFilter::ProcessFECCExtraCapabilities(const std::uint8_t* bytes,
                                                     std::uint32_t length) {
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("Extra Capabilities data: %s", GetHexString(bytes, length).c_str());
    }
    FECCMemBlock block;
    if (!DecodeFECCExtraCapabilities(block, bytes, length)) {
        // Passing an empty list on would wipe what the far end said before.
        m_log.Error("Extra Capabilities data dropped");
        return;
    }
    block.action = FECCMemBlock::ExtraCapabilities;
    (void)out_pin.OnFrame(&block);
}

void FECCDecoderFilter::ProcessFECCCommand(const std::uint8_t* bytes, std::uint32_t length) {
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("FECC Command data: %s", GetHexString(bytes, length).c_str());
    }
    if (length <= 10) {
        m_log.Error("Incorrect FECC Command");
        return;
    }
    const std::uint8_t action = bytes[9];
    if ((action == FECCMemBlock::Start && length != kStartLength) ||
        (action != FECCMemBlock::Start && length != kCommandLength)) {
        m_log.Error("Incorrect FECC Command length");
        return;
    }
    if (action == 0 || action > FECCMemBlock::ActivatePreset) {
        m_log.Error("Unknown FECC Command");
        return;
    }
    FECCMemBlock block;
    block.action = static_cast<FECCMemBlock::Action>(action);
    const std::uint8_t argument = bytes[10];
    switch (block.action) {
        case FECCMemBlock::Start: {
            const std::uint8_t code = DecodeLowBitsNumber(bytes[11]);
            block.timeout = code == 0 ? 800 : code * 50;
            block.direction = argument;
            break;
        }
        case FECCMemBlock::Continue:
        case FECCMemBlock::Stop:
            block.direction = argument;
            break;
        case FECCMemBlock::SelectVideoSource:
        case FECCMemBlock::VideoSourceSwitched:
            block.number = DecodeHiBitsNumber(argument);
            block.quality = DecodeVideoQuality(argument);
            if (block.number == 0) {
                m_log.Error("Incorrect FECC Command data, video source 0");
                return;
            }
            break;
        default:
            block.number = DecodeHiBitsNumber(argument);
            break;
    }
    (void)out_pin.OnFrame(&block);
}

}  // namespace zor::medialib
