/*
 * Encodes mono 16-bit PCM to SILK packets and pushes them to out_pin. OnMediaChange stores the
 * rate and frame length in m_media, OnStart allocates the buffers and copies those values to
 * m_control, and OnFrame then turns one input block into one output block. OnStop empties m_state,
 * which makes OnFrame refuse further blocks.
 */
#include "zor/medialib/SILKEncoderFilter.h"

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zor::medialib {

SILKEncoderFilter::SILKEncoderFilter() : SILKEncoderFilter(SilkSdk::GetInstance()) {}

SILKEncoderFilter::SILKEncoderFilter(std::shared_ptr<SilkSdk> sdk)
    : m_log(zor::log::Category::GetInstance("medialib.silk.encoder")),
      m_sdk(std::move(sdk)),
      m_media(true, PayloadClass::SILK, 0, 24000, 0) {
    m_control.packetLossPercentage = 0;
    m_control.complexity = 0;
    m_control.useInBandFEC = 1;
    m_control.useDTX = 0;
}

SILKEncoderFilter::~SILKEncoderFilter() {
    if (m_job != kNoJob && GetProfiler()) {
        GetProfiler()->DeleteJob(m_job);
    }
}

void SILKEncoderFilter::SetPType(std::uint8_t payloadType) {
    m_media.payload_type = payloadType;
}

// Only stores the value: a running encoder keeps its bitrate until the next OnStart copies it to
// m_control.
void SILKEncoderFilter::SetBitrate(unsigned bitsPerSecond) {
    m_log.Debug("SetBitrate: new bitrate = %d", static_cast<int>(bitsPerSecond));
    m_media.bitrate = bitsPerSecond;
}

// Writes straight to m_control, which OnFrame hands to the SDK, so a change goes in with the next
// frame. Out-of-range values are clamped: loss 150 becomes 100, complexity 5 becomes 2.
void SILKEncoderFilter::SetEncoderSettings(int loss, int complexity, int fec, int dtx) {
    m_control.packetLossPercentage = std::clamp(loss, 0, 100);
    m_control.complexity = std::clamp(complexity, 0, 2);
    m_control.useInBandFEC = fec != 0 ? 1 : 0;
    m_control.useDTX = dtx != 0 ? 1 : 0;
}

// With flag false the results are the bitrates the three decoder filters expect, so 16000 gives
// 30000; an unsupported rate gives 0.
unsigned SILKEncoderFilter::Bitrate(std::uint16_t rate, bool flag) {
    switch (rate) {
        case 8000:
            return flag ? 16000 : 20000;
        case 16000:
            return flag ? 20000 : 30000;
        case 24000:
            return flag ? 26000 : 40000;
        default:
            return 0;
    }
}

// Takes only mono S16LE at 8000, 16000 or 24000 Hz; a refusal leaves m_media unchanged and tells
// out_pin nothing. On success out_pin gets the compressed media, not the PCM one.
Error SILKEncoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    FlfTrace trace(m_log, "OnMediaChange");
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    // The type tag checked above is what justifies this static_cast.
    const auto& audio = static_cast<const AudioMedia&>(media);
    const unsigned rate = audio.clock_rate;
    if ((rate != 8000 && rate != 16000 && rate != 24000) || audio.channels != 1 ||
        audio.format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    m_media.SetClockRate(rate);
    m_media.SetTicksPerFrame(audio.ticks_per_frame);
    m_log.Debug("OnMediaChange: clock rate = %u, TicksPerFrame = %u, bitrate = %u",
                m_media.clock_rate, m_media.ticks_per_frame, m_media.bitrate);
    return out_pin.OnMediaChange(m_media);
}

// Downstream is started last, once the encoder is ready, so a failure in here never starts it.
Error SILKEncoderFilter::OnStart(IMediaPin*) {
    FlfTrace trace(m_log, "OnStart");
    if (auto& profiler = GetProfiler()) {
        if (m_job != kNoJob) {
            profiler->DeleteJob(m_job);
        }
        m_job = profiler->CreateJob("SILK Encoding");
    }
    if (!m_sdk) {
        m_log.Error("%s: SILK SDK is not available", "initEncoder");
        return Error::CodecSdkFailure;
    }
    std::int32_t size = 0;
    const int sizeResult = m_sdk->Get_Encoder_Size(size);
    if (sizeResult != 0 || size <= 0) {
        m_log.Error("%s: SKP_Silk_SDK_Get_Encoder_Size returned %d.", "initEncoder", sizeResult);
        return Error::CodecSdkFailure;
    }
    try {
        m_state.assign(static_cast<std::size_t>(size), 0);
        m_input.assign(kBufferSize, 0);
        m_output.assign(kBufferSize, 0);
    } catch (const std::bad_alloc&) {
        m_log.Error("%s: No memory", "initEncoder");
        Release();
        return Error::ResourceFailure;
    }
    SilkSdk::EncControl status;
    const int initResult = m_sdk->InitEncoder(m_state.data(), status);
    if (initResult != 0) {
        m_log.Error("%s: SKP_Silk_SDK_InitEncoder returned %d.", "initEncoder", initResult);
        // Empties m_state again: it holds no usable encoder, and OnFrame tells a started filter by
        // a non-empty state.
        Release();
        return Error::CodecSdkFailure;
    }
    m_control.API_sampleRate = static_cast<std::int32_t>(m_media.clock_rate);
    m_control.maxInternalSampleRate = static_cast<std::int32_t>(m_media.clock_rate);
    m_control.packetSize = static_cast<int>(m_media.ticks_per_frame);
    m_control.bitRate = static_cast<std::int32_t>(m_media.bitrate);
    m_frames = 0;
    return out_pin.OnStart();
}

void SILKEncoderFilter::Release() {
    m_state = {};
    m_input = {};
    m_output = {};
}

void SILKEncoderFilter::OnStop(IMediaPin*) {
    FlfTrace trace(m_log, "OnStop");
    if (m_job != kNoJob) {
        if (auto& profiler = GetProfiler()) {
            profiler->DeleteJob(m_job);
        }
        // Reset even when there is no profiler, so the destructor does not try to delete the job
        // again.
        m_job = kNoJob;
    }
    Release();
    out_pin.OnStop();
}

// Wants exactly one frame per block: 480 ticks mean 960 bytes. Anything else is skipped with
// NotCarriedOut, and no input is gathered across calls.
Error SILKEncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (m_state.empty() || !m_sdk) {
        m_log.Error("%s: SILK encoder is not initialized.", "OnFrame");
        return Error::CodecSdkFailure;
    }
    const std::uint32_t ticks = m_media.ticks_per_frame;
    // Exactly one frame, and no more than the input buffer holds.
    if (block == nullptr || block->data == nullptr || block->length != 2 * ticks ||
        ticks > m_input.size()) {
        m_log.Error("OnFrame: SKIPPED (data len = %u, Ticks/frame = %u",
                    block == nullptr ? 0u : block->length, ticks);
        return Error::NotCarriedOut;
    }
    std::memcpy(m_input.data(), block->data, block->length);
    // The SDK writes at most the room it is told of: the output buffer, as
    // far as its 16-bit count reaches.
    auto bytes = static_cast<std::int16_t>(
        std::min<std::size_t>(m_output.size(), std::numeric_limits<std::int16_t>::max()));
    // bytes goes in as the room and comes back as the packet size, so the limit is kept for the
    // check after the call.
    const std::int16_t room = bytes;
    auto& profiler = GetProfiler();
    if (profiler && m_job != kNoJob) {
        profiler->StartJob(m_job);
    }
    const int result = m_sdk->Encode(m_state.data(), m_control, m_input.data(),
                                     static_cast<int>(ticks), m_output.data(), bytes);
    if (profiler && m_job != kNoJob) {
        profiler->EndJob(m_job);
    }
    // Zero bytes passes this check and goes out as an empty block.
    if (result != 0 || bytes < 0 || bytes > room) {
        m_log.Error("%s: SKP_Silk_Encode returned %d", "OnFrame", result);
        return Error::CodecSdkFailure;
    }
    ++m_frames;
    // This block lives on the stack and points into m_output, which the next frame overwrites, so
    // the receiver must use or copy the data before its OnFrame returns.
    mem_block out(3);
    out.data = m_output.data();
    out.length = static_cast<std::uint32_t>(bytes);
    out.time = block->time;
    out.payload_type = static_cast<std::uint8_t>(m_media.payload_type);
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
