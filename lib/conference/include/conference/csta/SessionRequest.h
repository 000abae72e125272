#pragma once

// One request document an operation sends in a conference's CSTA session
// and the notices that belong to it: those naming the same document (by its
// hash) and the same CSeq, so identical pending requests each get their own.
// Used on the engine's dispatcher thread.

#include <cstdint>
#include <optional>
#include <string>

#include "conference/csta/SessionHelper.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "zor/base/SafetyFlag.h"

namespace conference::csta {

class SessionRequest {
public:
    // Sends the document; false when it is empty or the session refuses it.
    bool Send(CommandSession& session, const std::string& document);
    // True for a notice of the request sent last, once its CSeq is known.
    bool Matches(long cseq, const std::string& request) const;
    // The hash of the document sent last; 0 before sending.
    std::uint64_t GetFingerprint() const { return m_fingerprint; }

private:
    std::uint64_t m_fingerprint = 0;
    // Known once the session made the SIP request carrying the document.
    std::optional<long> m_cseq;
    // Last: the session's CSeq report reaches a live request only.
    zor::base::SafetyFlag m_safety;
};

// Registered with the session in place of its owner, so the session letting
// its handlers go never reaches the owner's own Release. The owner takes
// OnIncomingResponse(cseq, request, response) and
// OnIncomingResponseFailure(cseq, request, sipCode).
template <class Owner>
class SessionNoticeRelay : public EndpointCSTASessionEventHandlerDefaultImpl {
public:
    explicit SessionNoticeRelay(Owner& owner) : m_owner(owner) {}
    void OnIncomingResponse(const EndpointCSTASessionPtr&, long id, const std::string& request,
                            const std::string& response) override {
        m_owner.OnIncomingResponse(id, request, response);
    }
    void OnIncomingResponseFailure(const EndpointCSTASessionPtr&, long id,
                                   const std::string& request, long sipCode) override {
        m_owner.OnIncomingResponseFailure(id, request, sipCode);
    }

private:
    Owner& m_owner;
};

}  // namespace conference::csta
