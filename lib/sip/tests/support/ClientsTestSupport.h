#pragma once

// Runs the user-agent clients on the simulated clock (the user agent's
// fixture, with the UDP channel to the peer in place) and reads what they
// send as text; responses are made from the requests that went out. The
// clients that work inside a dialog get an established one from
// MakeDialog.

#include <memory>
#include <string>
#include <vector>

#include "UaFixture.h"
#include "zor/sip/CallElement.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::test {

// RFC 3261 9.1: where a CANCEL text differs from the request it cancels
// (Request-URI, Call-ID, From, To, Route, CSeq number, the one Via), one line
// each; empty when it does not.
std::string CancelMismatches(const std::string& request, const std::string& cancel);

class ClientsFixture : public UaFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    static SipAddress Address(const std::string& text);
    static SipContact Contact(const std::string& text);
    static Hop UdpHop() { return MakeHop(SipTransportType::UDP, "192.0.2.2:5060"); }

    // The requests sent so far, in order, as printed when they left.
    // Those sent outside transactions (ACKs) are listed after the others.
    std::vector<std::string> SentTexts(const std::string& method) const;
    std::string LastSent(const std::string& method) const;
    std::shared_ptr<SipRequest> LastSentRequest(const std::string& method) const;
    // Header names of a message text, in order (without the start line).
    static std::vector<std::string> HeaderNames(const std::string& text);
    // The value of the first header line of that name, or "(none)".
    static std::string HeaderValue(const std::string& text, const std::string& name);
    static std::string Body(const std::string& text);

    // A response to a request text, made as its peer would: Via, From,
    // Call-ID and CSeq copied, To copied with `toTag` (when not empty and
    // the To has none), then the extra header lines and the body.
    static std::string ResponseTo(const std::string& request, int code,
                                  const std::string& toTag = "", const std::string& extra = "",
                                  const std::string& body = "",
                                  const std::string& bodyType = "application/sdp");

    // Hands a response to the client transaction that matches it, as the
    // core would; false when none does.
    bool Deliver(const std::string& responseText);
    // Answers the last request of that method.
    bool Answer(const std::string& method, int code, const std::string& toTag = "",
                const std::string& extra = "", const std::string& body = "",
                const std::string& bodyType = "application/sdp");

    // On the loop: alice calls bob; bob answered with tag "bt" from his
    // contact.
    void MakeDialog(const std::string& conversationId = "");
    SipCallContext& Context() { return *dialog->GetContext(); }
    CallDialogState State();

    static constexpr const char* kSdp =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0\r\n";

    std::shared_ptr<SipAuthentication> authentication;
    std::unique_ptr<CallElement> dialog;
};

}  // namespace zor::sip::test
