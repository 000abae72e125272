#include "EngineFacade/ZVMECallImpl.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "EngineFacade/ZVMECallInfoImpl.h"
#include "EngineFacade/ZVMECertificateImpl.h"
#include "EngineFacade/ZVMEIncomingPresentationImpl.h"
#include "EngineFacade/ZVMEOutgoingPresentationImpl.h"
#include "EngineFacade/ZVMEFECCManagerImpl.h"
#include "EngineFacade/ZVMETextManagerImpl.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/RemotePeerIdentification.h"
#include "zor/base/Exception.h"
#include "zor/medialib/DTMFTone.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURLParser.h"

const facade::FacadeIdentity ZVMECallImpl::kIdentity = {"ZVMECallImpl", "EndpointCall",
                                                        "EndpointCall", "ZVMECall",
                                                        "8310421E-9CAB-4AB5-9723-F918FCA29F9D"};

namespace {

// The final statuses refuse: takes.
constexpr std::int64_t kFinalStatusMin = 300;
constexpr std::int64_t kFinalStatusMax = 699;

EndpointCall::CallEvents& EventsOf(EndpointCall& call) {
    return call;
}

}  // namespace

const char* KDCallStateName(std::int32_t state) {
    return zor::sip::PointCall::getStateName(static_cast<zor::sip::KDCallState>(state));
}

const char* KDCallModeName(std::int32_t mode) {
    return zor::sip::PointCall::getModeName(static_cast<zor::sip::KDCallMode>(mode));
}

std::string KDMediaModeName(std::int32_t mode) {
    return EndpointCall::MediaModeText(static_cast<KDMediaMode>(mode));
}

namespace facade {

std::nullptr_t NoEngineCall(ZVMEErrorPtr* error) {
    if (error) {
        *error = MakeFailure(0, kNoEngineObject);
    }
    return nullptr;
}

void CheckCallURL(ValidationErrorsBase& errors, zor::log::Category& log,
                  const std::optional<std::string>& url, unsigned index, const char* name) {
    if (!url) {
        log.Debug("%s is NULL", name);
        errors.AddInvalidArg(index, name, zor::base::InvalidParameterException::NullPointer);
        return;
    }
    if (url->empty() || url->compare(0, 5, "h323:") == 0) {
        return;
    }
    try {
        zor::sip::SipURLParser parser(*url);
    } catch (const SipParsingException& e) {
        log.Debug("Unexpected SIP URL parsing error for <%s>", url->c_str());
        const zor::base::InvalidStringParameterException entry(
            zor::base::InvalidParameterException::InvalidSyntax, index, name, *url, nullptr,
            zor::base::InvalidStringParameterException::NoMaximumLength,
            static_cast<std::uint64_t>(std::max(0, e.GetColumn())), true);
        errors.AddInvalidArg(&entry);
    }
}

}  // namespace facade

std::shared_ptr<ZVMECallImpl> ZVMECallImpl::CreateFromCall(
    std::shared_ptr<EndpointCall> call, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallImpl>(std::move(call), std::move(context));
}

ZVMECallImpl::ZVMECallImpl(std::shared_ptr<EndpointCall> call,
                           std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(call), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMECallImpl::invite() {
    return Act("-[ZVMECallImpl invite]", [](EndpointCall& call) { return call.Invite(); });
}

ZVMEErrorPtr ZVMECallImpl::answer() {
    // An INVITE the engine rejected (406, 500) ends the call although its
    // answer succeeded: that is a failure here.
    return Act("-[ZVMECallImpl answer]", [](EndpointCall& call) {
        return call.Answer() && call.GetState() != zor::sip::FINISHED;
    });
}

ZVMEErrorPtr ZVMECallImpl::refuse(std::int64_t SIPResultCode) {
    static constexpr const char* kName = "-[ZVMECallImpl refuse:]";
    if (!Impl()) {
        return facade::MakeFailure(0, facade::kNoEngineObject);
    }
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            if (SIPResultCode < kFinalStatusMin || SIPResultCode > kFinalStatusMax) {
                const zor::base::InvalidIntegerParameterException entry(
                    zor::base::InvalidParameterException::IntegerOutOfRange, 1, "SIPResultCode",
                    static_cast<std::uint64_t>(SIPResultCode), kFinalStatusMin, kFinalStatusMax);
                errors.AddInvalidArg(&entry);
            }
        },
        [&] {
            return Act(kName, [&](EndpointCall& call) {
                SipStatusCode status;
                status.SetCode(static_cast<SipStatusCode::Code>(SIPResultCode));
                return call.Refuse(status);
            });
        });
}

ZVMEErrorPtr ZVMECallImpl::hangup() {
    return Act("-[ZVMECallImpl hangup]", [](EndpointCall& call) { return call.Hangup(); });
}

ZVMEErrorPtr ZVMECallImpl::hold() {
    return Act("-[ZVMECallImpl hold]",
               [](EndpointCall& call) { return call.Hold(zor::sip::MODE_OFFERING); });
}

ZVMEErrorPtr ZVMECallImpl::resume() {
    return Act("-[ZVMECallImpl resume]", [](EndpointCall& call) { return call.Resume(); });
}

ZVMEErrorPtr ZVMECallImpl::reinvite() {
    return Act("-[ZVMECallImpl reinvite]", [](EndpointCall& call) {
        return static_cast<zor::sip::PointCall&>(call).Reinvite();
    });
}

ZVMEErrorPtr ZVMECallImpl::sendDTMFTone(std::int32_t tone) {
    return Act("-[ZVMECallImpl sendDTMFTone:]", [tone](EndpointCall& call) {
        return call.SendDTMFTone(static_cast<zor::medialib::DTMFTone>(tone));
    });
}

ZVMEErrorPtr ZVMECallImpl::remove() {
    return Act("-[ZVMECallImpl remove]", [](EndpointCall& call) { return call.Remove(); });
}

ZVMEErrorPtr ZVMECallImpl::transfer(const std::optional<std::string>& targetURL,
                                    const std::optional<std::string>& targetDisplayName) {
    static constexpr const char* kName = "-[ZVMECallImpl transfer:targetDisplayName:]";
    if (!Impl()) {
        return facade::MakeFailure(0, facade::kNoEngineObject);
    }
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            facade::CheckCallURL(errors, m_log, targetURL, 1, "targetURL");
        },
        [&] {
            return Act(kName, [&](EndpointCall& call) {
                return call.Transfer(*targetURL, targetDisplayName.value_or(std::string()));
            });
        });
}

ZVMEErrorPtr ZVMECallImpl::rejectTransfer() {
    return Act("-[ZVMECallImpl rejectTransfer]",
               [](EndpointCall& call) { return call.RejectTransfer(); });
}

ZVMEErrorPtr ZVMECallImpl::redirect(const std::optional<std::string>& target,
                                    const std::optional<bool>& permanent) {
    return Act("-[ZVMECallImpl redirect:permanent:]", [&](EndpointCall& call) {
        return call.Redirect(target.value_or(std::string()), permanent.value_or(false));
    });
}

ZVMEErrorPtr ZVMECallImpl::acceptTransfer(std::shared_ptr<ZVMECall>* newCall) {
    std::shared_ptr<EndpointCall> made;
    if (ZVMEErrorPtr error = GetInto("-[ZVMECallImpl acceptTransfer:]", &made,
                                     [](EndpointCall& call) { return call.AcceptTransfer(); });
        newCall == nullptr || error) {
        return newCall == nullptr ? facade::MakeFailure(0, facade::kNoPlaceForResult) : error;
    }
    *newCall = CreateFromCall(std::move(made), Context());
    return nullptr;
}

std::shared_ptr<ZVMECall> ZVMECallImpl::dualTransfer(
    const std::optional<std::string>& targetURL,
    const std::optional<std::string>& targetDisplayName,
    const std::optional<std::string>& theirTargetURL,
    const std::optional<std::string>& theirTargetDisplayName, ZVMEErrorPtr* error) {
    static constexpr const char* kName =
        "-[ZVMECallImpl "
        "dualTransfer:targetDisplayName:theirTargetURL:theirTargetDisplayName:error:]";
    if (!Impl()) {
        return facade::NoEngineCall(error);
    }
    std::shared_ptr<EndpointCall> made;
    const ZVMEErrorPtr failure = Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            facade::CheckCallURL(errors, m_log, targetURL, 1, "targetURL");
            facade::CheckCallURL(errors, m_log, theirTargetURL, 3, "theirTargetURL");
        },
        [&]() -> ZVMEErrorPtr {
            ZVMEErrorPtr queried;
            made = Query<std::shared_ptr<EndpointCall>>(kName, &queried, [&](EndpointCall& call) {
                return call.DualTransfer(*targetURL, targetDisplayName.value_or(std::string()),
                                         *theirTargetURL,
                                         theirTargetDisplayName.value_or(std::string()));
            });
            return queried;
        });
    if (error) {
        *error = failure;
    }
    return failure ? nullptr : CreateFromCall(std::move(made), Context());
}

std::string ZVMECallImpl::callID() const {
    return GetText("-[ZVMECallImpl callID]", [](EndpointCall& call) { return call.GetCallId(); });
}

std::string ZVMECallImpl::conversationID() const {
    return GetText("-[ZVMECallImpl conversationID]",
                   [](EndpointCall& call) { return call.conversationId; });
}

std::int32_t ZVMECallImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl state]",
                                  [](EndpointCall& call) { return call.GetState(); });
}

std::int32_t ZVMECallImpl::mode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl mode]",
                                  [](EndpointCall& call) { return call.GetMode(); });
}

std::int32_t ZVMECallImpl::nextMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl nextMode]",
                                  [](EndpointCall& call) { return call.nextMode; });
}

std::int32_t ZVMECallImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl reasonCode]",
                                  [](EndpointCall& call) { return call.GetReasonCode(); });
}

std::int64_t ZVMECallImpl::SIPResultCode() const {
    return GetValue<std::int64_t>("-[ZVMECallImpl SIPResultCode]",
                                  [](EndpointCall& call) { return call.GetSIPResultCode(); });
}

bool ZVMECallImpl::lyncEmergencyCall() const {
    return GetValue<bool>("-[ZVMECallImpl lyncEmergencyCall]",
                          [](EndpointCall& call) { return call.IsLyncEmergencyCall(); });
}

bool ZVMECallImpl::H323Call() const {
    return GetValue<bool>("-[ZVMECallImpl H323Call]", [](EndpointCall& call) {
        return call.GetSipSubType() == zor::sip::SIP_H323;
    });
}

std::int32_t ZVMECallImpl::subType() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl subType]",
                                  [](EndpointCall& call) { return call.GetSipSubType(); });
}

std::int32_t ZVMECallImpl::remotePeerType() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl remotePeerType]", [](EndpointCall& call) {
        return static_cast<std::int32_t>(call.GetRemotePeerType());
    });
}

bool ZVMECallImpl::isChatEnabled() const {
    return GetValue<bool>("-[ZVMECallImpl isChatEnabled]",
                          [](EndpointCall& call) { return call.GetIsChatEnabled(); });
}

std::string ZVMECallImpl::transferTargetURL() const {
    return GetText("-[ZVMECallImpl transferTargetURL]",
                   [](EndpointCall& call) { return call.GetTransferTargetURL(); });
}

std::string ZVMECallImpl::transferTargetDisplayName() const {
    return GetText("-[ZVMECallImpl transferTargetDisplayName]",
                   [](EndpointCall& call) { return call.GetTransferTargetDisplayName(); });
}

std::shared_ptr<ZVMECall> ZVMECallImpl::previousCall() const {
    return GetObject(
        "-[ZVMECallImpl previousCall]",
        [](EndpointCall& call) { return call.GetPreviousEndpointCall(); },
        [this](std::shared_ptr<EndpointCall> previous) -> std::shared_ptr<ZVMECall> {
            return CreateFromCall(std::move(previous), Context());
        });
}

void ZVMECallImpl::addEventHandler(std::shared_ptr<ZVMECallEvents> handler) const {
    AddHandler<FacadeCallEventHandler>("-[ZVMECallImpl addEventHandler:]", std::move(handler),
                                       EventsOf);
}

void ZVMECallImpl::removeEventHandler(const std::shared_ptr<ZVMECallEvents>& handler) const {
    RemoveHandler<FacadeCallEventHandler>("-[ZVMECallImpl removeEventHandler:]", handler, EventsOf);
}

// Media, modes and bitrates.

bool ZVMECallImpl::hasAudio() const {
    return GetValue<bool>("-[ZVMECallImpl hasAudio]",
                          [](EndpointCall& call) { return call.GetHasAudio(); });
}

bool ZVMECallImpl::hasVideo() const {
    return GetValue<bool>("-[ZVMECallImpl hasVideo]",
                          [](EndpointCall& call) { return call.GetHasVideo(); });
}

std::int32_t ZVMECallImpl::audioMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl audioMode]",
                                  [](EndpointCall& call) { return call.GetAudioMode(); });
}

std::int32_t ZVMECallImpl::videoMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl videoMode]",
                                  [](EndpointCall& call) { return call.GetVideoMode(); });
}

std::int32_t ZVMECallImpl::presentationMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl presentationMode]",
                                  [](EndpointCall& call) { return call.GetPresentationMode(); });
}

std::int32_t ZVMECallImpl::textMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl textMode]",
                                  [](EndpointCall& call) { return call.GetTextMode(); });
}

bool ZVMECallImpl::allowAudio() const {
    return GetValue<bool>("-[ZVMECallImpl allowAudio]",
                          [](EndpointCall& call) { return call.IsOfferAudio(); });
}

void ZVMECallImpl::setAllowAudio(bool allow) {
    Set("-[ZVMECallImpl setAllowAudio:]",
        [allow](EndpointCall& call) { call.SetOfferAudio(allow); });
}

bool ZVMECallImpl::allowVideo() const {
    return GetValue<bool>("-[ZVMECallImpl allowVideo]",
                          [](EndpointCall& call) { return call.IsOfferVideo(); });
}

void ZVMECallImpl::setAllowVideo(bool allow) {
    Set("-[ZVMECallImpl setAllowVideo:]",
        [allow](EndpointCall& call) { call.SetOfferVideo(allow); });
}

bool ZVMECallImpl::offerVideo() const {
    return GetValue<bool>("-[ZVMECallImpl offerVideo]",
                          [](EndpointCall& call) { return call.IsOfferVideo(); });
}

void ZVMECallImpl::setOfferVideo(bool offer) {
    Set("-[ZVMECallImpl setOfferVideo:]",
        [offer](EndpointCall& call) { call.SetOfferVideo(offer); });
}

bool ZVMECallImpl::acceptVideo() const {
    return GetValue<bool>("-[ZVMECallImpl acceptVideo]",
                          [](EndpointCall& call) { return call.IsAcceptVideo(); });
}

void ZVMECallImpl::setAcceptVideo(bool accept) {
    Set("-[ZVMECallImpl setAcceptVideo:]",
        [accept](EndpointCall& call) { call.SetAcceptVideo(accept); });
}

bool ZVMECallImpl::offerPresentation() const {
    return GetValue<bool>("-[ZVMECallImpl offerPresentation]",
                          [](EndpointCall& call) { return call.IsOfferPresentation(); });
}

void ZVMECallImpl::setOfferPresentation(bool offer) {
    Set("-[ZVMECallImpl setOfferPresentation:]",
        [offer](EndpointCall& call) { call.SetOfferPresentation(offer); });
}

bool ZVMECallImpl::acceptPresentation() const {
    return GetValue<bool>("-[ZVMECallImpl acceptPresentation]",
                          [](EndpointCall& call) { return call.IsAcceptPresentation(); });
}

void ZVMECallImpl::setAcceptPresentation(bool accept) {
    Set("-[ZVMECallImpl setAcceptPresentation:]",
        [accept](EndpointCall& call) { call.SetAcceptPresentation(accept); });
}

bool ZVMECallImpl::offerText() const {
    return GetValue<bool>("-[ZVMECallImpl offerText]",
                          [](EndpointCall& call) { return call.IsOfferText(); });
}

void ZVMECallImpl::setOfferText(bool offer) {
    Set("-[ZVMECallImpl setOfferText:]", [offer](EndpointCall& call) { call.SetOfferText(offer); });
}

bool ZVMECallImpl::useDynamicBandwidth() const {
    return GetValue<bool>("-[ZVMECallImpl useDynamicBandwidth]",
                          [](EndpointCall& call) { return call.IsUseDynamicBandwidth(); });
}

void ZVMECallImpl::setUseDynamicBandwidth(bool use) {
    Set("-[ZVMECallImpl setUseDynamicBandwidth:]",
        [use](EndpointCall& call) { call.SetUseDynamicBandwidth(use); });
}

bool ZVMECallImpl::useRemoteOffer() const {
    return GetValue<bool>("-[ZVMECallImpl useRemoteOffer]",
                          [](EndpointCall& call) { return call.useRemoteOffer; });
}

void ZVMECallImpl::setUseRemoteOffer(bool use) {
    Set("-[ZVMECallImpl setUseRemoteOffer:]",
        [use](EndpointCall& call) { call.SetUseRemoteOffer(use); });
}

std::int32_t ZVMECallImpl::allowedAudioMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl allowedAudioMode]",
                                  [](EndpointCall& call) { return call.GetAllowedAudioMode(); });
}

void ZVMECallImpl::setAllowedAudioMode(std::int32_t mode) {
    Set("-[ZVMECallImpl setAllowedAudioMode:]",
        [mode](EndpointCall& call) { call.SetAllowedAudioMode(static_cast<KDMediaMode>(mode)); });
}

std::int32_t ZVMECallImpl::allowedVideoMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl allowedVideoMode]",
                                  [](EndpointCall& call) { return call.GetAllowedVideoMode(); });
}

void ZVMECallImpl::setAllowedVideoMode(std::int32_t mode) {
    Set("-[ZVMECallImpl setAllowedVideoMode:]",
        [mode](EndpointCall& call) { call.SetAllowedVideoMode(static_cast<KDMediaMode>(mode)); });
}

std::int32_t ZVMECallImpl::DTMFTransmitMode() const {
    return GetValue<std::int32_t>("-[ZVMECallImpl DTMFTransmitMode]",
                                  [](EndpointCall& call) { return call.GetDTMFTransmitMode(); });
}

void ZVMECallImpl::setDTMFTransmitMode(std::int32_t mode) {
    Set("-[ZVMECallImpl setDTMFTransmitMode:]", [mode](EndpointCall& call) {
        call.SetDTMFTransmitMode(static_cast<zor::medialib::DTMFTransmissionMode>(mode));
    });
}

ZVMEErrorPtr ZVMECallImpl::SetBitrate(const char* name, std::int64_t kbps,
                                      bool (EndpointCall::*apply)(unsigned)) {
    if (!Impl()) {
        return facade::MakeFailure(0, facade::kNoEngineObject);
    }
    return Validate(
        name,
        [&](facade::ValidationErrorsBase& errors) {
            // The whole value is checked: no low 32 bits of a larger one.
            if (kbps != 0 && (kbps < EndpointCall::kMinimumConfiguredKbps ||
                              kbps > EndpointCall::kMaximumSupportedKbps)) {
                const zor::base::InvalidIntegerParameterException entry(
                    zor::base::InvalidParameterException::IntegerOutOfRange, 1, "bitrate",
                    static_cast<std::uint64_t>(kbps), EndpointCall::kMinimumConfiguredKbps,
                    EndpointCall::kMaximumSupportedKbps);
                errors.AddInvalidArg(&entry);
            }
        },
        [&] {
            return Act(name, [&](EndpointCall& call) {
                return (call.*apply)(static_cast<unsigned>(kbps));
            });
        });
}

std::int64_t ZVMECallImpl::maximumReceiveBitrate() const {
    return GetValue<std::int64_t>("-[ZVMECallImpl maximumReceiveBitrate]", [](EndpointCall& call) {
        return call.GetBandwidthInfo().GetMaxReceive();
    });
}

ZVMEErrorPtr ZVMECallImpl::setMaximumReceiveBitrate(std::int64_t kbps) {
    return SetBitrate("-[ZVMECallImpl setMaximumReceiveBitrate:]", kbps,
                      &EndpointCall::SetMaximumReceiveBitrate);
}

std::int64_t ZVMECallImpl::preferredReceiveBitrate() const {
    return GetValue<std::int64_t>(
        "-[ZVMECallImpl preferredReceiveBitrate]",
        [](EndpointCall& call) { return call.GetBandwidthInfo().GetPrefReceive(); });
}

ZVMEErrorPtr ZVMECallImpl::setPreferredReceiveBitrate(std::int64_t kbps) {
    return SetBitrate("-[ZVMECallImpl setPreferredReceiveBitrate:]", kbps,
                      &EndpointCall::SetPreferredReceiveBitrate);
}

std::int64_t ZVMECallImpl::maximumTransmitBitrate() const {
    return GetValue<std::int64_t>("-[ZVMECallImpl maximumTransmitBitrate]", [](EndpointCall& call) {
        return call.GetBandwidthInfo().GetMaxTransmit();
    });
}

ZVMEErrorPtr ZVMECallImpl::setMaximumTransmitBitrate(std::int64_t kbps) {
    return SetBitrate("-[ZVMECallImpl setMaximumTransmitBitrate:]", kbps,
                      &EndpointCall::SetMaximumTransmitBitrate);
}

std::int64_t ZVMECallImpl::minimumTransmitBitrate() const {
    return GetValue<std::int64_t>("-[ZVMECallImpl minimumTransmitBitrate]", [](EndpointCall& call) {
        return call.GetBandwidthInfo().GetMinTransmit();
    });
}

ZVMEErrorPtr ZVMECallImpl::setMinimumTransmitBitrate(std::int64_t kbps) {
    return SetBitrate("-[ZVMECallImpl setMinimumTransmitBitrate:]", kbps,
                      &EndpointCall::SetMinimumTransmitBitrate);
}

std::int64_t ZVMECallImpl::negotiatedTransmitBitrate() const {
    return GetValue<std::int64_t>(
        "-[ZVMECallImpl negotiatedTransmitBitrate]",
        [](EndpointCall& call) { return call.GetBandwidthInfo().m_CurrentTransmit; });
}

std::int64_t ZVMECallImpl::negotiatedReceiveBitrate() const {
    return GetValue<std::int64_t>(
        "-[ZVMECallImpl negotiatedReceiveBitrate]",
        [](EndpointCall& call) { return call.GetBandwidthInfo().m_CurrentReceive; });
}

std::shared_ptr<zor::medialib::VideoView> ZVMECallImpl::videoWindowHandle() const {
    return GetValue<std::shared_ptr<zor::medialib::VideoView>>(
        "-[ZVMECallImpl videoWindowHandle]",
        [](EndpointCall& call) { return call.GetVideoWindowHandle(); });
}

void ZVMECallImpl::setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> view) {
    Set("-[ZVMECallImpl setVideoWindowHandle:]",
        [&view](EndpointCall& call) { call.SetVideoWindowHandle(std::move(view)); });
}

std::shared_ptr<ZVMECallInfo> ZVMECallImpl::callInfo() const {
    return GetObject(
        "-[ZVMECallImpl callInfo]", [](EndpointCall& call) { return call.GetCallInfoPtr(); },
        [this](std::shared_ptr<EndpointObject::CallInfo> info) -> std::shared_ptr<ZVMECallInfo> {
            return ZVMECallInfoImpl::CreateFromCallInfo(std::move(info), Context());
        });
}

std::shared_ptr<ZVMECertificate> ZVMECallImpl::remoteCertificate() const {
    return GetObject(
        "-[ZVMECallImpl remoteCertificate]",
        [](EndpointCall& call) { return call.GetRemoteCertificate(); },
        [this](std::shared_ptr<zor::net::CertificateWrapper> certificate)
            -> std::shared_ptr<ZVMECertificate> {
            return ZVMECertificateImpl::CreateFromCertificate(std::move(certificate), Context());
        });
}

namespace {

std::shared_ptr<endpoint::DesktopPresentationManager> DesktopPresentationOf(EndpointCall& call) {
    return std::dynamic_pointer_cast<endpoint::DesktopPresentationManager>(
        call.GetPresentationManager());
}

}  // namespace

std::shared_ptr<ZVMEIncomingPresentation> ZVMECallImpl::incomingPresentation() const {
    return GetObject("-[ZVMECallImpl incomingPresentation]", DesktopPresentationOf,
                     [this](std::shared_ptr<endpoint::DesktopPresentationManager> manager)
                         -> std::shared_ptr<ZVMEIncomingPresentation> {
                         return ZVMEIncomingPresentationImpl::CreateFromIncomingPresentation(
                             std::move(manager), Context());
                     });
}

std::shared_ptr<ZVMEOutgoingPresentation> ZVMECallImpl::outgoingPresentation() const {
    return GetObject("-[ZVMECallImpl outgoingPresentation]", DesktopPresentationOf,
                     [this](std::shared_ptr<endpoint::DesktopPresentationManager> manager)
                         -> std::shared_ptr<ZVMEOutgoingPresentation> {
                         return ZVMEOutgoingPresentationImpl::CreateFromOutgoingPresentation(
                             std::move(manager), Context());
                     });
}

std::shared_ptr<ZVMEFECCManager> ZVMECallImpl::FECCManager() const {
    return GetObject(
        "-[ZVMECallImpl FECCManager]", [](EndpointCall& call) { return call.GetFECCManager(); },
        [this](std::shared_ptr<::FECCManager> manager) -> std::shared_ptr<ZVMEFECCManager> {
            return ZVMEFECCManagerImpl::CreateFromFECCManager(std::move(manager), Context());
        });
}

std::shared_ptr<ZVMETextManager> ZVMECallImpl::textManager() const {
    return GetObject(
        "-[ZVMECallImpl textManager]",
        [](EndpointCall& call) {
            return std::dynamic_pointer_cast<endpoint::DesktopTextManager>(call.GetTextManager());
        },
        [this](std::shared_ptr<endpoint::DesktopTextManager> manager)
            -> std::shared_ptr<ZVMETextManager> {
            return ZVMETextManagerImpl::CreateFromTextManager(std::move(manager), Context());
        });
}

// Bridge.

namespace {

std::shared_ptr<ZVMECall> FacadeCall(const std::shared_ptr<EndpointCall>& call,
                                     const std::shared_ptr<const facade::FacadeContext>& context) {
    return ZVMECallImpl::CreateFromCall(call, context);
}

}  // namespace

void FacadeCallEventHandler::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                         zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                         zor::sip::KDCallMode nextMode, KDCallReasonCode reason,
                                         long sipResultCode) {
    Deliver(&ZVMECallEvents::OnCallState, FacadeCall(call, Context()),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(mode),
            static_cast<std::int32_t>(nextMode), static_cast<std::int32_t>(reason),
            static_cast<std::int64_t>(sipResultCode));
}

void FacadeCallEventHandler::OnUpdatedInfo(const std::shared_ptr<EndpointCall>& call,
                                           const std::shared_ptr<EndpointObject::CallInfo>& info) {
    // The engine raises it without a record: the call's own one is meant.
    std::shared_ptr<EndpointObject::CallInfo> record = info;
    if (!record && call) {
        record = call->GetCallInfoPtr();
    }
    std::shared_ptr<ZVMECallInfo> callInfo =
        facade::MakeFacade<ZVMECallInfoImpl>(std::move(record), Context());
    Deliver(&ZVMECallEvents::OnUpdatedInfo, FacadeCall(call, Context()), std::move(callInfo));
}

void FacadeCallEventHandler::OnUpdatedFECCState(const std::shared_ptr<EndpointCall>& call) {
    Deliver(&ZVMECallEvents::OnUpdatedFECCState, FacadeCall(call, Context()));
}

void FacadeCallEventHandler::OnTransferOffered(const std::shared_ptr<EndpointCall>& call,
                                               const std::string& targetUrl,
                                               const std::string& targetDisplayName) {
    Deliver(&ZVMECallEvents::OnTransferOffered, FacadeCall(call, Context()),
            facade::TextFromEngine(targetUrl), facade::TextFromEngine(targetDisplayName));
}

void FacadeCallEventHandler::OnIncomingPresentationState(const std::shared_ptr<EndpointCall>& call,
                                                         KDPresentationState state,
                                                         KDPresentationReasonCode reason) {
    Deliver(&ZVMECallEvents::OnIncomingPresentationState, FacadeCall(call, Context()),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}

void FacadeCallEventHandler::OnTransferNegativeResponse(const std::shared_ptr<EndpointCall>& call) {
    Deliver(&ZVMECallEvents::OnTransferNegativeResponse, FacadeCall(call, Context()));
}

void FacadeCallEventHandler::OnOutgoingPresentationState(const std::shared_ptr<EndpointCall>& call,
                                                         KDPresentationState state,
                                                         KDPresentationReasonCode reason) {
    Deliver(&ZVMECallEvents::OnOutgoingPresentationState, FacadeCall(call, Context()),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}
