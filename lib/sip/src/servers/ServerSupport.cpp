#include "ServerSupport.h"

#include "../transaction/TransactionEnvironment.h"
#include "zor/base/Exception.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip::servers {

std::string ToTagOf(const SipRequest& request) {
    const auto* to = FindHeader<SipHdrTo>(request, SipHeader::HDR_TO);
    return to ? to->m_Address.GetTag() : std::string();
}

std::string RequestUriText(const SipRequest& request) {
    const SipURLBase* uri = request.GetRequestURI();
    return uri ? uri->ToString() : std::string("[none]");
}

bool VerifyRequest(const SipAuthentication& authentication,
                   const std::shared_ptr<SipRequest>& request) {
    if (auto* environment = transaction::GetEnvironment()) {
        return environment->VerifyRequest(authentication, request);
    }
    return authentication.VerifyRequestAuthentication(request);
}

boost::asio::io_context& TransactionLoop() {
    auto* environment = transaction::GetEnvironment();
    if (environment == nullptr) {
        throw zor::base::InvalidOperationException("SIP timer without a SIP core");
    }
    return environment->Loop();
}

bool IsCsta(const std::shared_ptr<SipPayload>& payload) {
    if (!payload) {
        return false;
    }
    const SipMediaType& type = payload->GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_CSTA_XML;
}

void AppendSignalDisposition(SipMessagePart& part) {
    auto header = std::make_shared<SipHdrContentDisposition>();
    header->m_Disposition.m_nType = SipContentDisposition::SIGNAL;
    header->m_Disposition.m_nHandling = SipContentDisposition::HANDLING_REQUIRED;
    part.m_Headers.push_back(header);
}

std::string MaskCrypto(const std::string& text) {
    // a=ice-pwd:<password> goes whole;
    // a=crypto:<tag> <suite> <key-params>...: everything after the suite goes.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t lineEnd = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, lineEnd - pos);
        if (line.rfind("a=crypto:", 0) == 0) {
            std::size_t first = line.find(' ');
            std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
            if (second != std::string::npos) {
                const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';
                const bool lf = !line.empty() && line.back() == '\n';
                line = line.substr(0, second + 1) + "*****" + (crlf ? "\r\n" : (lf ? "\n" : ""));
            }
        }
        if (line.rfind("a=ice-pwd:", 0) == 0) {
            // The ICE password goes whole.
            const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';
            const bool lf = !line.empty() && line.back() == '\n';
            line = std::string("a=ice-pwd:*****") + (crlf ? "\r\n" : (lf ? "\n" : ""));
        }
        out += line;
        pos = lineEnd;
    }
    return out;
}

}  // namespace zor::sip::servers

namespace zor::sip::servers {
bool CanSend() {
    return transaction::GetEnvironment() != nullptr;
}
}  // namespace zor::sip::servers
