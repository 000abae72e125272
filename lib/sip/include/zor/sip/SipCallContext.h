#pragma once

// The shared state of one dialog or dialog-to-be: Call-ID, both endpoints,
// the dialog state and pending-transaction count of the call elements, the
// SDP sessions, the authentication that answers challenges, and a few
// per-dialog options. Every call element of the dialog shares one context.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/sip/CallElement.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipSessions.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValues.h"

class SipAuthentication;
class SipHdrAccept;
class SipRequest;
class SipResponse;

namespace zor::sip {

class IEndpointInfo;

class SipCallContext {
public:
    // For an outgoing request or call. An empty Call-ID is generated; in
    // Lync server mode an empty conversation identifier too.
    SipCallContext(const IEndpointInfo* endpointInfo, const std::string& callId,
                   const SipAddress& localIdentity, const SipContact& localContact,
                   const SipAddress& remoteIdentity, const SipAddress& remoteContact,
                   const SipURL* outboundProxy, std::shared_ptr<SipAuthentication> authentication,
                   const std::string& conversationId);
    // For an incoming request (a standalone server): no identity until Init.
    SipCallContext(const IEndpointInfo* endpointInfo, const SipContact& localContact,
                   const std::string& localTag, bool anyRequestUri);
    // For a new dialog: local endpoint, Call-ID and pending count carried
    // over, state INITIAL, no sessions, authentication shared.
    SipCallContext(const SipCallContext& other, bool copyTarget);
    SipCallContext(const SipCallContext&) = delete;
    SipCallContext& operator=(const SipCallContext&) = delete;
    ~SipCallContext();

    // A server context from a received request.
    void Init(const Hop& hop, const std::shared_ptr<SipRequest>& request, bool keepTarget);
    // The remote endpoint from a response.
    void Init(const std::shared_ptr<SipResponse>& response);

    bool Match(const std::shared_ptr<SipRequest>& request, bool initial) const;
    bool MatchByDialogId(const std::shared_ptr<SipRequest>& request) const;
    bool Match(const std::shared_ptr<SipResponse>& response) const;
    bool MatchByDialogId(const std::shared_ptr<SipResponse>& response) const;

    // User-Agent, Max-Forwards, [Allow], Call-ID, From, CSeq, [Contact],
    // [To], [Route...], the extra headers, [authorization]. An unset `cseq`
    // takes the next local number.
    std::shared_ptr<SipRequest> CreateRequest(const SipMethod& method, const SipCSeq& cseq,
                                              const SipHeader::HeaderVector& extraHeaders = {});
    void SetAuthentication(std::shared_ptr<SipAuthentication> newAuthentication);
    // application/sdp, media_control+xml, csta+xml,
    // presentation_token_control+xml as enabled, then zelvane_chat.
    std::shared_ptr<SipHdrAccept> GetAcceptHeaders() const;

    void OnRequest(const std::shared_ptr<SipRequest>& request);
    void OnResponse(const std::shared_ptr<SipResponse>& response);

    // The endpoint's compatibility mode is Lync server.
    bool IsLyncMode() const;

    const IEndpointInfo* endpointInfo;
    std::string callId;
    std::string conversationId;
    SipAddress focusUri;
    std::string subject;
    SipLocalEndpoint local;
    SipRemoteEndpoint remote;
    SipURL currentOutboundProxy;
    // The remote URI of the TLS hop that could not be reached before the
    // plain hop in `remote.hop` was taken instead (best-effort TLS); empty
    // when that hop is no such fallback.
    SipURL fallbackFromTls;
    CallDialogState dialogState = CallDialogState::INITIAL;
    std::uint32_t pendingTransactions = 0;
    std::shared_ptr<SipSessions> currentSessions;
    std::shared_ptr<SipSessions> newSessions;
    std::shared_ptr<SipAuthentication> authentication;
    bool anyRequestUri = false;
    bool acceptSdp = false;
    bool acceptMediaControl = false;
    bool acceptCsta = false;
    bool acceptPresentationTokenControl = false;
    bool autodiscoverProxy = false;
};

}  // namespace zor::sip
