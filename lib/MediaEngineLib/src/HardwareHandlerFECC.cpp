// DTMF and far-end camera control on the current call's channels.

#include <memory>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/priority_queue.h"
#include "zor/medialib/FECCMemBlock.h"

using zor::medialib::DTMFTransmissionMode;
using zor::medialib::FECCVideoQuality;

namespace {

constexpr std::int16_t kLongestTimeout = 32767;
// H.281 carries presets and video sources in four bits.
constexpr std::uint8_t kMaxFourBitNumber = 15;

constexpr std::uint8_t kPanMask = 0x80;
constexpr std::uint8_t kTiltMask = 0x20;
constexpr std::uint8_t kZoomMask = 0x08;
constexpr std::uint8_t kFocusMask = 0x02;

}  // namespace

std::shared_ptr<FilterGraphs::AudioChannel> HardwareHandler::GetAudioChannel() const {
    return std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
        GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0));
}

std::shared_ptr<FilterGraphs::FECCChannel> HardwareHandler::GetFECCChannel() const {
    return std::dynamic_pointer_cast<FilterGraphs::FECCChannel>(
        GetMediaChannel(zor::medialib::MEDIA_STREAM_FECC, 0));
}

// --- DTMF ---

void HardwareHandler::SetDTMFTransmitMode(DTMFTransmissionMode mode) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto audio = GetAudioChannel();
    if (!audio) {
        // Kept for the audio channel to come.
        m_dtmf.pending = mode;
        if (!m_dtmfAudioStarted.connected()) {
            m_dtmfAudioStarted = audio_started.connect([this](bool) { ApplyPendingDTMFMode(); });
        }
        return;
    }
    const auto session = m_session;
    bool restart = false;
    if (session && !session->local_hold) {
        const auto transport = session->transport.find(zor::medialib::MEDIA_STREAM_AUDIO, 0);
        if (transport && transport->transmit_rtp) {
            StopSending(audio, session);
            restart = true;
        }
    }
    audio->GetCodecGraph().set_dtmf_transmit_mode(mode);
    m_dtmf.pending.reset();
    m_dtmfAudioStarted.disconnect();
    m_dtmf.channel = audio;
    m_dtmf.mode = mode;
    if (restart) {
        // The encoder and its DTMF path restart with the new mode at once.
        m_txChannelsHandler->StartSending(audio, session, false);
    }
}

DTMFTransmissionMode HardwareHandler::GetDTMFTransmitMode() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_dtmf.pending) {
        return *m_dtmf.pending;
    }
    const auto audio = GetAudioChannel();
    if (audio && m_dtmf.channel.lock() == audio) {
        return m_dtmf.mode;
    }
    // A new channel starts automatic.
    return zor::medialib::DTMF_TRANSMIT_AUTOMATIC;
}

void HardwareHandler::ApplyPendingDTMFMode() {
    if (!m_dtmf.pending) {
        m_dtmfAudioStarted.disconnect();
        return;
    }
    const auto audio = GetAudioChannel();
    if (!audio) {
        return;
    }
    audio->GetCodecGraph().set_dtmf_transmit_mode(*m_dtmf.pending);
    m_dtmf.channel = audio;
    m_dtmf.mode = *m_dtmf.pending;
    m_dtmf.pending.reset();
    m_dtmfAudioStarted.disconnect();
}

void HardwareHandler::SendDTMFTone(zor::medialib::DTMFTone tone, bool flag) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto audio = GetAudioChannel();
    if (!audio) {
        return;
    }
    ApplyPendingDTMFMode();
    audio->GetCodecGraph().send_dtmf_tone(tone, flag);
}

// --- camera commands ---

bool HardwareHandler::SendFECCBlock(FECCMemBlock& block) {
    const auto fecc = GetFECCChannel();
    if (!fecc) {
        return false;
    }
    fecc->Send(block);
    return true;
}

bool HardwareHandler::SendFECCCommandPTZF(std::uint8_t direction, std::int16_t timeout) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FECCMemBlock block;
    block.CreateStartCommand(direction, timeout < 0 ? 0 : timeout);
    return SendFECCBlock(block);
}

bool HardwareHandler::SendFECCCommandStart(std::uint8_t direction) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FECCMemBlock block;
    block.CreateStartCommand(direction, kLongestTimeout);
    return SendFECCBlock(block);
}

bool HardwareHandler::SendFECCCommandStop(std::uint8_t direction) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FECCMemBlock block;
    block.CreateStopCommand(direction);
    return SendFECCBlock(block);
}

bool HardwareHandler::SendFECCCommandSelectVideoSource(std::uint8_t source, std::uint8_t quality) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (source > kMaxFourBitNumber) {
        return false;
    }
    FECCMemBlock block;
    block.CreateSelectVideoSourceCommand(source, static_cast<FECCVideoQuality>(quality));
    return SendFECCBlock(block);
}

bool HardwareHandler::SendFECCCommandStorePreset(std::uint8_t preset) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (preset > kMaxFourBitNumber) {
        return false;
    }
    FECCMemBlock block;
    block.CreateStorePresetCommand(preset);
    return SendFECCBlock(block);
}

bool HardwareHandler::SendFECCCommandActivatePreset(std::uint8_t preset) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (preset > kMaxFourBitNumber) {
        return false;
    }
    FECCMemBlock block;
    block.CreateActivatePresetCommand(preset);
    return SendFECCBlock(block);
}

// --- capability queries ---

std::uint8_t HardwareHandler::GetPresetsNum() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto fecc = GetFECCChannel();
    return fecc ? fecc->GetPresetsCount() : 0;
}

std::uint8_t HardwareHandler::GetDefaultVideoSourceID() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto fecc = GetFECCChannel();
    return fecc ? fecc->GetDefaultVideoSourceID() : 0;
}

bool HardwareHandler::IsDirectionSupported(std::uint8_t source, std::uint8_t mask) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto fecc = GetFECCChannel();
    return fecc && fecc->IsDirectionSupported(source, mask);
}

bool HardwareHandler::IsQualitySupported(std::uint8_t source, FECCVideoQuality quality) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto fecc = GetFECCChannel();
    return fecc && fecc->IsVideoQualitySupported(source, quality);
}

bool HardwareHandler::IsPanSupported(std::uint8_t source) {
    return IsDirectionSupported(source, kPanMask);
}

bool HardwareHandler::IsTiltSupported(std::uint8_t source) {
    return IsDirectionSupported(source, kTiltMask);
}

bool HardwareHandler::IsZoomSupported(std::uint8_t source) {
    return IsDirectionSupported(source, kZoomMask);
}

bool HardwareHandler::IsFocusSupported(std::uint8_t source) {
    return IsDirectionSupported(source, kFocusMask);
}

bool HardwareHandler::IsMotionVideoSupported(std::uint8_t source) {
    return IsQualitySupported(source, FECCVideoQuality::MotionVideo);
}

bool HardwareHandler::IsNormalResolutionSISupported(std::uint8_t source) {
    return IsQualitySupported(source, FECCVideoQuality::NormalResolutionSI);
}

bool HardwareHandler::IsDoubleResolutionSISupported(std::uint8_t source) {
    return IsQualitySupported(source, FECCVideoQuality::DoubleResolutionSI);
}

std::vector<std::uint8_t> HardwareHandler::GetVideoSourceIDs() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto fecc = GetFECCChannel();
    return fecc ? fecc->GetVideoSourceIDs() : std::vector<std::uint8_t>{};
}

std::string HardwareHandler::VideoSourceName(std::uint8_t source) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto fecc = GetFECCChannel();
    return fecc ? fecc->GetVideoSourceName(source) : std::string{};
}

// --- far-end state ---

void HardwareHandler::OnUpdatedFECCState() {
    // Media thread: only the handler travels.
    Post([this] {
        if (auto* call = GetCurrentCall()) {
            call->OnUpdatedFECCState();
        }
    });
}
