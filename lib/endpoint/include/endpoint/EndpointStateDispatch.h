#pragma once

// The decisions the endpoint takes when it passes call, registration and
// networking reports on: which shared call a report concerns, whether new
// calls are allowed, and how a networking loss ends the registration.

#include <memory>
#include <string>

class EndpointCall;

namespace endpoint {

class EndpointBaseCalls;

// Whether new calls may be made, and why not (1 networking not up, 4 the
// current proxy needs TLS and the SIP core has no secure transport).
struct NewCallAllowedState {
    bool allowed = false;
    int reason = 1;
};

// `proxyMode` 0 is no proxy; an empty or unparsable proxy needs no TLS.
NewCallAllowedState ComputeNewCallAllowed(bool networkingUp, int proxyMode,
                                          const std::string& currentProxy,
                                          bool coreHasSecureTransport);

// Whether networking on the loopback interface alone reaches a new call to
// `remoteUrl`: its first hop, the proxy in use (`proxyMode` not 0 and a
// proxy that parses) or else the called host, is a loopback address.
bool LoopbackReachesCall(int proxyMode, const std::string& currentProxy,
                         const std::string& remoteUrl);

// The shared call behind a call's report; null (the report is dropped)
// without a collection or for a call not in it.
std::shared_ptr<EndpointCall> FindCallForDispatch(const EndpointBaseCalls* calls,
                                                  const EndpointCall* call);

// The registration reason set with KD_NotRegistered when networking goes
// down: 22 for a reset (1) or no initialisation yet (3), else 11.
int RegistrationReasonForNetworkingDown(int networkingReason);

// A CSTA session's own local endpoint and the remote endpoint of another,
// equal ignoring case: the endpoint calls itself. Empty ends never match.
bool IsCSTASessionToSelf(const std::string& localEndpoint, const std::string& remoteEndpoint);

}  // namespace endpoint
