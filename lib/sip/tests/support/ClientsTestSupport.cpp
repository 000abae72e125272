/*
 * Supports tests of SIP clients that work on message text: it gathers the requests sent, picks
 * headers out of them, and writes responses that echo those headers. Answer() runs the whole
 * chain, from the last request sent through ResponseTo() to Deliver(), which parses the text and
 * hands it to the transactions. MakeDialog() sets up an established dialog without any exchange,
 * and CancelMismatches() checks a CANCEL against the request it cancels.
 */
#include "ClientsTestSupport.h"

#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip::test {

// Returns one line for each difference and an empty string when the CANCEL fits, so a test
// comparing with "" sees all mismatches at once.
std::string CancelMismatches(const std::string& request, const std::string& cancel) {
    std::string out;
    auto expect = [&out](const std::string& what, const std::string& want, const std::string& got) {
        if (want != got) {
            out += what + ": <" + got + "> instead of <" + want + ">\n";
        }
    };
    auto requestUri = [](const std::string& text) {
        const size_t from = text.find(' ') + 1;
        return text.substr(from, text.find(' ', from) - from);
    };
    auto values = [](const std::string& text, const std::string& name) {
        std::vector<std::string> found;
        const std::string key = "\r\n" + name + ": ";
        // The search goes on from at + 1 and not from behind the value's CRLF, because that CRLF
        // is also the start of the next header's match. Matches in the body are left out.
        for (size_t at = text.find(key); at != std::string::npos && at < text.find("\r\n\r\n");
             at = text.find(key, at + 1)) {
            const size_t value = at + key.size();
            found.push_back(text.substr(value, text.find("\r\n", value) - value));
        }
        return found;
    };
    auto joined = [](const std::vector<std::string>& list) {
        std::string text;
        for (const auto& v : list) {
            // Joining keeps the number and order of the values, so a Route set in another order is
            // a mismatch.
            text += (text.empty() ? "" : " | ") + v;
        }
        return text;
    };
    expect("method", "CANCEL", cancel.substr(0, cancel.find(' ')));
    expect("Request-URI", requestUri(request), requestUri(cancel));
    for (const char* name : {"Call-ID", "From", "To", "Route"}) {
        expect(name, joined(values(request, name)), joined(values(cancel, name)));
    }
    const auto cseq = values(request, "CSeq");
    // A CANCEL keeps the number and changes the method: for "1 INVITE" the expected value is "1
    // CANCEL".
    const std::string number = cseq.empty() ? "" : cseq.front().substr(0, cseq.front().find(' '));
    expect("CSeq", number + " CANCEL", joined(values(cancel, "CSeq")));
    const auto vias = values(request, "Via");
    // Only the request's topmost Via is expected, while all those of the CANCEL are joined; a
    // second Via in the CANCEL is therefore reported.
    expect("Via", vias.empty() ? "" : vias.front(), joined(values(cancel, "Via")));
    return out;
}

void ClientsFixture::SetUp() {
    UaFixture::SetUp();
    core->channels.push_back(UdpHop());
}

// The dialog was built with a pointer to `endpoint`, so it is destroyed on the loop before the
// base class is torn down.
void ClientsFixture::TearDown() {
    OnLoop([&] { dialog.reset(); });
    UaFixture::TearDown();
}

SipAddress ClientsFixture::Address(const std::string& text) {
    return SipAddressParser(text).GetAddress();
}

SipContact ClientsFixture::Contact(const std::string& text) {
    SipContact contact;
    contact = Address(text);
    return contact;
}

// The texts of env->sent come first and those of core->transmitted after them, so the order holds
// within each list but not across both. LastSent() thus prefers the second list. The space after
// the method keeps a longer method name with the same beginning from matching.
std::vector<std::string> ClientsFixture::SentTexts(const std::string& method) const {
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

std::string ClientsFixture::LastSent(const std::string& method) const {
    auto all = SentTexts(method);
    return all.empty() ? std::string() : all.back();
}

std::shared_ptr<SipRequest> ClientsFixture::LastSentRequest(const std::string& method) const {
    return std::static_pointer_cast<SipRequest>(Parse(LastSent(method)));
}

// Starts at the CRLF that ends the start line and stops at the empty line, where two CRLFs adjoin.
// Repeated headers are listed as often as they occur.
std::vector<std::string> ClientsFixture::HeaderNames(const std::string& text) {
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

std::string ClientsFixture::HeaderValue(const std::string& text, const std::string& name) {
    std::string key = "\r\n" + name + ": ";
    size_t at = text.find(key);
    if (at == std::string::npos) {
        // The marker tells a missing header from an empty one; ResponseTo() depends on it for the
        // Via.
        return "(none)";
    }
    at += key.size();
    return text.substr(at, text.find("\r\n", at) - at);
}

std::string ClientsFixture::Body(const std::string& text) {
    size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
}

// The five copied headers tie the response to its request. Lines in `extra` have to end with CRLF,
// since further headers follow directly.
std::string ClientsFixture::ResponseTo(const std::string& request, int code,
                                       const std::string& toTag, const std::string& extra,
                                       const std::string& body, const std::string& bodyType) {
    std::string out = "SIP/2.0 " + std::to_string(code) + " Reason\r\n";
    for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
        std::string value = HeaderValue(request, name);
        if (value == "(none)" && std::string(name) == "Via") {
            // The channel adds the Via; the fake environment has none.
            value = "SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bKtest";
        }
        // The tag is added only when the To has none. A request inside a dialog already carries
        // one, which has to come back unchanged.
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

// Text that does not parse is recorded as a test failure here, so no null response reaches
// DeliverResponse().
bool ClientsFixture::Deliver(const std::string& responseText) {
    auto response = std::static_pointer_cast<SipResponse>(Parse(responseText));
    if (!response) {
        ADD_FAILURE() << "unparsable response: " << responseText;
        return false;
    }
    return DeliverResponse(response);
}

bool ClientsFixture::Answer(const std::string& method, int code, const std::string& toTag,
                            const std::string& extra, const std::string& body,
                            const std::string& bodyType) {
    return Deliver(ResponseTo(LastSent(method), code, toTag, extra, body, bodyType));
}

// Sets the remote tag, the hop and the state by hand, which an answered INVITE would otherwise
// bring about.
void ClientsFixture::MakeDialog(const std::string& conversationId) {
    auto context = std::make_shared<SipCallContext>(
        &endpoint, "dlg-1@192.0.2.1", Address("<sip:alice@example.com>"),
        Contact("<sip:alice@192.0.2.1:5070>"), Address("<sip:bob@example.com>"),
        Address("<sip:bob@192.0.2.2:5060>"), nullptr, authentication, conversationId);
    context->remote.tag = "bt";
    context->remote.setHop(UdpHop());
    context->dialogState = CallDialogState::ESTABLISHED;
    dialog = std::make_unique<CallElement>(context);
}

// Read on the loop, like the other accesses to the dialog's life there, so the value is not taken
// in the middle of a change.
CallDialogState ClientsFixture::State() {
    return OnLoop([&] { return Context().dialogState; });
}

}  // namespace zor::sip::test
