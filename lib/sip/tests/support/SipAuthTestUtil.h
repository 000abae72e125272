#pragma once

// Requests, responses and challenges read from text for the authentication
// tests.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipAuthHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip::test {

std::shared_ptr<SipRequest> Register(const std::string& extra = {});

// A response to the REGISTER above with the given extra header lines.
std::shared_ptr<SipResponse> Response(int code, const std::string& headers);

// The printed credentials headers of a request, in order.
std::vector<std::string> Credentials(const SipMessage& message);

const SipHdrAuthorization* FirstCredentials(const SipMessage& message);

const SipHdrAuthenticate* FirstChallenge(const SipMessage& message);

}  // namespace zor::sip::test
