// Fuzzes what the authentication reads from servers. A first byte below 128
// feeds the rest as an NTLM challenge message: decoded directly and through
// the NTLM engine, whose authenticate message is decoded again and checked.
// Otherwise the rest is header lines of a 401 read by the framing and handed
// to SipAuthentication twice, then applied to a request and a response.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/Base64.h"
#include "zor/sip/NtlmAuth.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void FuzzChallengeMessage(const std::uint8_t* data, std::size_t size) {
    NtlmMessageType2 challenge;
    const bool decoded = challenge.decodeMessage(data, size);
    if (decoded) {
        Check(challenge.m_TargetName.m_nLength <= size);
        Check(challenge.m_TargetInfo.m_nLength <= size);
    }
    NtlmAuth ntlm("DOMAIN", "user", "password");
    const std::string out = ntlm.getResponse(zor::base::b64_encode(data, size));
    Check(out.empty() == !decoded);
    if (out.empty()) {
        return;
    }
    Check(ntlm.GetBlob().size() <= NtlmAuth::Blob::kCapacity);
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> m(zor::base::b64_decode(out, &length));
    Check(m && length >= 64 && std::memcmp(m.get(), "NTLMSSP", 8) == 0 && Get32(m.get() + 8) == 3);
    std::size_t end = 64;
    for (std::size_t field = 12; field <= 52; field += 8) {
        const std::uint16_t len = Get16(m.get() + field);
        const std::uint32_t offset = Get32(m.get() + field + 4);
        Check(offset == end && offset + len <= length);  // fields packed in order, inside
        end += len;
    }
    Check(end == length);
    // The domain field is the challenge's target name (or the domain).
    const std::uint16_t nameLength = Get16(m.get() + 28);
    if (challenge.m_TargetName.m_nLength != 0) {
        Check(nameLength == challenge.m_TargetName.m_nLength &&
              std::memcmp(m.get() + Get32(m.get() + 32), challenge.m_TargetName.m_pData.get(),
                          nameLength) == 0);
    } else {
        Check(nameLength == 12);
    }
    const std::string sig = ntlm.makeSignature("<NTLM><x>", 100);
    Check(sig.size() == 32);
    ntlm.verifySignature(sig, "<NTLM><x>", 100);
}

class Keep : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>&) override {}
    void OnResponse(const std::shared_ptr<SipResponse>& r) override { response = r; }
    void OnExceptions(const std::vector<SipParsingException>&) override {}
    void OnKeepAlive() override {}
    std::shared_ptr<SipResponse> response;
};

void Read(const std::string& text, Keep& keep) {
    SipMessageHandler handler(true);
    handler.m_listeners.insert(&keep);
    handler.OnInput(text.data(), text.size());
}

void FuzzChallengeHeaders(const std::uint8_t* data, std::size_t size) {
    const std::string common =
        "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1\r\n"
        "To: <sip:alice@example.com>;tag=t\r\n"
        "From: <sip:alice@example.com>;tag=f\r\n"
        "Call-ID: c@h\r\nCSeq: 1 REGISTER\r\n";
    const std::string lines(reinterpret_cast<const char*>(data), size);
    Keep keep401;
    Read("SIP/2.0 401 Unauthorized\r\n" + common + lines + "\r\nContent-Length: 0\r\n\r\n",
         keep401);
    if (!keep401.response) {
        return;
    }
    SipAuthentication auth;
    auth.AddUserIdentity("sip:alice@example.com", "DOM\\alice", "pw");
    auth.AddProxyUserIdentity("alice@example.com", "proxy@dom", "pw2");
    auth.SetMSSecurityTokenServiceURI("alice@example.com", "https://sts");
    for (int round = 0; round < 2; ++round) {
        auth.VerifyResponseAuthentication(keep401.response);
        auth.OnAuthFailedResponse(keep401.response);
    }
    // Apply what was set up to a request read from text and to the 401 itself.
    SipMessageHandler handler(true);
    struct KeepRequest : SipMessageListener {
        void OnRequest(const std::shared_ptr<SipRequest>& r) override { request = r; }
        void OnResponse(const std::shared_ptr<SipResponse>&) override {}
        void OnExceptions(const std::vector<SipParsingException>&) override {}
        void OnKeepAlive() override {}
        std::shared_ptr<SipRequest> request;
    } keepRequest;
    handler.m_listeners.insert(&keepRequest);
    const std::string request = "REGISTER sip:example.com SIP/2.0\r\n" + common +
                                "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    handler.OnInput(request.data(), request.size());
    Check(keepRequest.request != nullptr);
    auth.AddRequestAuthentication(keepRequest.request);
    auth.AddRequestAuthentication(keepRequest.request);
    std::size_t credentials =
        SipHeader::CountAll(SipHeader::HDR_AUTHORIZATION, keepRequest.request->m_Headers) +
        SipHeader::CountAll(SipHeader::HDR_PROXY_AUTHORIZATION, keepRequest.request->m_Headers);
    Check(credentials == auth.GetAssociations().size());
    keepRequest.request->ToString();
    auth.VerifyRequestAuthentication(keepRequest.request);
    auto response = keep401.response;
    auth.AddResponseAuthentication(response);
    response->ToString();
    auth.OnAuthForbiddenResponse();
    auth.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    if (data[0] < 128) {
        FuzzChallengeMessage(data + 1, size - 1);
    } else {
        FuzzChallengeHeaders(data + 1, size - 1);
    }
    return 0;
}
