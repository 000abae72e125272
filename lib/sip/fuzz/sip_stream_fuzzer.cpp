// Fuzzes the stream framer as a TCP or TLS channel uses it: the input after
// two control bytes is fed in pieces whose sizes the control bytes choose,
// then whole to a second framer. Every delivered message is printed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

class Printer : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& r) override { Take(*r); }
    void OnResponse(const std::shared_ptr<SipResponse>& r) override { Take(*r); }
    void OnExceptions(const std::vector<SipParsingException>& list) override {
        exceptions += list.size();
    }
    void OnKeepAlive() override { ++keepAlives; }

    void Take(SipMessage& m) {
        ++messages;
        m.Normalize();
        bytes += m.ToString().size();
    }

    std::size_t messages = 0;
    std::size_t keepAlives = 0;
    std::size_t exceptions = 0;
    std::size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 16) {
        return 0;
    }
    const std::size_t first = data[0];
    const std::size_t step = std::max<std::size_t>(1, data[1]);
    const char* stream = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    SipMessageHandler pieces(false);
    Printer a;
    pieces.m_listeners.insert(&a);
    std::size_t at = std::min(first, length);
    pieces.OnInput(stream, at);
    while (at < length && !pieces.IsStopped()) {
        const std::size_t n = std::min(step, length - at);
        pieces.OnInput(stream + at, n);
        at += n;
    }
    pieces.OnEndOfInput();

    SipMessageHandler whole(false);
    Printer b;
    whole.m_listeners.insert(&b);
    whole.OnInput(stream, length);
    whole.OnEndOfInput();
    return 0;
}
