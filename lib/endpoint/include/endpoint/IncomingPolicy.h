#pragma once

// Whether the endpoint takes a new incoming INVITE, and which object takes
// it over: a CSTA session, a conference invitation or a call of the kind the
// offer asks for. Runs on the SIP core's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zor/endpoint/MediaModes.h"
#include "zor/net/inet_address.h"
#include "zor/sip/Call.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipStatusCode.h"

class HardwareHandler;
class SipContact;
class SipMessage;
class SipRequest;
class SipURL;

namespace zor::sip {
class SdpSession;
class SdpMediaChannel;
class SipInviteService;
class SipInviteRequestAcceptor;
}  // namespace zor::sip

namespace endpoint {

// The media-encryption policy bits.
enum KDMediaEncryptionPolicyBit : std::uint32_t {
    ENABLE_SRTP_OFFERS = 0x01,
    ENABLE_SRTP_ANSWERS = 0x02,
    REJECT_NON_SRTP_OFFERS = 0x04,
    RETRY_WITHOUT_SRTP = 0x08,
    SRTP_WITHOUT_TLS = 0x10,
    USE_MS_BEST_EFFORT_SRTP = 0x20,
    ENABLE_SRTP_OFFERS_IN_200_RESPONSES = 0x40,
};

// The call collection as the incoming policy uses it.
class IncomingCalls {
public:
    virtual ~IncomingCalls() = default;
    virtual std::size_t CountRingingCalls() const = 0;
    // The new call's INVITE acceptor; may throw.
    virtual std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCall(
        const zor::sip::SipInviteService& service, zor::sip::SIPSubType kind) = 0;
};

class Calls;

// The endpoint's call collection as the incoming policy uses it; held
// weakly, a collection that is gone counts no calls and makes none.
class CollectionIncomingCalls : public IncomingCalls {
public:
    explicit CollectionIncomingCalls(const std::shared_ptr<Calls>& calls) : m_calls(calls) {}
    std::size_t CountRingingCalls() const override;
    // Null when the endpoint made no call object.
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCall(
        const zor::sip::SipInviteService& service, zor::sip::SIPSubType kind) override;

private:
    std::weak_ptr<Calls> m_calls;
};

// What the incoming policy asks of its endpoint and the networking.
class IncomingPolicyHost {
public:
    virtual ~IncomingPolicyHost() = default;

    virtual KDSIPCompatibilityMode GetSIPCompatibilityMode() const = 0;
    // KDMediaEncryptionPolicyBit values.
    virtual std::uint32_t GetMediaEncryptionPolicy() const = 0;
    virtual int GetSIPProxyMode() const = 0;
    virtual bool GetSIPProxyDomainCallsOnly() const = 0;
    // The resolved addresses of the configured proxy and registrar.
    virtual std::vector<zor::net::inet_address> GetProxyAddresses() const = 0;
    // The hop is the registration's own connection.
    virtual bool IsRegistrationFlow(const zor::sip::Hop& hop) const = 0;
    // The networking core reports down.
    virtual bool IsNetworkingDown() const = 0;
    virtual bool IsCSTASessionEnabled() const = 0;
    // Null while no handler is attached.
    virtual HardwareHandler* GetHardwareHandler() const = 0;
    // Null while the endpoint has no call collection.
    virtual IncomingCalls* GetIncomingCalls() = 0;
    virtual SipStatusCode AcceptNewCall() = 0;
    virtual SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) = 0;
    // A new CSTA session for the INVITE; the acceptor of its call, or null.
    // Not reported here: the session reports itself once, after its test for
    // a call to self.
    virtual std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCSTASessionForInvite(
        zor::sip::SipInviteService& service, const std::shared_ptr<SipRequest>& request) = 0;
    // The conference invitation's acceptor; null without a conference service.
    virtual std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnConfInvite(
        const zor::sip::Hop& hop, zor::sip::SipInviteService& service,
        const std::shared_ptr<SipRequest>& request) = 0;
    virtual SipContact CreateLocalContact(const SipURL& url, bool secure) = 0;
};

class IncomingPolicy {
public:
    // Ten calls may ring at once.
    static constexpr std::size_t kMaxRingingCalls = 10;
    // Media descriptions one offer may carry: far more than every stream
    // kind of a call together, and few enough that answering stays cheap.
    static constexpr std::size_t kMaxMediaDescriptions = 64;
    static constexpr const char* kTooManyMediaDescriptions = "Too many media descriptions";
    // 488 with warning 399 and that text.
    static SipStatusCode TooManyMediaDescriptions();

    // The endpoint's acceptance steps, first decision wins.
    static SipStatusCode AcceptRequest(IncomingPolicyHost& host, const zor::sip::Hop& hop,
                                       const std::shared_ptr<SipRequest>& request);
    // Hardware state and the ringing-call limit.
    static SipStatusCode AcceptNewCall(IncomingPolicyHost& host);
    // The base choice of the main part of a multipart INVITE.
    static SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request);
    // The object that takes the INVITE over; null when none could be made.
    static std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        IncomingPolicyHost& host, zor::sip::SipInviteService& service, const zor::sip::Hop& hop,
        const std::shared_ptr<SipRequest>& request);
    // The kind of call an INVITE of no other kind starts.
    static zor::sip::SIPSubType ChooseCallKind(const SipRequest& request);

    // Whether the sender of a request that only the proxy or registrar may
    // send is one of them (always while no proxy is configured).
    static bool IsFromProxy(const IncomingPolicyHost& host, const zor::sip::Hop& hop);

    static bool isCSTAMessage(const SipMessage* message);
    static bool isEqualSubtype(const SipRequest& request, SipMediaType::SubType subtype);
    static bool isSDPInvite(const SipRequest& request);
    // The SDP session of the request's body, or null.
    static const zor::sip::SdpSession* SdpOf(const SipRequest& request);
    static bool IsWebRtcStyle(const zor::sip::SdpSession& session,
                              const zor::sip::SdpMediaChannel& media);
};

}  // namespace endpoint
