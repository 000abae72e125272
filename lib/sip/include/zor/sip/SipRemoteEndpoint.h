#pragma once

// The peer of a dialog: its identity and tag, the last CSeq it used, the
// route set and remote target, the outbound proxies and the hop of the
// dialog's requests, and what it told about itself in its messages.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/Hop.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValues.h"

class SipMessage;
class SipRequest;
class SipResponse;
class SipVia;

namespace zor::sip {

class SipRemoteEndpoint {
public:
    SipRemoteEndpoint();
    explicit SipRemoteEndpoint(const SipAddress& identity);
    // Everything learned starts empty; with `copyTarget` identity and hop are
    // copied. The outbound proxies are always copied.
    SipRemoteEndpoint(const SipRemoteEndpoint& other, bool copyTarget);
    SipRemoteEndpoint(const SipRemoteEndpoint&) = default;
    SipRemoteEndpoint& operator=(const SipRemoteEndpoint&) = default;
    virtual ~SipRemoteEndpoint();

    void SetIdentity(const SipAddress& address);
    void SetContact(const SipAddress& address);
    // Puts the address's URI in front of the route set unless it is already
    // the first route.
    void InsertRoute(const SipAddress& address);
    void setHop(const Hop& newHop);
    void resetHop();

    // From a request of the peer (server side).
    void Init(const Hop& requestHop, const std::shared_ptr<SipRequest>& request, bool keepTarget);
    // From a response of the peer (client side); identity, CSeq and hop stay.
    void Init(const std::shared_ptr<SipResponse>& response);
    // Route set from Record-Route (reversed for a response) and the remote
    // target from the first Contact.
    void InitRoute(const SipMessage& message, bool requestOrder);
    void InitVias(const SipMessage& message);
    // sttLanguage, isConferenceServer, isSfu, acceptsChat.
    void update_remote_endpoint_description(const SipMessage& message);

    bool Match(const std::shared_ptr<SipRequest>& request, bool initial, bool tagOnly) const;
    bool Match(const std::shared_ptr<SipResponse>& response, bool tagOnly) const;
    // False for a CSeq not above the recorded one; otherwise records it.
    bool CheckCSeq(const std::shared_ptr<SipRequest>& request);

    // First route when strict, else the contact's URI, else the identity's.
    const SipURLBase* GetRequestURL() const;
    // To (with addTo) and the Route headers.
    void AppendHeaders(SipRequest& request, bool addTo) const;

    void OnRequest(const std::shared_ptr<SipRequest>& request);
    void OnResponse(const std::shared_ptr<SipResponse>& response);

    bool IsSupportTransfer() const;
    bool HasSecureOutboundProxy() const;
    // Forgets what was learned from the peer (tag, CSeq, contact, routes,
    // hop, Vias, products, methods).
    void ResetContact();

    std::string tag;
    SipCSeq cseq;
    SipAddress identity;
    std::vector<std::shared_ptr<SipURL>> routeSet;
    SipAddress contact;
    std::vector<SipURL> outboundProxies;
    Hop hop;
    std::vector<std::shared_ptr<SipVia>> vias;
    std::vector<std::shared_ptr<SipProduct>> serverProducts;
    std::vector<std::shared_ptr<SipProduct>> userAgentProducts;
    std::vector<SipMethod> allowedMethods;
    std::vector<std::shared_ptr<SipMediaType>> acceptedTypes;
    std::string userAgent;
    std::string subject;
    bool userActionRequired = false;
    bool isConferenceServer = false;
    bool isSfu = false;
    bool acceptsChat = false;
    std::string sttLanguage;
};

}  // namespace zor::sip
