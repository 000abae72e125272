#include "TestPointCall.h"

#include "zor/sip/SipPayloadFactory.h"

namespace zor::sip::test {

std::string PcmuSdp(const std::string& direction, const std::string& host, int port) {
    return "v=0\r\no=- 1 1 IN IP4 " + host + "\r\ns=-\r\nc=IN IP4 " + host +
           "\r\nt=0 0\r\nm=audio " + std::to_string(port) +
           " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" + direction + "\r\n";
}

std::string EmptySdp(const std::string& host) {
    return "v=0\r\no=- 1 1 IN IP4 " + host + "\r\ns=-\r\nc=IN IP4 " + host + "\r\nt=0 0\r\n";
}

std::shared_ptr<SipPayload> SdpPayload(const std::string& text) {
    return std::shared_ptr<SipPayload>(MakeSdpPayload(text, SipMediaType::SUBTYPE_SDP));
}

bool TestPointCall::isHeldSession(const PayloadPtr& payload, bool) const {
    if (!payload) {
        return false;
    }
    const std::string& text = payload->GetData();
    return text.find("a=sendonly") != std::string::npos ||
           text.find("a=inactive") != std::string::npos;
}

void TestPointCall::onTransferOffered() {
    Record("hook onTransferOffered");
    if (onOffered) {
        onOffered(this);
    } else if (acceptsTransfers) {
        AcceptAndCallTarget();
    }
}

void TestPointCall::AcceptAndCallTarget() {
    auto made = std::make_unique<TestPointCall>(targetCallId, endpointInfo, subType);
    made->setLocalAddress(localAddress);
    made->localContact = localContact;
    made->probe = probe;
    transferCall = std::move(made);
    nextCall = transferCall.get();
    transferCall->previousCall = this;
    bool held = false;
    if (!AcceptTransfer(held)) {
        return;
    }
    transferCall->Take();
    if (!held) {
        callTransferTarget();
    }
}

std::vector<std::string> TestPointCall::Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
}

std::vector<std::string> TestPointCall::TakeOnly(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& event : Take()) {
        if (event.rfind(prefix, 0) == 0) {
            out.push_back(event);
        }
    }
    return out;
}

std::shared_ptr<SipInviteRequestAcceptor> TestPointCallInviteService::CreateInviteRequestAcceptor(
    const Hop&, const std::shared_ptr<SipRequest>&) {
    calls.push_back(std::make_unique<TestPointCall>(*this, m_endpoint, SIP_STANDARD));
    calls.back()->autoAnswer = autoAnswer.load();
    if (onOffered) {
        calls.back()->onOffered = onOffered;
    }
    return calls.back()->getInviteRequestAcceptorPtr();
}

}  // namespace zor::sip::test
