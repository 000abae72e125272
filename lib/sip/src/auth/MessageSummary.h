#pragma once

// The header fields that MS-SIPAE signs, read from one message.

#include <cstdint>
#include <string>

class SipMessage;

namespace zor::sip::auth {

struct SummaryFields {
    std::string callId;
    std::uint32_t cseqNumber = 0;
    std::string cseqMethod;
    std::string fromUri;
    std::string fromTag;
    std::string toUri;
    std::string toTag;
    std::string sipIdentity;  // P-Asserted-Identity, else P-Preferred-Identity
    std::string telIdentity;
    bool hasExpires = false;
    std::uint32_t expires = 0;
    bool isResponse = false;
    int statusCode = 0;
};

SummaryFields ReadSummaryFields(const SipMessage& message);

}  // namespace zor::sip::auth
