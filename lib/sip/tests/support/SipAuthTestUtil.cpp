/*
 * Builds a REGISTER and responses to it from fixed text, and finds the credentials and challenges
 * in a message's headers. Request and response share the Via branch, From tag, Call-ID and CSeq,
 * so that a response belongs to the request's transaction; change these values in both places or
 * in neither.
 */
#include "SipAuthTestUtil.h"

#include "SipFramingHelpers.h"

namespace zor::sip::test {

std::shared_ptr<SipRequest> Register(const std::string& extra) {
    // The Content-Length line follows extra directly, so extra must be empty or end in "\r\n".
    return FromWire<SipRequest>(
        "REGISTER sip:example.com SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bK776asdhds\r\n"
        "Max-Forwards: 70\r\n"
        "To: <sip:alice@example.com>\r\n"
        "From: <sip:alice@example.com>;tag=1928301774\r\n"
        "Call-ID: a84b4c76e66710@pc33\r\n"
        "CSeq: 1 REGISTER\r\n" +
        extra + "Content-Length: 0\r\n\r\n");
}

std::shared_ptr<SipResponse> Response(int code, const std::string& headers) {
    // The reason phrase is the same for each code: 401 gives "SIP/2.0 401 Whatever".
    return FromWire<SipResponse>("SIP/2.0 " + std::to_string(code) +
                                 " Whatever\r\n"
                                 "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bK776asdhds\r\n"
                                 "To: <sip:alice@example.com>;tag=as5f\r\n"
                                 "From: <sip:alice@example.com>;tag=1928301774\r\n"
                                 "Call-ID: a84b4c76e66710@pc33\r\n"
                                 "CSeq: 1 REGISTER\r\n" +
                                 headers + "Content-Length: 0\r\n\r\n");
}

std::vector<std::string> Credentials(const SipMessage& message) {
    std::vector<std::string> out;
    for (const auto& h : message.m_Headers) {
        if (h->GetType() == SipHeader::HDR_AUTHORIZATION ||
            h->GetType() == SipHeader::HDR_PROXY_AUTHORIZATION) {
            out.push_back(h->ToString());
        }
    }
    return out;
}

const SipHdrAuthorization* FirstCredentials(const SipMessage& message) {
    for (const auto& h : message.m_Headers) {
        if (h->GetType() == SipHeader::HDR_AUTHORIZATION ||
            h->GetType() == SipHeader::HDR_PROXY_AUTHORIZATION) {
            // The pointer is borrowed from the message's header list, so it is valid only while
            // the message keeps that header. The unchecked cast relies on both credentials types
            // being SipHdrAuthorization.
            return static_cast<const SipHdrAuthorization*>(h.get());
        }
    }
    return nullptr;
}

const SipHdrAuthenticate* FirstChallenge(const SipMessage& message) {
    for (const auto& h : message.m_Headers) {
        if (h->GetType() == SipHeader::HDR_WWW_AUTHENTICATE ||
            h->GetType() == SipHeader::HDR_PROXY_AUTHENTICATE) {
            // Whichever challenge stands first in the message wins, be it from a server or a
            // proxy. The pointer is borrowed here too.
            return static_cast<const SipHdrAuthenticate*>(h.get());
        }
    }
    return nullptr;
}

}  // namespace zor::sip::test
