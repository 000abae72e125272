#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

CSTARequest::~CSTARequest() = default;

std::string CSTARequest::ToString() {
    Build();
    return m_text;
}

void CSTARequest::Build() {}

}  // namespace conference::csta::requests
