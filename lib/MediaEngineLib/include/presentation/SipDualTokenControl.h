#pragma once

// Token messages as INFO requests on a SIP call's dialog. Received INFO
// bodies and the outcomes of its own INFO requests reach it through the
// call's INFO signals, connected from Start to Stop.
//
// Held by a shared pointer: while started, the call's signals keep it alive,
// so Start and Stop are called through a reference of the caller's own.

#include <cstdint>
#include <memory>

#include "presentation/SipDualTokenMessages.h"
#include "presentation/TokenControl.h"
#include "zor/sip/PointCall.h"

class SipResponse;

namespace presentation {

class SipDualTokenControl : public TokenControl,
                            public std::enable_shared_from_this<SipDualTokenControl> {
public:
    // The call is not owned and may be null (nothing is then sent).
    explicit SipDualTokenControl(zor::sip::PointCall* call);
    ~SipDualTokenControl() override;

    TokenControlType GetType() const override { return TokenControlType::SIP_DUAL; }

    // The most recent message handed to the call; None once its outcome came.
    TokenMessage GetLastSentMessage() const { return m_lastSent; }

    // The call's INFO signals.
    void on_sip_info_received(zor::sip::Call::Dialog* dialog);
    void on_sip_info_response_received(zor::sip::Call::InfoClient* client,
                                       const std::shared_ptr<SipResponse>& response);
    void on_sip_info_response_failed(zor::sip::Call::InfoClient* client);
    // A received token body.
    void on_receive_info_message(const std::string& body);

protected:
    void OnStart() override;
    void OnStop() override;
    void OnSendRequestTokenControl() override;
    void OnSendReleaseTokenControl() override;
    void OnSendGrantTokenControl() override;
    void OnSendRejectTokenControl() override;
    void OnSendOwnerTokenControl() override;

private:
    void send_message(TokenMessage message);
    // The outcome of the INFO that carried `sent`.
    void on_receive_info_message_response(TokenMessage sent);
    void on_receive_info_message_failed(TokenMessage sent);
    // The token message an INFO of ours carried; None for other bodies.
    static TokenMessage SentMessage(const zor::sip::Call::InfoClient* client);

    zor::sip::PointCall* m_call;
    zor::log::Category& m_log;
    TokenMessage m_lastSent = TokenMessage::None;
    std::uint64_t m_infoReceived = 0;
    std::uint64_t m_infoResponse = 0;
    std::uint64_t m_infoFailed = 0;
};

}  // namespace presentation
