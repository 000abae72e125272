/*
 * Decodes SILK packets to 16-bit PCM through a SilkSdk object, for a rate and bitrate fixed at
 * construction. ProcessStartEvent must succeed first: it sizes and initialises m_state, and the
 * decoding methods refuse to run while that is empty. Packets, comfort noise and concealment all
 * go through DecodeOne and share one decoder state, so they must be called in stream order. Sample
 * counts are in/out: the caller passes the room and gets back what was written.
 */
#include "zor/medialib/SILKDecoderFilterBase.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zor::medialib {

SILKDecoderFilterBase::SILKDecoderFilterBase(std::uint16_t rate, std::uint16_t expectedBitrate,
                                             const char* categoryName, std::shared_ptr<SilkSdk> sdk)
    : m_silkLog(zor::log::Category::GetInstance(categoryName)),
      m_rate(rate),
      m_expectedBitrate(expectedBitrate),
      m_sdk(std::move(sdk)) {}

SILKDecoderFilterBase::~SILKDecoderFilterBase() = default;

// The bitrate must match exactly, not just the rate: a filter built for 16000 Hz and 30000 turns
// down a 16000 Hz stream announced at 20000.
bool SILKDecoderFilterBase::IsSupportedMedia(const CompressedMedia& media) {
    return media.payload_class == PayloadClass::SILK && media.clock_rate == m_rate &&
           media.bitrate == m_expectedBitrate;
}

bool SILKDecoderFilterBase::IsAllowedData(mem_block*) {
    return true;
}

// Empties m_state before anything can fail, so a start that returns false leaves the decoding
// methods refusing, even if an earlier start had worked.
bool SILKDecoderFilterBase::ProcessStartEvent() {
    m_control = {};
    m_control.API_sampleRate = m_rate;
    m_control.frameSize = m_rate / 50;
    m_control.framesPerPacket = 1;
    m_control.moreInternalDecoderFrames = 0;
    m_control.inBandFECOffset = 0;
    m_state.clear();
    if (!m_sdk) {
        m_silkLog.Error("%s: SILK SDK is not available", "initDecoder");
        return false;
    }
    std::int32_t size = 0;
    const int sizeResult = m_sdk->Get_Decoder_Size(size);
    if (sizeResult != 0 || size <= 0) {
        m_silkLog.Error("%s: SKP_Silk_SDK_Get_Decoder_Size returned %d", "initDecoder", sizeResult);
        return false;
    }
    m_state.assign(static_cast<std::size_t>(size), 0);
    const int initResult = m_sdk->InitDecoder(m_state.data());
    if (initResult != 0) {
        m_silkLog.Error("SKP_Silk_SDK_InitDecoder returned %d", initResult);
        m_state.clear();
        return false;
    }
    return true;
}

bool SILKDecoderFilterBase::ProcessStopEvent() {
    m_state = {};
    return true;
}

std::uint32_t SILKDecoderFilterBase::samples_per_frame(const mem_block*) {
    return m_rate / 50u;
}

// Works out the length from the packet's TOC without decoding: 3 frames at 16000 Hz give 3 * 320 =
// 960. Null, empty or corrupt packets give 0.
std::uint32_t SILKDecoderFilterBase::get_samples_in_packet(const mem_block* block) {
    if (block == nullptr) {
        return 0;
    }
    SilkSdk::Toc toc;
    if (m_sdk && block->data != nullptr && block->length > 0) {
        m_sdk->get_TOC(block->data,
                       static_cast<int>(
                           std::min<std::uint32_t>(block->length, std::numeric_limits<int>::max())),
                       toc);
    } else {
        toc.corrupt = 1;
    }
    if (toc.corrupt != 0 || toc.framesInPacket <= 0 || toc.framesInPacket > kMaxFramesPerPacket) {
        m_silkLog.Warn("stamp %u, seq %hu, len %u: packet TOC is corrupted", block->timestamp,
                       block->sequence_number, block->length);
        return 0;
    }
    m_silkLog.Trace(
        "stamp %u, seq %hu, len %u: packet TOC: %d kHz, %d frame(s), in-band LBRR = %d, corrupt "
        "= %d",
        block->timestamp, block->sequence_number, block->length, toc.fs, toc.framesInPacket,
        toc.inbandLBRR, toc.corrupt);
    // The decoder resamples to its own rate, whatever rate the packet was
    // coded at internally: frames of 20 ms at the output rate.
    return static_cast<std::uint32_t>(toc.framesInPacket) * samples_per_frame(block);
}

// Decodes one frame into m_scratch and copies at most room samples to out: at 24000 Hz with room
// for 100, 100 of the 480 are copied and the rest is dropped. On an SDK error copied stays 0 and
// out is untouched.
int SILKDecoderFilterBase::DecodeOne(int lostFlag, const std::uint8_t* payload,
                                     std::uint32_t length, std::int16_t* out, std::uint32_t room,
                                     std::uint32_t& copied) {
    copied = 0;
    std::int16_t made = 0;
    m_control.frameSize = std::min<int>(m_rate / 50, SilkSdk::kMaxFrameSamples);
    const int result = m_sdk->Decode(
        m_state.data(), m_control, lostFlag, payload,
        static_cast<int>(std::min<std::uint32_t>(length, std::numeric_limits<int>::max())),
        m_scratch.data(), made);
    if (result == 0) {
        // A negative count would turn into a huge unsigned one, so it is clamped before the cast.
        const auto frame =
            static_cast<std::uint32_t>(std::clamp<int>(made, 0, m_control.frameSize));
        copied = std::min(frame, room);
        std::memcpy(out, m_scratch.data(), copied * sizeof(std::int16_t));
    }
    return result;
}

// Returns true once at least one frame was decoded, even if a later one failed; samples then holds
// what came before the error. With samples 0 on entry the loop never runs and the result is false.
bool SILKDecoderFilterBase::Decode(const std::uint8_t* data, std::uint32_t length,
                                   std::int16_t* out, std::uint32_t& samples) {
    const std::uint32_t room = samples;
    samples = 0;
    if (m_state.empty() || !m_sdk) {
        m_silkLog.Error("%s: SILK decoder is not initialized.", "Decode");
        return false;
    }
    unsigned frames = 0;
    while (samples < room) {
        std::uint32_t copied = 0;
        // The same payload goes in on every round; the SDK says in moreInternalDecoderFrames
        // whether another of its frames is waiting.
        const int result = DecodeOne(0, data, length, out + samples, room - samples, copied);
        if (result != 0) {
            m_silkLog.Error("%s: SKP_Silk_SDK_Decode returned %d", "Decode", result);
            break;
        }
        samples += copied;
        ++frames;
        if (m_control.moreInternalDecoderFrames == 0) {
            break;
        }
        // Stops an SDK that keeps reporting more frames; what has been decoded so far is kept.
        if (frames == kMaxFramesPerPacket) {
            m_silkLog.Warn("packet contains %d frames, decoded %u frames",
                           m_control.framesPerPacket, frames);
            break;
        }
    }
    m_silkLog.Trace("decoded %u frame(s), %u samples", frames, samples);
    return frames > 0;
}

// Makes at most one frame with the lost flag set; the block's payload, if there is one, is still
// handed to the SDK.
bool SILKDecoderFilterBase::decode_cn(const mem_block* block, std::int16_t* out,
                                      std::uint32_t& samples) {
    const std::uint32_t room = samples;
    samples = 0;
    if (m_state.empty() || !m_sdk) {
        m_silkLog.Error("%s: SILK decoder is not initialized.", "decode_cn");
        return false;
    }
    const std::uint8_t* payload = block != nullptr ? block->data : nullptr;
    const std::uint32_t length = block != nullptr && block->data != nullptr ? block->length : 0;
    std::uint32_t copied = 0;
    const int result = DecodeOne(1, payload, length, out, room, copied);
    if (result != 0) {
        m_silkLog.Error("%s: SKP_Silk_SDK_Decode returned %d", "decode_cn", result);
    } else {
        samples = copied;
    }
    m_silkLog.Trace("CN generated %u samples | seq[%hu]", samples,
                    block != nullptr ? block->sequence_number : std::uint16_t{0});
    return result == 0;
}

// Repeats lost-frame decoding until the gap is filled: 800 samples at 16000 Hz take 320, 320 and
// 160. After an SDK error the result is still true, so lost, not the return value, tells how much
// was made.
bool SILKDecoderFilterBase::decode_plc(std::int16_t* out, std::uint32_t& lost) {
    const std::uint32_t wanted = lost;
    lost = 0;
    if (m_state.empty() || !m_sdk) {
        m_silkLog.Error("%s: SILK decoder is not initialized.", "decode_plc");
        return false;
    }
    while (lost < wanted) {
        std::uint32_t copied = 0;
        const int result = DecodeOne(1, nullptr, 0, out + lost, wanted - lost, copied);
        if (result != 0) {
            m_silkLog.Error("%s: SKP_Silk_SDK_Decode returned %d", "decode_plc", result);
            break;
        }
        if (copied == 0) {
            break;  // an SDK that makes nothing would never end the loop
        }
        lost += copied;
    }
    m_silkLog.Trace("PLC generated %u samples", lost);
    return true;
}

}  // namespace zor::medialib
