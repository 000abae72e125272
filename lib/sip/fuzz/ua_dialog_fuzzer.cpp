// Fuzzes what the dialog layer does with a received message: a request
// initialises a server context and is matched against it, answered and
// followed by a request of the new dialog; a response is matched against an
// outgoing context, read into it and acknowledged. What the dialog layer
// builds from a valid message must print and read back as one message, and
// a context initialised from a request must recognise that request's dialog.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zor/sip/CallElement.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

using namespace zor::sip;

class Collector : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& r) override { requests.push_back(r); }
    void OnResponse(const std::shared_ptr<SipResponse>& r) override { responses.push_back(r); }
    void OnExceptions(const std::vector<SipParsingException>&) override {}
    void OnKeepAlive() override {}

    std::vector<std::shared_ptr<SipRequest>> requests;
    std::vector<std::shared_ptr<SipResponse>> responses;
};

class Endpoint : public IEndpointInfo {
public:
    int get_sip_ip_address_family() const override { return 1; }
    KDSIPCompatibilityMode get_sip_compatibility_mode() const override { return mode; }
    KDSIPCompatibilityMode mode = KDCM_Standard;
};

std::size_t MessagesIn(const std::string& text) {
    SipMessageHandler handler(true);
    Collector collector;
    handler.m_listeners.insert(&collector);
    handler.OnInput(text.data(), text.size());
    return collector.requests.size() + collector.responses.size();
}

void ReadsBack(const std::shared_ptr<SipMessage>& message) {
    if (MessagesIn(message->ToString()) != 1) {
        std::abort();
    }
}

SipContact Contact(const char* text) {
    SipURL url;
    url.FromString(text);
    return SipContact(SipAddress(url));
}

void OnRequest(const std::shared_ptr<SipRequest>& request, Endpoint& endpoint) {
    const bool valid = request->IsValid();
    const Hop hop;
    auto context = std::make_shared<SipCallContext>(&endpoint, Contact("sip:us@192.0.2.1"), "Lt",
                                                    endpoint.mode == KDCM_LyncServer);
    (void)context->Match(request, true);
    context->Init(hop, request, false);
    context->OnRequest(request);
    (void)context->Match(request, true);
    (void)context->Match(request, false);
    (void)context->remote.CheckCSeq(request);
    (void)context->remote.IsSupportTransfer();
    if (valid && !context->remote.Match(request, false, true)) {
        std::abort();  // the From tag was just learned
    }
    CallElement element(context);
    auto response = element.CreateResponse(request, SipStatusCode(200), context->local.tag);
    if (valid) {
        ReadsBack(response);
    }
    try {
        auto bye = context->CreateRequest(SipMethod::BYE, SipCSeq());
        if (valid && context->remote.GetRequestURL() != nullptr) {
            ReadsBack(bye);
        }
    } catch (const std::out_of_range&) {
        // No To address, so no local identity to send from.
    }
}

void OnResponse(const std::shared_ptr<SipResponse>& response, Endpoint& endpoint) {
    const bool valid = response->IsValid();
    SipURL remote;
    remote.FromString("sip:peer@192.0.2.2");
    auto context = std::make_shared<SipCallContext>(
        &endpoint, "cid", SipAddress(Contact("sip:us@192.0.2.1")), Contact("sip:us@192.0.2.1"),
        SipAddress(remote), SipAddress(), nullptr, nullptr, "");
    (void)context->MatchByDialogId(response);
    (void)context->Match(response);
    context->Init(response);
    context->OnResponse(response);
    (void)context->MatchByDialogId(response);
    CallElement element(context);
    if (auto ack = element.CreateAck(response)) {
        if (valid) {
            ReadsBack(ack);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 14) {
        return 0;
    }
    Endpoint endpoint;
    endpoint.mode = (data[0] & 1) != 0 ? KDCM_LyncServer : KDCM_Standard;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    SipMessageHandler handler(true);
    Collector collector;
    handler.m_listeners.insert(&collector);
    handler.OnInput(bytes.data(), bytes.size());
    for (const auto& request : collector.requests) {
        OnRequest(request, endpoint);
    }
    for (const auto& response : collector.responses) {
        OnResponse(response, endpoint);
    }
    return 0;
}
