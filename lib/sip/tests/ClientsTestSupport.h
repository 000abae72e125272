#pragma once

// Runs the user-agent clients on the simulated clock (the user agent's
// fixture, with the UDP channel to the peer in place) and reads what they
// send as text; responses are made from the requests that went out.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TransactionFixture.h"
#include "UaTestSupport.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::test {

class ClientsFixture : public UaFixture {
protected:
    void SetUp() override {
        UaFixture::SetUp();
        core->channels.push_back(UdpHop());
    }

    static SipAddress Address(const std::string& text) {
        return SipAddressParser(text).GetAddress();
    }
    static SipContact Contact(const std::string& text) {
        SipContact contact;
        contact = Address(text);
        return contact;
    }
    static Hop UdpHop() { return MakeHop(SipTransportType::UDP, "192.0.2.2:5060"); }

    // The requests sent so far, in order, as printed when they left.
    // Those sent outside transactions (ACKs) are listed after the others.
    std::vector<std::string> SentTexts(const std::string& method) const {
        std::vector<std::string> out;
        for (const auto* list : {&env->sent, &core->transmitted}) {
            for (const auto& s : *list) {
                if (s.isRequest && s.text.rfind(method + " ", 0) == 0) {
                    out.push_back(s.text);
                }
            }
        }
        return out;
    }
    std::string LastSent(const std::string& method) const {
        auto all = SentTexts(method);
        return all.empty() ? std::string() : all.back();
    }
    std::shared_ptr<SipRequest> LastSentRequest(const std::string& method) const {
        return std::static_pointer_cast<SipRequest>(Parse(LastSent(method)));
    }
    // Header names of a message text, in order (without the start line).
    static std::vector<std::string> HeaderNames(const std::string& text) {
        std::vector<std::string> names;
        size_t pos = text.find("\r\n");
        while (pos != std::string::npos) {
            size_t next = text.find("\r\n", pos + 2);
            if (next == pos + 2) {
                break;
            }
            std::string line = text.substr(pos + 2, next - pos - 2);
            names.push_back(line.substr(0, line.find(':')));
            pos = next;
        }
        return names;
    }
    // The value of the first header line of that name, or "(none)".
    static std::string HeaderValue(const std::string& text, const std::string& name) {
        std::string key = "\r\n" + name + ": ";
        size_t at = text.find(key);
        if (at == std::string::npos) {
            return "(none)";
        }
        at += key.size();
        return text.substr(at, text.find("\r\n", at) - at);
    }
    static std::string Body(const std::string& text) {
        size_t at = text.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : text.substr(at + 4);
    }

    // A response to a request text, made as its peer would: Via, From,
    // Call-ID and CSeq copied, To copied with `toTag` (when not empty and
    // the To has none), then the extra header lines and the body.
    static std::string ResponseTo(const std::string& request, int code,
                                  const std::string& toTag = "", const std::string& extra = "",
                                  const std::string& body = "",
                                  const std::string& bodyType = "application/sdp") {
        std::string out = "SIP/2.0 " + std::to_string(code) + " Reason\r\n";
        for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
            std::string value = HeaderValue(request, name);
            if (value == "(none)" && std::string(name) == "Via") {
                // The channel adds the Via; the fake environment has none.
                value = "SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bKtest";
            }
            if (std::string(name) == "To" && !toTag.empty() &&
                value.find(";tag=") == std::string::npos) {
                value += ";tag=" + toTag;
            }
            out += std::string(name) + ": " + value + "\r\n";
        }
        out += extra;
        if (!body.empty()) {
            out += "Content-Type: " + bodyType + "\r\n";
        }
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out;
    }

    // Hands a response to the client transaction that matches it, as the
    // core would; false when none does.
    bool Deliver(const std::string& responseText) {
        auto response = std::static_pointer_cast<SipResponse>(Parse(responseText));
        if (!response) {
            ADD_FAILURE() << "unparsable response: " << responseText;
            return false;
        }
        return OnLoop([&] {
            for (auto* handler : env->clients) {
                if (handler->MatchResponse(response)) {
                    handler->OnResponse(response);
                    return true;
                }
            }
            return false;
        });
    }
    // Answers the last request of that method.
    bool Answer(const std::string& method, int code, const std::string& toTag = "",
                const std::string& extra = "", const std::string& body = "",
                const std::string& bodyType = "application/sdp") {
        return Deliver(ResponseTo(LastSent(method), code, toTag, extra, body, bodyType));
    }

    static constexpr const char* kSdp =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0\r\n";
};

}  // namespace zor::sip::test
