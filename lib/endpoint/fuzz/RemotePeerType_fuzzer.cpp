// Classifies a peer from a User-Agent and a Contact text. Up to the first
// newline the input is the User-Agent text, the rest the Contact value; both
// go into a response read by the SIP parser and into the dialog's view of the
// peer, and the raw User-Agent text also goes to the G.722.1 test directly.
// Nothing may crash; every answer is one of the known ones.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "endpoint/RemotePeerIdentification.h"
#include "zor/log/Category.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

constexpr std::size_t kMaxInput = 8 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Listener : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>&) override {}
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        responses.push_back(response);
    }
    void OnExceptions(const std::vector<SipParsingException>&) override {}
    void OnKeepAlive() override {}

    std::vector<std::shared_ptr<SipResponse>> responses;
};

void Classify(const endpoint::RemotePeerFacts& facts) {
    static zor::log::Category& category = zor::log::Category::GetInstance("endpoint.call");
    const endpoint::RemotePeerType type = endpoint::GetRemotePeerType(&facts);
    const int value = static_cast<int>(type);
    check(value >= 0 && value <= 7);
    check(endpoint::IsConferenceFocus(type) == (value >= 2));
    (void)endpoint::DoesPeerUseBigEndianG7221(&facts, std::string("Tollan/9"), category);
    (void)endpoint::DoesPeerUseBigEndianG7221(&facts, std::nullopt, category);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string userAgent = input.substr(0, newline);
    const std::string contact = newline == std::string::npos ? "" : input.substr(newline + 1);

    endpoint::RemotePeerFacts raw;
    raw.userAgent = userAgent;
    raw.products.push_back(userAgent);
    raw.contactParameters.emplace_back(contact, contact);
    Classify(raw);

    const std::string text =
        "SIP/2.0 486 Busy Here\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKa1\r\n"
        "To: <sip:bob@example.com>;tag=T1\r\n"
        "From: <sip:alice@example.com>;tag=F1\r\n"
        "Call-ID: c1@example.com\r\n"
        "CSeq: 1 INVITE\r\n"
        "User-Agent: " +
        userAgent +
        "\r\n"
        "Contact: " +
        contact +
        "\r\n"
        "Content-Length: 0\r\n\r\n";
    Listener listener;
    {
        SipMessageHandler handler(true);
        handler.m_listeners.insert(&listener);
        handler.OnInput(text.data(), text.size());
    }
    for (const auto& response : listener.responses) {
        zor::sip::SipRemoteEndpoint remote;
        remote.Init(response);
        Classify(endpoint::RemotePeerFacts::From(remote));
        (void)endpoint::IsCallToSelfRefusal(*response);
    }
    return 0;
}
