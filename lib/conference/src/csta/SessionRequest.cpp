/*
 * Sends one request document and later tells whether a sequence number and request text belong to
 * it, by a hash of the text and the number reported on sending.
 */
#include "conference/csta/SessionRequest.h"

#include <functional>

namespace conference::csta {

bool SessionRequest::Send(CommandSession& session, const std::string& document) {
    m_fingerprint = static_cast<std::uint64_t>(std::hash<std::string>{}(document));
    // Cleared before sending, so the number of an earlier document cannot match while the new one
    // has none yet.
    m_cseq.reset();
    return !document.empty() &&
           session.SendRequest(document, m_safety.Guard([this](long cseq) { m_cseq = cseq; }));
}

bool SessionRequest::Matches(long cseq, const std::string& request) const {
    // An empty optional never equals a number, so nothing matches before the callback has run.
    return m_fingerprint != 0 && m_cseq == cseq &&
           static_cast<std::uint64_t>(std::hash<std::string>{}(request)) == m_fingerprint;
}

}  // namespace conference::csta
