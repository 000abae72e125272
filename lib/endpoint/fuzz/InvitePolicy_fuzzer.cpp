// Fuzzes the incoming-request policy with SIP text. The first byte chooses
// the endpoint's answers (compatibility mode, encryption policy, proxy and
// domain-calls-only, CSTA, transport of the hop); the rest is one datagram
// read by the framing. Every request framed out of it goes through the
// acceptance steps, the Lync main-part choice, the call-kind choice and the
// MESSAGE content-type test.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/EndpointInviteService.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/IncomingPolicy.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

// Keeps the framed requests in arrival order so that the policy can run on them after parsing has
// ended. Responses, parsing errors and keep-alives are dropped, so input that frames no request
// leaves the list empty.
class Listener : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& request) override {
        requests.push_back(request);
    }
    void OnResponse(const std::shared_ptr<SipResponse>&) override {}
    void OnExceptions(const std::vector<SipParsingException>&) override {}
    void OnKeepAlive() override {}

    std::vector<std::shared_ptr<SipRequest>> requests;
};

// Answers the policy's questions from the flag byte alone. It holds no other state, so one request
// cannot change the answers given for the next.
class Host : public endpoint::IncomingPolicyHost {
public:
    explicit Host(std::uint8_t flags) : m_flags(flags) {}

    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override {
        return (m_flags & 0x01) != 0 ? KDCM_LyncServer : KDCM_Standard;
    }
    // The shift and mask let flag bits 0x08, 0x20 and 0x40 through as policy bits 0x04, 0x10 and
    // 0x20; flags 0x68 give 0x34. Two of them are shared: 0x20 also selects TLS for the hop, and
    // 0x40 also sets domain-calls-only.
    std::uint32_t GetMediaEncryptionPolicy() const override { return (m_flags >> 1) & 0x34; }
    int GetSIPProxyMode() const override { return (m_flags & 0x02) != 0 ? 1 : 0; }
    bool GetSIPProxyDomainCallsOnly() const override { return (m_flags & 0x40) != 0; }
    // Must stay equal to the address the hop gets under flag 0x04, or no input would produce a hop
    // that matches a proxy.
    std::vector<zor::net::inet_address> GetProxyAddresses() const override {
        return {zor::net::inet_address::from_string("198.51.100.7:5060")};
    }
    bool IsRegistrationFlow(const zor::sip::Hop&) const override { return false; }
    bool IsNetworkingDown() const override { return false; }
    bool IsCSTASessionEnabled() const override { return (m_flags & 0x80) != 0; }
    HardwareHandler* GetHardwareHandler() const override { return nullptr; }
    endpoint::IncomingCalls* GetIncomingCalls() override { return nullptr; }
    // Hands back to the real policy code with this host, so a callback from the policy is fuzzed
    // too instead of getting a canned status.
    SipStatusCode AcceptNewCall() override {
        return endpoint::IncomingPolicy::AcceptNewCall(*this);
    }
    SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) override {
        return endpoint::IncomingPolicy::ProcessLyncInvite(request);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCSTASessionForInvite(
        zor::sip::SipInviteService&, const std::shared_ptr<SipRequest>&) override {
        return nullptr;
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnConfInvite(
        const zor::sip::Hop&, zor::sip::SipInviteService&,
        const std::shared_ptr<SipRequest>&) override {
        return nullptr;
    }
    SipContact CreateLocalContact(const SipURL& url, bool) override {
        return SipContact(SipAddress(url));
    }

private:
    std::uint8_t m_flags;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A function-local static runs the installation once per process, before the first message is
    // parsed.
    static const bool installed = [] {
        zor::sip::InstallSdpSessionFactory();
        return true;
    }();
    (void)installed;
    // The flag byte must exist before it is read; a single byte is enough and gives the handler an
    // empty datagram.
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    Listener listener;
    {
        // The handler holds a plain pointer to the listener, so it lives in an inner scope and is
        // gone before the listener. The requests outlive it through their shared pointers.
        SipMessageHandler handler(true);
        handler.m_listeners.insert(&listener);
        handler.OnInput(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    Host host(flags);
    const zor::sip::Hop hop((flags & 0x20) != 0 ? SipTransportType::TLS : SipTransportType::UDP,
                            zor::net::inet_address::from_string(
                                (flags & 0x04) != 0 ? "198.51.100.7:5060" : "192.0.2.1:5070"),
                            zor::net::inet_address::from_string("192.0.2.2:5060"));
    for (const auto& request : listener.requests) {
        // Message session offers skip the acceptance steps but still go through the three checks
        // below.
        if (!endpoint::InviteService::IsMessageSessionOffer(*request)) {
            endpoint::IncomingPolicy::AcceptRequest(host, hop, request);
        }
        endpoint::IncomingPolicy::ChooseCallKind(*request);
        endpoint::IncomingPolicy::IsFromProxy(host, hop);
        endpoint::MessageService::WasContentTypeAccepted(*request);
    }
    return 0;
}
