#include "HeaderRegistry.h"
#include "zor/sip/SipHeaders.h"

namespace zor::sip {

void RegisterStandardHeaders(SipHeaderSamples& samples) {
    SipHeader* const prototypes[] = {
        new SipHdrTo,
        new SipHdrFrom,
        new SipHdrContact,
        new SipHdrCallID,
        new SipHdrCSeq,
        new SipHdrMsConversationID,
        new SipHdrMsFocusURI,
        new SipHdrAccept,
        new SipHdrRecordRoute,
        new SipHdrRequire,
        new SipHdrSupported,
        new SipHdrTimestamp,
        new SipHdrUserAgent,
        new SipHdrEvent,
        new SipHdrVia,
        new SipHdrAuthorization,
        new SipHdrMaxForwards,
        new SipHdrProxyAuthorization,
        new SipHdrMsKeepAlive,
        new SipHdrReferSub,
        new SipHdrReferTo,
        new SipHdrRoute,
        new SipHdrSubscriptionState,
        new SipHdrSubject,
        new SipHdrAuthenticationInfo,
        new SipHdrProxyAuthenticationInfo,
        new SipHdrZelvaneErrorCode,
        new SipHdrMinExpires,
        new SipHdrMsClientDiagnostics,
        new SipHdrMsDiagnostics,
        new SipHdrMsDiagnosticsPublic,
        new SipHdrProxyAuthenticate,
        new SipHdrServer,
        new SipHdrUnsupported,
        new SipHdrWarning,
        new SipHdrWWWAuthenticate,
        new SipHdrAllow,
        new SipHdrContentDisposition,
        new SipHdrContentLength,
        new SipHdrContentType,
        new SipHdrExpires,
        new SipHdrPAssertedIdentity,
        new SipHdrPPreferredIdentity,
        new SipHdrZelvaneRemoteState,
        new SipHdrSTTLanguage,
        new SipHdrZelvaneDisconnectionReason,
        new SipHdrZelvaneUserActionRequired,
    };
    static_assert(sizeof(prototypes) / sizeof(prototypes[0]) == 47);
    for (SipHeader* p : prototypes) {
        samples.DoAddSample(p);
    }
}

}  // namespace zor::sip
