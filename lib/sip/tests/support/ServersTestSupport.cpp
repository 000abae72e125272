/*
 * Turns a described peer request into wire text, picks responses out of what the fixture's env
 * recorded as sent, and makes the acceptors of the test INVITE service. Those acceptors log into
 * the service's own events vector, so the service must outlive them.
 */
#include "ServersTestSupport.h"

#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCallContext.h"

namespace zor::sip::test {

std::string PeerRequest::Text() const {
    // Content-Length is counted from the body, so one given in extra would be a second.
    // Content-Type is written only when there is a body.
    std::string text = method + " " + uri +
                       " SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=" +
                       branch + "\r\nTo: " + to + (toTag.empty() ? "" : ";tag=" + toTag) +
                       "\r\nFrom: <sip:alice@192.0.2.1>;tag=" + fromTag + "\r\nCall-ID: " + callId +
                       "\r\nCSeq: " + std::to_string(cseq) + " " + method +
                       "\r\nContact: <sip:alice@192.0.2.1:5070>\r\nMax-Forwards: 70\r\n" + extra;
    if (!body.empty()) {
        text += "Content-Type: " + contentType + "\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

std::vector<Sent> ServersFixture::SentWithCode(int code) const {
    std::vector<Sent> out;
    for (const auto& s : env->sent) {
        // The kind is checked first because the cast to SipResponse is unchecked and would be
        // wrong for a request.
        if (!s.isRequest &&
            std::static_pointer_cast<SipResponse>(s.message)->GetStatus().GetCode() == code) {
            out.push_back(s);
        }
    }
    return out;
}

std::shared_ptr<SipResponse> ServersFixture::LastResponse() const {
    auto all = SentResponses();
    return all.empty() ? nullptr : all.back();
}

std::string ServersFixture::ToTag(const SipMessagePart& message) {
    const auto* to =
        static_cast<const SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, message.m_Headers));
    return to ? to->m_Address.GetTag() : std::string();
}

std::shared_ptr<SipInviteRequestAcceptor> TestInviteService::CreateInviteRequestAcceptor(
    const Hop& /*hop*/, const std::shared_ptr<SipRequest>& /*request*/) {
    if (!createAcceptor) {
        return nullptr;
    }
    CallElement dialog(std::make_shared<SipCallContext>(*GetContext(), false));
    acceptor = std::make_shared<RecordingAcceptor>(dialog, this, &events);
    if (dropInHook) {
        // This drops the service's pointer while OnSrvInvite is still running; from then on the
        // acceptor lives only through copies of the pointer returned below.
        acceptor->onInvite = [this] { acceptor.reset(); };
    }
    return acceptor;
}

}  // namespace zor::sip::test
