#include "zor/endpoint/AudioStream.h"

#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/SSRCRangeRegistry.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpTransportType.h"

namespace endpoint {

namespace {

using Media = zor::sip::SdpMediaChannel;

// Priorities compare unsigned: a payload without one (-1) ranks last.
bool Prefers(const Payload& candidate, const Payload& best) {
    return static_cast<std::uint32_t>(candidate.GetSendPriority()) <
           static_cast<std::uint32_t>(best.GetSendPriority());
}

}  // namespace

AudioStream::AudioStream(const std::shared_ptr<CodecSettings>& codecSettings,
                         std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed)
    : Stream(zor::medialib::MEDIA_STREAM_AUDIO, 0, codecSettings, std::move(channels), allowed,
             zor::sip::ToString(zor::sip::SDP_TRANSPORT_RTP_AVP)) {
    SetPriorityValue(0);
    SetRtcpFeedback(Media::SDP_FB_NACK);
    auto& extensions = GetRtpHeaderExtensions();
    extensions[1] = 1;  // transmission time offset
    extensions[2] = 2;  // audio level
    extensions[4] = 4;  // active speaker
}

AudioStream::~AudioStream() = default;

void AudioStream::Reset() {
    m_remotePacketTime = 0;
    Stream::Reset();
}

int AudioStream::GetMediaType() const {
    return MediaConstants::AUDIO;
}

void AudioStream::make_payload_list() {
    std::vector<Codec> codecs;
    if (const auto& settings = GetCodecSettings()) {
        settings->GetAudioCodecs(codecs);
    }
    for (const Codec& codec : codecs) {
        if (!OffersCodec(codec)) {
            continue;
        }
        const auto order = static_cast<Payload::PriorityOrder>(GetPayloadPriorityOrder());
        auto make = [&codec, order]() -> Payload* {
            switch (codec.identifier) {
                case CodecSettings::AUDIO_G722:
                    return new G722();
                case CodecSettings::AUDIO_PCMA:
                    return new G711_ALAW();
                case CodecSettings::AUDIO_PCMU:
                    return new G711_ULAW();
                case CodecSettings::AUDIO_G7221C_24K:
                    return new G7221(121, true, 24000, 24000);
                case CodecSettings::AUDIO_G7221C_32K:
                    return new G7221(122, true, 32000, 128000);
                case CodecSettings::AUDIO_G7221C_48K:
                    return new G7221(123, true, 48000, 384000);
                case CodecSettings::AUDIO_TELEPHONE_EVENT:
                    return new TelephoneEvent(101, 8000);
                case CodecSettings::AUDIO_G7221_24K:
                    return new G7221(124, false, 24000, 24000);
                case CodecSettings::AUDIO_G7221_32K:
                    return new G7221(125, false, 32000, 128000);
                case CodecSettings::AUDIO_OPUS:
                    return new OPUS(true, order);
                case CodecSettings::AUDIO_CN_8K:
                    return new CNAudio(13, 8000, order);
                case CodecSettings::AUDIO_CN_16K:
                    return new CNAudio(118, 16000, order);
                case CodecSettings::AUDIO_CN_32K:
                    return new CNAudio(119, 32000, order);
                case CodecSettings::AUDIO_CN_48K:
                    return new CNAudio(102, 48000, order);
                case CodecSettings::AUDIO_SILK_8K:
                    return new SILK(103, 8000, 20000, order);
                case CodecSettings::AUDIO_SILK_16K:
                    return new SILK(104, 16000, 30000, order);
                case CodecSettings::AUDIO_SILK_24K:
                    return new SILK(105, 24000, 40000, order);
                default:
                    return nullptr;
            }
        };
        const auto feedback = static_cast<Media::SdpFeedbackType>(GetRtcpFeedback());
        for (bool receivable : {true, false}) {
            Payload* payload = make();
            if (payload == nullptr) {
                break;
            }
            payload->SetRtcpFeedback(feedback, true);
            if (receivable) {
                AddReceivablePayload(payload);
            } else {
                AddSendablePayload(payload);
            }
        }
    }
    if (GetCompatibilityMode() == KDCM_LyncServer) {
        ReleaseLocalSsrcRange();
        SetLocalSsrcRange(m_SSRCRangeRegistry.Register(GetKind()));
    }
}

void AudioStream::sip_compatibility_mode(KDSIPCompatibilityMode mode) {
    Stream::sip_compatibility_mode(mode);
    if (mode == KDCM_LyncServer) {
        SetRtcpFeedback(GetRtcpFeedback() | Media::SDP_FB_X_MESSAGE_DSH);
    } else {
        SetRtcpFeedback(GetRtcpFeedback() & ~std::uint32_t{Media::SDP_FB_X_MESSAGE_DSH});
    }
}

std::shared_ptr<Payload> AudioStream::GetHighestPrioritySendableCodecPayload() const {
    std::shared_ptr<Payload> best;
    for (const auto& payload : GetSendablePayloads()) {
        const auto payloadClass = payload->GetPayloadClass();
        if (!payload->IsActive() || payloadClass == zor::medialib::PayloadClass::TELEPHONE_EVENT ||
            payloadClass == zor::medialib::PayloadClass::CN) {
            continue;
        }
        if (!best || Prefers(*payload, *best)) {
            best = payload;
        }
    }
    return best;
}

void AudioStream::on_create_channel(zor::sip::SdpMediaChannel* description, Session& session,
                                    bool isOffer) {
    on_create_ptime_attr(description, session, isOffer);
    Stream::on_create_channel(description, session, isOffer);
}

int AudioStream::on_process_channel(const zor::sip::SdpSession& remote,
                                    const zor::sip::SdpMediaChannel& description, Session& session,
                                    bool remoteIsOffer) {
    const int result = on_process_ptime_attr(remote, description, session, remoteIsOffer);
    if (result != RESULT_OK) {
        return result;
    }
    return Stream::on_process_channel(remote, description, session, remoteIsOffer);
}

std::shared_ptr<Payload> AudioStream::find_active_sendable_payload(
    zor::medialib::PayloadClass payloadClass, unsigned int clockRate) const {
    for (const auto& payload : GetSendablePayloads()) {
        if (payload->IsActive() && payload->GetPayloadClass() == payloadClass &&
            (clockRate == 0 || payload->GetClockRate() == clockRate)) {
            return payload;
        }
    }
    return nullptr;
}

void AudioStream::on_create_ptime_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                       bool /*isOffer*/) {
    if (m_packetTime != 0) {
        description->m_Attributes.push_back(std::make_shared<zor::sip::SdpIntValue>(
            zor::sip::SdpIntValue::PTIME, static_cast<std::int32_t>(m_packetTime)));
    }
}

int AudioStream::on_process_ptime_attr(const zor::sip::SdpSession& /*remote*/,
                                       const zor::sip::SdpMediaChannel& description,
                                       Session& /*session*/, bool /*remoteIsOffer*/) {
    const zor::sip::SdpIntValue* ptime = description.FindIntValue(zor::sip::SdpIntValue::PTIME);
    m_remotePacketTime =
        ptime != nullptr ? static_cast<std::uint32_t>(ptime->GetValue()) : DEFAULT_PACKET_TIME;
    return RESULT_OK;
}

}  // namespace endpoint
