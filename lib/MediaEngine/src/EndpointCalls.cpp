// Call objects and call extensions of the desktop endpoint.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MediaEngine/DesktopEndpointCall.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngine/MicrosoftUCExtensions.h"
#include "MediaEngineLib/HidManager.h"
#include "calllog/CallLog.h"
#include "conference/Conference.h"
#include "conference/Conferences.h"
#include "conference/Participants.h"
#include "conference/lync/LyncConference.h"
#include "endpoint/Calls.h"
#include "endpoint/DesktopPresentationManager.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/DesktopVideoWindowHolder.h"
#include "endpoint/MediaControls.h"
#include "endpoint/NetworkingCore.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"

namespace {

constexpr const char* kEncryptionPolicyRefused =
    "Create a new webrtc call failed due to encryption policy";

bool IsWebRtc(zor::sip::SIPSubType subType) {
    return subType == zor::sip::SIP_WEBRTC || subType == zor::sip::SIP_WEBRTC_PRESENATION;
}

// The networking core's current SIP proxy; empty without a core.
std::string CurrentSipProxy() {
    const std::shared_ptr<zor::sip::INetworking> networking =
        zor::sip::INetworking::getInstancePtr();
    const auto* core = networking != nullptr
                           ? dynamic_cast<::NetworkingCore*>(networking->GetNetworkingCore())
                           : nullptr;
    return core != nullptr ? core->GetCurrentSIPProxy() : std::string();
}

// Throws when the policy forbids a WebRTC call with that SRTP switch.
void CheckWebRtcEncryptionPolicy(const EndpointBase& endpoint, bool srtpEnabled) {
    SipURL proxy;
    std::string parseError;
    const bool parsed = proxy.FromString(CurrentSipProxy(), parseError);
    if (!srtpEnabled) {
        throw std::logic_error(kEncryptionPolicyRefused);
    }
    const bool secure =
        parsed ? proxy.IsTransportSecure()
               : ::SipCore::g_pCore != nullptr && ::SipCore::g_pCore->GetSecureTransportMode() != 0;
    if (!secure && !endpoint.IsSRTPWithoutTLSEnable()) {
        throw std::logic_error(kEncryptionPolicyRefused);
    }
}

std::vector<endpoint::Codec> Offered(std::vector<endpoint::Codec> codecs) {
    std::erase_if(codecs, [](const endpoint::Codec& codec) { return !codec.offered; });
    return codecs;
}

}  // namespace

std::shared_ptr<EndpointCall> Endpoint::CreateCallObject(const std::string& url,
                                                         zor::sip::SIPSubType subType) {
    FlfTrace trace(m_log, "CreateCallObject", "id = %s, subType = %d", url.c_str(),
                   static_cast<int>(subType));
    if (subType == zor::sip::SIP_H323) {
        return nullptr;
    }
    if (IsWebRtc(subType)) {
        CheckWebRtcEncryptionPolicy(*this, IsSRTPOfferEnable());
    }
    return std::make_shared<endpoint::desktop_endpoint_call>(this, url, subType);
}

std::shared_ptr<EndpointCall> Endpoint::CreateCallObject(const zor::sip::SipInviteService& service,
                                                         zor::sip::SIPSubType subType) {
    FlfTrace trace(m_log, "CreateCallObject", "INVITE service, subType = %d",
                   static_cast<int>(subType));
    if (IsWebRtc(subType)) {
        CheckWebRtcEncryptionPolicy(*this, IsSRTPAnswerEnable());
    }
    return std::make_shared<endpoint::desktop_endpoint_call>(this, service, subType);
}

void Endpoint::SetupCallExtensions(EndpointCall* call) {
    FlfTrace trace(m_log, "SetupCallExtensions", "(%p)", static_cast<const void*>(call));
    if (call == nullptr) {
        return;
    }
    call->SetVideoWindowHolder(std::make_unique<endpoint::DesktopVideoWindowHolder>());
    call->SetCallLog(m_pCallLog.get());
    if (const auto& traversal = GetIceFirewallTraversal()) {
        call->SetIceInUse(traversal->IsIceEnabled());
    }

    if (const auto manager = zor::msproto::ProvisioningRefresher::GetProvisioningMngr()) {
        const std::string telephonyMode = manager->GetTelephonyMode();
        const std::string lineUri = manager->GetLineUri();
        if (!lineUri.empty() && telephonyMode != "Rcc") {
            try {
                const zor::sip::SipAddressParser parser(lineUri);
                const SipAddress& line = parser.GetAddress();
                SipAddress& identity = call->preferredIdentity;
                identity.SetDisplayName(line.GetDisplayName());
                if (line.GetURL() != nullptr) {
                    identity.SetURL(*line.GetURL());
                } else {
                    identity.SetURL(nullptr);
                }
                identity.m_Params = line.GetParams();
            } catch (const SipParsingException&) {
                m_log.Error("%s: error parsing LineURI %s ", "SetupCallExtensions",
                            lineUri.c_str());
            }
        }
    }

    call->SetPresentationManager(
        std::make_shared<endpoint::DesktopPresentationManager>(call, m_pMediaControls.get()));

    if (auto* desktop = dynamic_cast<endpoint::desktop_endpoint_call*>(call)) {
        desktop->set_text_manager(std::make_shared<endpoint::DesktopTextManager>());
    }

    std::vector<endpoint::Codec> audio;
    std::vector<endpoint::Codec> video;
    if (const auto& codecs = GetCodecSettings()) {
        codecs->GetAudioCodecs(audio);
        codecs->GetVideoCodecs(video);
    }
    audio = Offered(std::move(audio));
    video = Offered(std::move(video));
    std::vector<endpoint::Codec> presentation;
    std::copy_if(video.begin(), video.end(), std::back_inserter(presentation),
                 [](const endpoint::Codec& codec) {
                     return codec.identifier == endpoint::CodecSettings::VIDEO_H264 ||
                            codec.identifier == endpoint::CodecSettings::VIDEO_H264_AVC_PM1;
                 });
    call->OfferCodecsOnly(zor::medialib::MEDIA_STREAM_AUDIO, std::move(audio));
    call->OfferCodecsOnly(zor::medialib::MEDIA_STREAM_VIDEO, std::move(video));
    if (!presentation.empty()) {
        call->OfferCodecsOnly(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, std::move(presentation));
    } else {
        call->SetBfcpEnabled(false);
        call->SetTollanDualVideo(false);
    }
}

void Endpoint::OnCreateCall(EndpointCall* call) {
    EndpointBase::OnCreateCall(call);
    if (m_pHidManager != nullptr) {
        m_pHidManager->handle_new_call(call);
    }
}

bool Endpoint::HasActiveCall(const EndpointCall* call) const {
    const conference::Conference* own = nullptr;
    if (m_pConferences != nullptr) {
        for (const auto& conference : m_pConferences->Snapshot()) {
            if (conference != nullptr && conference->GetCall().get() == call) {
                own = conference.get();
                break;
            }
        }
    }
    if (EndpointBase::HasActiveCall(call)) {
        return true;
    }
    return m_pConferences != nullptr && m_pConferences->HasActiveConf(own);
}

bool Endpoint::HasActiveConf(const conference::Conference* conference) const {
    if (m_pConferences != nullptr && m_pConferences->HasActiveConf(conference)) {
        return true;
    }
    std::vector<std::shared_ptr<EndpointCall>> own;
    if (conference != nullptr) {
        // The accessors are not const; the conference is only read here.
        auto* subject = const_cast<conference::Conference*>(conference);
        if (const auto& participants = subject->GetParticipants()) {
            own = participants->GetTransferredCalls();
        }
        if (auto call = subject->GetCall()) {
            own.push_back(std::move(call));
        }
        if (const auto* lync = dynamic_cast<const conference::LyncConference*>(conference)) {
            if (auto correlated = lync->GetCorrelatedCall()) {
                own.push_back(std::move(correlated));
            }
        }
    }
    const auto& calls = GetCalls();
    if (calls == nullptr) {
        return false;
    }
    for (std::size_t index = 0; index < calls->GetCount(); ++index) {
        const std::shared_ptr<EndpointCall> call = calls->GetCall(index);
        if (call == nullptr || std::find(own.begin(), own.end(), call) != own.end()) {
            continue;
        }
        if (endpoint::Calls::IsActiveCall(call)) {
            return true;
        }
    }
    return false;
}

void Endpoint::OnH323Mute() {
    if (m_pMediaControls != nullptr) {
        m_pMediaControls->SetAudioInputMute(true);
        m_pMediaControls->SetVideoMute(true);
    }
}

void Endpoint::OnH323Unmute() {
    if (m_pMediaControls != nullptr) {
        m_pMediaControls->SetAudioInputMute(false);
        m_pMediaControls->SetVideoMute(false);
    }
}

SipStatusCode Endpoint::ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) {
    if (GetSIPCompatibilityMode() == KDCM_LyncServer && m_pUCExtensions != nullptr &&
        !m_pUCExtensions->IsAudioVideoEnabled()) {
        return SipStatusCode(488);
    }
    return EndpointBase::ProcessLyncInvite(request);
}
