// Transfer and redirect of an endpoint call: the checks of the targets, the
// new call a transfer makes and what it takes over, the reports of the
// outcome and the redirect of a ringing incoming call. The SIP work is the
// point call's.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "endpoint/AddressFamilyMismatchException.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEvents.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"

namespace {

// What an incoming call's transfer gives the new call where it has none.
constexpr unsigned kTransferredMaxReceive = 15360;
// In kbit/s terms nothing is converted here: this and the maximum are passed as they stand to the
// same setters that take an outbound call's own figures.
constexpr unsigned kTransferredPrefReceive = 4680;

// The URI of a target, or the parser's failure as the facade's validation
// error for that parameter.
SipHost ParseTargetHost(const std::string& target, unsigned index, const char* name) {
    // Building the parser and reading the URL both sit inside the try, so a failure in either step
    // reaches the caller as one exception type that names the parameter.
    try {
        zor::sip::SipURLParser parser(target);
        return parser.GetURL().GetHost();
    } catch (const zor::base::Exception& e) {
        // Only a SipParsingException knows the column where parsing stopped. Any other library
        // exception is reported with position 0, while index, name and text of the parameter are
        // filled in both cases.
        const auto* parsing = dynamic_cast<const SipParsingException*>(&e);
        throw zor::base::InvalidStringParameterException(
            zor::base::InvalidParameterException::InvalidSyntax, index, name, target, nullptr,
            zor::base::InvalidStringParameterException::NoMaximumLength,
            parsing != nullptr ? static_cast<std::uint64_t>(parsing->GetColumn()) : 0);
    }
}

// IP literals must be of the local address's family.
void CheckFamily(const zor::net::inet_address& localAddress, const SipHost& host) {
    // A host that is a name passes without a check, because the family of its address isn't known
    // from the text.
    if (host.GetType() != SipHost::IPV4 && host.GetType() != SipHost::IPV6) {
        return;
    }
    // The local address is wrapped in a SipHost so that both sides are compared as the same enum:
    // an IPv4 local address and an IPv6 literal as the target differ here and throw.
    if (host.GetType() != SipHost(localAddress).GetType()) {
        throw endpoint::AddressFamilyMismatchException();
    }
}

// The scheme test parses the text and throws on one that is no URI at all;
// such a text is left to the validation, which names the parameter.
bool IsWebRtcTarget(const std::string& target) {
    try {
        return SipUtils::IsWebRtcScheme(target);
    } catch (const zor::base::Exception&) {
        return false;
    }
}

// A target of another scheme, or one that doesn't parse, comes back unchanged, so callers can pass
// in whatever they were given and leave the judgement to the validation that follows.
std::string FromWebRtc(const std::string& target) {
    return IsWebRtcTarget(target) ? SipUtils::ConvertWebRtc2SIPScheme(target) : target;
}

// The endpoint's current address; the unspecified IPv4 address when it has
// none that parses.
zor::net::inet_address LocalAddressOf(const EndpointBase& endpoint) {
    // The flag is only there because from_string asks for it; whether the optional holds a value
    // decides about the fallback.
    bool error = false;
    std::optional<zor::net::inet_address> address =
        zor::net::inet_address::from_string(endpoint.GetIPAddress(), error);
    return address ? *address : zor::net::inet_address::v4_none;
}

// Acceptance is tested first, so a stream that is offered but not accepted still reads "disabled".
// With both flags set the text is "offered and accepted", with acceptance alone "accepted only".
const char* StreamWillBe(bool accept, bool offer) {
    return !accept ? "disabled" : offer ? "offered and accepted" : "accepted only";
}

}  // namespace

// The list names the kinds that are refused, so a subtype added to the enum later counts as
// transferable until it is entered here.
bool EndpointCall::IsTransferableKind(zor::sip::SIPSubType kind) {
    return kind != zor::sip::SIP_H323 && kind != zor::sip::SIP_RDP &&
           kind != zor::sip::SIP_WEBRTC_PRESENATION;
}

// The outcome is reported by exception alone: a syntax failure names parameter 1, a literal of the
// wrong family throws AddressFamilyMismatchException, and a plain return means the target passed.
// Transfer lets these exceptions through to its caller, while AcceptTransfer catches library
// exceptions itself.
void EndpointCall::Transfer_Validate(const zor::net::inet_address& localAddress,
                                     const std::string& target) {
    CheckFamily(localAddress, ParseTargetHost(target, 1, "targetURL"));
}

// The targets are checked in order and the first failure ends the check, so with two bad targets
// only myTargetURL is reported.
void EndpointCall::DualTransfer_Validate(const zor::net::inet_address& localAddress,
                                         const std::string& myTarget,
                                         const std::string& peerTarget) {
    CheckFamily(localAddress, ParseTargetHost(myTarget, 1, "myTargetURL"));
    CheckFamily(localAddress, ParseTargetHost(peerTarget, 2, "theirTargetURL"));
}

// Callers must expect two kinds of refusal. An unsupported kind or a wrong state records an error
// through onError and gives false, and a missing endpoint gives a bare false, but a target that
// fails validation throws.
bool EndpointCall::Transfer(const std::string& target, const std::string& displayName) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!IsTransferableKind(subType)) {
        m_category.Debug("Operation not supported for %s", Call::to_string(subType).c_str());
        onError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (m_endpointPtr == nullptr) {
        return false;
    }
    std::string url = target;
    const bool webRtcTarget = IsWebRtcTarget(target);
    // The rule applies if either side is WebRTC, the target by its scheme or this call by its
    // subtype. A WebRTC call with a plain SIP target is therefore held to it too, although
    // FromWebRtc then returns the text unchanged.
    if (webRtcTarget || subType == zor::sip::SIP_WEBRTC) {
        if (m_endpointPtr->HasActiveCall(this)) {
            m_category.Error(
                "Transfer fails, because WebRTC call requires media stack for transferring this "
                "call");
            onError(ERROR_WRONG_STATE);
            return false;
        }
        url = FromWebRtc(target);
    }
    // Validation must see the converted URL, since the host of the SIP URI is the one that will be
    // used. It also has to precede FromString, whose false carries no reason, whereas the
    // exception names the parameter and the column.
    Transfer_Validate(LocalAddressOf(*m_endpointPtr), url);
    SipURL parsed;
    if (!parsed.FromString(url)) {
        return false;
    }
    return zor::sip::PointCall::Transfer(SipAddress(parsed, displayName));
}

// A null result means the transfer was not started: the kind, the state or the creation of the new
// call stood in the way. The first two also record an error.
std::shared_ptr<EndpointCall> EndpointCall::DualTransferToNewCall(const SipAddress& myTarget,
                                                                  const SipAddress& peerTarget) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!IsTransferableKind(subType)) {
        m_category.Debug("Operation not supported for h323 or RDP calls");
        onError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!isCallFullyEstablished()) {
        m_category.Debug("%s fails, state=%s, mode=%s", "DualTransfer", getStateName(state),
                         getModeName(mode));
        onError(ERROR_WRONG_STATE);
        return nullptr;
    }
    // The new call comes first because createTransferredCall also copies the media settings and
    // links the two calls. The point call thus starts its work with nextCall already set.
    std::shared_ptr<EndpointCall> newCall = createTransferredCall();
    if (newCall != nullptr) {
        zor::sip::PointCall::DualTransfer(myTarget, peerTarget);
    }
    return newCall;
}

std::shared_ptr<EndpointCall> EndpointCall::DualTransfer(const std::string& myTarget,
                                                         const std::string& myDisplayName,
                                                         const std::string& peerTarget,
                                                         const std::string& peerDisplayName) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_endpointPtr == nullptr) {
        return nullptr;
    }
    // Both texts are converted before the validation, which judges the hosts of the resulting SIP
    // URIs.
    const std::string mine = FromWebRtc(myTarget);
    const std::string theirs = FromWebRtc(peerTarget);
    DualTransfer_Validate(LocalAddressOf(*m_endpointPtr), mine, theirs);
    SipURL myUrl;
    SipURL peerUrl;
    // Both targets have to parse before DualTransferToNewCall is entered, so one bad target can't
    // leave a new call behind without a transfer.
    if (!myUrl.FromString(mine) || !peerUrl.FromString(theirs)) {
        return nullptr;
    }
    return DualTransferToNewCall(SipAddress(myUrl, myDisplayName),
                                 SipAddress(peerUrl, peerDisplayName));
}

// Variant for a call the caller already has. That call must be a different one and still idle,
// because its bitrates, media modes and offers are about to be overwritten.
bool EndpointCall::DualTransfer(const SipAddress& myTarget, const SipAddress& peerTarget,
                                const std::shared_ptr<EndpointCall>& transferredCall) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!isCallFullyEstablished()) {
        m_category.Debug("%s fails, state=%s, mode=%s", "DualTransfer", getStateName(state),
                         getModeName(mode));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    // setTransferredCallProps silently returns for null and for this call itself, so without this
    // test the transfer would go ahead with no linked call.
    if (transferredCall == nullptr || transferredCall.get() == this ||
        transferredCall->state != zor::sip::IDLE) {
        return false;
    }
    setTransferredCallProps(transferredCall);
    return zor::sip::PointCall::DualTransfer(myTarget, peerTarget);
}

// The texts are parsed before the given call is touched, so a target that FromString rejects
// returns false and leaves transferredCall as it was.
bool EndpointCall::DualTransfer(const std::string& myTarget, const std::string& myDisplayName,
                                const std::string& peerTarget, const std::string& peerDisplayName,
                                const std::shared_ptr<EndpointCall>& transferredCall) {
    SipURL myUrl;
    SipURL peerUrl;
    if (!myUrl.FromString(myTarget) || !peerUrl.FromString(peerTarget)) {
        return false;
    }
    return DualTransfer(SipAddress(myUrl, myDisplayName), SipAddress(peerUrl, peerDisplayName),
                        transferredCall);
}

void EndpointCall::onTransferOffered() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (state != zor::sip::TRANSFER_OFFERED) {
        return;
    }
    // Held to the end: a handler may drop the call from the collection.
    const std::shared_ptr<EndpointCall> self = FindSelf();
    // The event goes out before the timer starts, so the time the handlers take isn't counted
    // against the offer.
    RaiseEvent(endpointcall::events::TransferOfferedEvent(), self, GetTransferTargetURL(),
               GetTransferTargetDisplayName());
    // A handler may have accepted or refused it meanwhile.
    if (state == zor::sip::TRANSFER_OFFERED) {
        // An offer nobody has answered is bounded by this timer. Starting it after an answer would
        // leave it running for a REFER that is already settled.
        startReferTimer(zor::base::NtpTime(kReferSeconds, 0));
    }
}

// The order is fixed: check the target, let the point call accept the REFER, create and link the
// new call, give it its address, call the target, report. A target refused by the check leaves the
// offer unanswered, because the point call hasn't been asked yet.
std::shared_ptr<EndpointCall> EndpointCall::AcceptTransfer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("%s: CallID=%s", "AcceptTransfer", callId.c_str());
    if (IsFinished() || state != zor::sip::TRANSFER_OFFERED) {
        return nullptr;
    }
    // The target is the peer's: only a SIP URI this endpoint can reach is
    // called; otherwise the REFER is left to its timer.
    try {
        if (m_endpointPtr != nullptr) {
            Transfer_Validate(LocalAddressOf(*m_endpointPtr), GetTransferTargetURL());
        }
    } catch (const zor::base::Exception& e) {
        // Unlike in Transfer, the exception ends here. The bad text came from the peer and is no
        // parameter the caller could correct, so it is logged and the caller gets null.
        m_category.Warn("%s: target refused: %s", "AcceptTransfer", e.GetDescription());
        return nullptr;
    }
    // Filled in by the point call; true means that a hold has to finish before the target may be
    // called.
    bool held = false;
    if (!zor::sip::PointCall::AcceptTransfer(held)) {
        return nullptr;
    }
    std::shared_ptr<EndpointCall> newCall = createTransferredCall();
    if (newCall == nullptr) {
        return nullptr;
    }
    // The new call names its target from the start, also while the hold
    // that precedes its INVITE is outstanding.
    newCall->setRemoteAddress(GetTransferTargetURL(), GetTransferTargetDisplayName());
    // With a hold outstanding the INVITE must wait, so the target is called from here only when
    // there is none.
    if (!held) {
        callTransferTarget();
    }
    // Has to follow createTransferredCall, since OnTransferAccepted returns without a report as
    // long as nextCall is null.
    OnTransferAccepted();
    return newCall;
}

// The new call is requested as SIP_STANDARD whatever the subtype of this call is. The RDP branches
// of setTransferredCallProps can therefore matter for a call handed in through DualTransfer.
std::shared_ptr<EndpointCall> EndpointCall::createTransferredCall() {
    if (m_endpointPtr == nullptr) {
        return nullptr;
    }
    std::shared_ptr<EndpointCall> newCall =
        m_endpointPtr->CreateCall(std::string(), zor::sip::SIP_STANDARD);
    if (newCall != nullptr) {
        setTransferredCallProps(newCall);
    }
    return newCall;
}

// Settings are written first and the links last, so that onUpdatedContext runs on a call whose
// bitrates, offers and modes are complete. Null or this call itself is ignored, which keeps a call
// from being linked to itself.
void EndpointCall::setTransferredCallProps(const std::shared_ptr<EndpointCall>& newCall) {
    if (newCall == nullptr || newCall.get() == this) {
        return;
    }
    EndpointCall& to = *newCall;
    // The direction decides where the bitrates come from: an outbound call hands on its own
    // figures and overwrites those of the new call, an inbound one only fills gaps.
    if (m_callInfo->outbound) {
        // The new call's own preferred receive may refuse a lower maximum:
        // the maximum is tried again once the preferred one is in.
        const bool maxSet = to.SetMaximumReceiveBitrate(m_bandwidthInfo.GetMaxReceive());
        // Say 1000 is handed on as the maximum while the new call still prefers 2000: the first
        // try may be refused, and can pass once the preferred rate has been replaced here.
        to.SetPreferredReceiveBitrate(m_bandwidthInfo.GetPrefReceive());
        if (!maxSet) {
            to.SetMaximumReceiveBitrate(m_bandwidthInfo.GetMaxReceive());
        }
    } else {
        // Each limit is judged by itself. A new call with a configured maximum but no preferred
        // rate keeps its maximum and gets 4680 as the preferred one.
        if (!to.m_bandwidthInfo.IsMaxReceiveConfigured()) {
            to.SetMaximumReceiveBitrate(kTransferredMaxReceive);
        }
        if (!to.m_bandwidthInfo.IsPrefReceiveConfigured()) {
            to.SetPreferredReceiveBitrate(kTransferredPrefReceive);
        }
    }

    // The comparison only limits the log to real changes; the value afterwards is the same as with
    // a plain assignment.
    if (to.m_allowedAudioMode != m_allowedAudioMode) {
        to.m_category.Debug("Allowed audio mode: %s", ToString(m_allowedAudioMode));
        to.m_allowedAudioMode = m_allowedAudioMode;
    }
    if (to.m_allowedVideoMode != m_allowedVideoMode) {
        to.m_category.Debug("Allowed video mode: %s", ToString(m_allowedVideoMode));
        to.m_allowedVideoMode = m_allowedVideoMode;
    }

    const bool rdpKind =
        to.subType == zor::sip::SIP_RDP || to.subType == zor::sip::SIP_WEBRTC_PRESENATION;
    // Offers follow the media this call has according to GetHasMediaType, not its own m_offerAudio
    // and m_offerVideo flags. Acceptance, further down, is copied from the flags.
    const bool hasAudio = GetHasMediaType(zor::medialib::MEDIA_STREAM_AUDIO);
    const bool hasVideo = GetHasMediaType(zor::medialib::MEDIA_STREAM_VIDEO);
    // An RDP kind never ends up offering audio: if this call has audio the offer is forced off
    // with a warning, and if it has none the second branch gives false as well. Video follows the
    // same pattern.
    if (rdpKind && hasAudio) {
        to.m_category.Warn("Audio isn't allowed for RDP call");
        to.m_offerAudio = false;
    } else if (to.m_offerAudio != hasAudio) {
        to.m_offerAudio = hasAudio;
        // The text still uses the new call's old acceptance. If both flags go from false to true
        // the log first says "disabled" and then, after the acceptance is copied below, "offered
        // and accepted"; the later line is the valid one.
        to.m_category.Debug("Audio stream will be %s", StreamWillBe(to.m_acceptAudio, hasAudio));
    }
    if (rdpKind && hasVideo) {
        to.m_category.Warn("Main Video isn't allowed for RDP call");
        to.m_offerVideo = false;
    } else if (to.m_offerVideo != hasVideo) {
        to.m_offerVideo = hasVideo;
        to.m_category.Debug("Video stream will be %s", StreamWillBe(to.m_acceptVideo, hasVideo));
    }

    if (to.m_acceptAudio != m_acceptAudio) {
        to.m_acceptAudio = m_acceptAudio;
        to.m_category.Debug("Audio stream will be %s",
                            StreamWillBe(m_acceptAudio, to.m_offerAudio));
    }
    if (to.m_acceptVideo != m_acceptVideo) {
        to.m_acceptVideo = m_acceptVideo;
        to.m_category.Debug("Video stream will be %s",
                            StreamWillBe(m_acceptVideo, to.m_offerVideo));
    }

    to.m_offerText = m_offerText;
    if (to.m_allowedTextMode != m_allowedTextMode) {
        to.m_category.Debug("Allowed text mode: %s", ToString(m_allowedTextMode));
        to.m_allowedTextMode = m_allowedTextMode;
    }

    // The back link is in place before onUpdatedContext runs, so that code can already see where
    // the call came from.
    to.previousCall = this;
    to.onUpdatedContext();
    nextCall = &to;
}

void EndpointCall::OnTransferAccepted() {
    if (nextCall == nullptr || m_endpointPtr == nullptr) {
        return;
    }
    // The endpoint's handler takes a shared pointer, which FindSelf looks up in the collection. A
    // call that has already left the collection has none, and its report ends as a log entry.
    if (std::shared_ptr<EndpointCall> self = FindSelf()) {
        m_endpointPtr->OnCallTransferAccepted(self);
    } else {
        m_category.Error("%s: Call - ID = %s not found in the collection", "OnTransferAccepted",
                         callId.c_str());
    }
}

// nextCall isn't required here, so a rejection is reported also where no new call was made.
void EndpointCall::OnTransferRejected() {
    if (m_endpointPtr == nullptr) {
        return;
    }
    if (std::shared_ptr<EndpointCall> self = FindSelf()) {
        m_endpointPtr->OnCallTransferRejected(self);
    } else {
        m_category.Error("%s: Call - ID = %s not found in the collection", "OnTransferRejected",
                         callId.c_str());
    }
}

// Raised directly as an event, not passed through the endpoint as the accepted and rejected
// reports are.
void EndpointCall::OnTransferNegativeResponse() {
    RaiseEvent(endpointcall::events::TransferNegativeResponseEvent(), FindSelf());
}

bool EndpointCall::Redirect(const std::string& target, bool permanent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string url = FromWebRtc(target);
    SipURL parsed;
    {
        // The syntax check runs with or without an endpoint and throws on a bad target. Only the
        // family check needs the endpoint, which supplies the local address.
        const SipHost host = ParseTargetHost(url, 1, "target");
        if (m_endpointPtr != nullptr) {
            CheckFamily(LocalAddressOf(*m_endpointPtr), host);
        }
    }
    if (!parsed.FromString(url)) {
        return false;
    }
    // The caller gives no display name for the target, so the address carries the one of this
    // call's local side.
    return zor::sip::PointCall::Redirect(SipAddress(parsed, localAddress.GetDisplayName()),
                                         permanent);
}

// An unset choice counts as not permanent. value_or yields a plain bool, which selects the
// overload above and not this one again.
bool EndpointCall::Redirect(const std::string& target, std::optional<bool> permanent) {
    return Redirect(target, permanent.value_or(false));
}

// The mapping can't be reversed: errors 6 and 8 both give 20004, and 11 and 12 both give 20016.
// The order of the entries is tied to the numbering of the enum, so a value inserted there needs
// its code at the same position here.
KDTError EndpointCall::KDTErrorFromCallError(Error error) {
    // Indexed by the SIP call error 0 to 32; 21 is the one without a secure
    // connection to the proxy.
    static constexpr std::array<std::int32_t, 33> kCodes = {
        0,     10000, 10002, 20000, 20001, 20003, 20004, 20005, 20004, 20002, 20006,
        20016, 20016, 20017, 20018, 20019, 20020, 20021, 20022, 20023, 20025, 20026,
        20027, 40012, 40002, 80008, 80009, 80011, 80012, 80013, 80014, 80015, 80016};
    // The cast turns a negative error into a huge index, so the one upper bound below covers both
    // ends. Error 3 gives 20000, while -1 and 33 give 0.
    const auto index = static_cast<std::size_t>(error);
    return KDTError(index < kCodes.size() ? kCodes[index] : 0);
}

void EndpointCall::onError(Error error) {
    // A negative value would come out of the mapping as 0 and wipe the last error, so values
    // outside the enum's range are dropped first.
    if (error < ERROR_NONE || error > ERROR_HOST_MESSAGE_TIMEOUT) {
        return;
    }
    // The refusal's own reason outlives the failure that follows it.
    if (IsCallToSelfRefused()) {
        return;
    }
    setLastError(KDTErrorFromCallError(error));
}
