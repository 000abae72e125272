/*
 * Lets a test play the conference engine: canned CSTA documents go in, and parsed SIP responses
 * that belong to a given request come out. A test takes a request its endpoint sent and hands it
 * to Answer with a status code and one of the documents. It then delivers the result to move the
 * code under test one step on. CstaParts makes the endpoint use real CSTA sessions and keeps hold
 * of their collection for the test.
 */
#pragma once

// What the CSTA setup tests share: the conference engine's answers as
// documents and SIP responses, and the endpoint's parts with the real CSTA
// session collection.

#include <memory>
#include <string>

#include "CallFixture.h"
#include "SipFramingHelpers.h"
#include "TestEndpoint.h"
#include "endpoint/EndpointCSTASessions.h"

namespace conference::fsm::csta::test {

using zor::sip::test::CallFixture;

inline constexpr const char* kCstaType = "application/csta+xml";
inline constexpr const char* kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
inline constexpr const char* kService = "sip:engine@192.0.2.2";

// The namespace is declared as the default one on the root, so the elements in inner inherit it.
// Nothing is escaped: inner must already be well-formed XML.
inline std::string Doc(const std::string& root, const std::string& inner) {
    return "<" + root + " xmlns=\"" + kEd5 + "\">" + inner + "</" + root + ">";
}
inline const std::string kNormal = Doc("RequestSystemStatusResponse", "<systemStatus>normal</systemStatus>");
inline const std::string kOverload =
    Doc("RequestSystemStatusResponse", "<systemStatus>overloadReached</systemStatus>");
inline const std::string kFeatures = Doc(
    "GetCSTAFeaturesResponse",
    "<supportedServices><callControlServList><holdCall/><makeCall/></callControlServList>"
    "<physDevServList><getDisplay/><setDisplay/></physDevServList></supportedServices>");
inline const std::string kFocus = Doc("MakeConnectionResponse",
                               "<initiatingDevice><callID>1</callID><deviceID>sip:focus@192.0.2.2"
                               "</deviceID></initiatingDevice>");
inline const std::string kMonitor =
    Doc("MonitorStartResponse", "<monitorCrossRefID>m1</monitorCrossRefID>");
inline const std::string kInvalidCallId = Doc("CSTAErrorCode", "<operation>invalidCallID</operation>");

class CstaParts : public endpoint::test::TestEndpointParts {
public:
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase& endpoint, const zor::base::SettingsIO& store) override {
        sessions = std::make_shared<EndpointCSTASessions>(&endpoint, store);
        return sessions;
    }
    // Shared with the endpoint that asked for it; empty until MakeCSTASessions runs, and replaced
    // if it runs again.
    std::shared_ptr<EndpointCSTASessions> sessions;
};

// Calls on the fake SIP core, answered as the conference engine would.
class CstaEngineFixture : public CallFixture {
protected:
    // The engine's answer to `request`, with a CSTA body unless empty.
    static std::shared_ptr<SipResponse> Answer(const std::shared_ptr<SipRequest>& request,
                                               int code, const std::string& body = "") {
        std::string text = Reply(request, code, "e1")->ToString();
        // Reply writes its own Content-Length, which would contradict the body added below, so
        // that whole line goes, CRLF included. Without such a header erase would throw
        // std::out_of_range.
        const std::size_t length = text.find("Content-Length:");
        text.erase(length, text.find("\r\n", length) + 2 - length);
        // Drops the CRLF of the blank line that ends the headers, so that more headers can follow;
        // this relies on Reply having added no body.
        const std::string head = text.substr(0, text.size() - 2);
        return zor::sip::test::FromWire<SipResponse>(
            head + (body.empty() ? "" : std::string("Content-Type: ") + kCstaType + "\r\n") +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
};

}  // namespace conference::fsm::csta::test
