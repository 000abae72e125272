/*
 * Holds what the token control variants have in common. Start, Stop and the Send methods check the
 * sequence and the started state, then call a hook that the variant fills in. In the other
 * direction the variant calls the RiseOn methods, which pass the event to the one listener.
 */
#include "presentation/TokenControl.h"

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace presentation {

const char* to_string(TokenControlType type) {
    switch (type) {
        case TokenControlType::SIP_DUAL:
            return "SIP_DUAL";
        case TokenControlType::BFCP:
            return "BFCP";
        case TokenControlType::H323:
            return "H323";
    }
    return "UNKNOWN";
}

TokenControl::TokenControl()
    : m_log(zor::log::Category::GetInstance("presentation.tokencontrol")) {}

// Does not stop the control: the derived part is already gone here, so its OnStop could not run.
// The owner has to call Stop first.
TokenControl::~TokenControl() = default;

// Replaces the previous listener; null detaches it. The pointer is used as it stands, so a
// listener must detach before it is destroyed.
void TokenControl::SetTokenControlListener(TokenControlListener* listener) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_listener = listener;
}

void TokenControl::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "Start");
    if (m_started) {
        return;
    }
    // The flag is set only afterwards, so a Send made from within OnStart is dropped with a
    // warning.
    OnStart();
    m_started = true;
}

void TokenControl::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "Stop");
    if (!m_started) {
        return;
    }
    // The flag is still set here, so OnStop may send a last message.
    OnStop();
    m_started = false;
}

#define ZOR_TOKEN_SEND(Name, Hook)                                  \
    void TokenControl::Name() {                                     \
        ZOR_DCHECK_SEQUENCE(m_sequence);                            \
        FlfTrace trace(m_log, #Name);                               \
        if (!m_started) {                                           \
            m_log.Warn("%s: Token control is not started!", #Name); \
            return;                                                 \
        }                                                           \
        Hook();                                                     \
    }

ZOR_TOKEN_SEND(SendRequestTokenControl, OnSendRequestTokenControl)
ZOR_TOKEN_SEND(SendReleaseTokenControl, OnSendReleaseTokenControl)
ZOR_TOKEN_SEND(SendGrantTokenControl, OnSendGrantTokenControl)
ZOR_TOKEN_SEND(SendRejectTokenControl, OnSendRejectTokenControl)
ZOR_TOKEN_SEND(SendOwnerTokenControl, OnSendOwnerTokenControl)
#undef ZOR_TOKEN_SEND

void TokenControl::RiseOnReceiveTokenControlRequest() {
    // Without a listener the event is dropped, not kept for a later one.
    if (m_listener) {
        m_listener->OnReceiveTokenControlRequest();
    }
}

void TokenControl::RiseOnReceiveTokenControlRelease() {
    if (m_listener) {
        m_listener->OnReceiveTokenControlRelease();
    }
}

void TokenControl::RiseOnReceiveTokenControlGranted() {
    if (m_listener) {
        m_listener->OnReceiveTokenControlGranted();
    }
}

void TokenControl::RiseOnReceiveTokenControlReleased() {
    if (m_listener) {
        m_listener->OnReceiveTokenControlReleased();
    }
}

void TokenControl::RiseOnReceiveTokenControlRejected() {
    if (m_listener) {
        m_listener->OnReceiveTokenControlRejected();
    }
}

void TokenControl::RiseOnReceiveTokenControlOwner() {
    if (m_listener) {
        m_listener->OnReceiveTokenControlOwner();
    }
}

void TokenControl::RiseOnReceiveTokenControlOwnerResponse() {
    if (m_listener) {
        m_listener->OnReceiveTokenControlOwnerResponse();
    }
}

}  // namespace presentation
