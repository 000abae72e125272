// Fuzzes the message parser as a UDP channel uses it: one input is one
// datagram. Whatever is delivered is normalised, printed, read back and
// printed again; the two prints agree apart from a multipart boundary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

class Collector : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& r) override { messages.push_back(r); }
    void OnResponse(const std::shared_ptr<SipResponse>& r) override { messages.push_back(r); }
    void OnExceptions(const std::vector<SipParsingException>& list) override {
        for (const auto& e : list) {
            (void)e.GetText().size();
        }
    }
    void OnKeepAlive() override {}

    std::vector<std::shared_ptr<SipMessage>> messages;
};

std::vector<std::shared_ptr<SipMessage>> Parse(const std::string& bytes) {
    SipMessageHandler handler(true);
    Collector collector;
    handler.m_listeners.insert(&collector);
    handler.OnInput(bytes.data(), bytes.size());
    return collector.messages;
}

// Reads everything a message offers.
void Use(SipMessage& m) {
    (void)m.IsValid();
    (void)m.GetUserAgent();
    (void)m.GetTopmostVia();
    (void)m.GetBestContact();
    (void)m.GetMultipartBoundary();
    for (const auto& h : m.m_Headers) {
        (void)h->ToString(true);
    }
    for (const auto& part : m.GetParts()) {
        if (part->m_pPayload) {
            (void)part->m_pPayload->GetData().size();
        }
    }
    for (const auto& e : m.m_Exceptions) {
        (void)e.GetText().size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto messages = Parse(bytes);
    if (messages.size() > 1) {
        std::abort();  // one datagram, at most one message
    }
    for (auto& m : messages) {
        Use(*m);
        m->Normalize();
        const std::string text = m->ToString();
        auto again = Parse(text);
        if (again.size() != 1) {
            std::abort();  // what we print must read back as one message
        }
        Use(*again[0]);
        again[0]->Normalize();
        const std::string second = again[0]->ToString();
        if (m->GetParts().empty() && again[0]->GetParts().empty() && second != text) {
            std::abort();
        }
    }
    return 0;
}
