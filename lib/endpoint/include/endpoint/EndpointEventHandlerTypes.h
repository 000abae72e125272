#pragma once

// Types that the endpoint's handler interfaces pass through. Only declared
// here: the handlers carry them unchanged, so their definitions stay with the
// parts of the engine that produce them.

#include <cstdint>

class EndpointCall;
class EndpointCSTASession;
class ZvDevice;

namespace EndpointObject {
struct CallInfo;
}

namespace zor::net {
struct CertificateWrapper;
}

class SipRequest;

namespace zor::sip {
enum KDSIPRegistrationState : std::int32_t;
enum KDSIPRegistrationReasonCode : std::int32_t;
enum KDCallState : std::int32_t;
enum KDCallMode : std::int32_t;
}  // namespace zor::sip

namespace zor::fwt {
enum KDIceState : std::int32_t;
}

// Defined with the presentation stream (zor/endpoint/PresentationVideoStream.h).
enum KDPresentationState : int;
// Defined in MediaEngineLib/KDPresentationReasonCode.h.
enum KDPresentationReasonCode : std::int32_t;

enum KDH323RegistrationState : std::int32_t;
enum KDH323RegistrationReasonCode : std::int32_t;
enum KDNetworkingState : std::int32_t;
enum KDNetworkingReasonCode : std::int32_t;
// The state and reason code of client certificate provisioning.
enum KDCertificateRetrievalState : std::int32_t {
    KDCRS_None = 0,
    KDCRS_Failed = 1,
    KDCRS_InProgress = 2,
    KDCRS_Succeeded = 3,
};
enum KDCertificateRetrievalReasonCode : std::int32_t {
    KDCRRC_None = 0,
    KDCRRC_AuthenticationFailed = 2,  // a web service answered 401 or 407
    KDCRRC_Failed = 5,
};
enum KDCallReasonCode : std::int32_t;
// The reason reported with the new-call-allowed state.
using KDNewCallAllowedReasonCode = int;
