#include "conference/csta/requests/CSTARequest.h"

#include <utility>

namespace conference::csta::requests {

CSTARequest::~CSTARequest() = default;

std::string CSTARequest::ToString() {
    Build();
    return m_text;
}

void CSTARequest::Build() {}

ConferenceCallRequest::ConferenceCallRequest(std::string conferenceId, std::string callId)
    : m_conferenceId(std::move(conferenceId)), m_callId(std::move(callId)) {}

}  // namespace conference::csta::requests
