#pragma once

// Small helpers shared by the point call's source files.

#include <memory>

#include "zor/sip/CallElement.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipSessions.h"

namespace zor::sip::pointcall {

// The dialog's current sessions, or null.
inline SipSessions* CurrentSessions(Call::Dialog* dialog) {
    return dialog != nullptr ? dialog->GetCurrentSessions().get() : nullptr;
}
inline SipSessions* NewSessions(Call::Dialog* dialog) {
    return dialog != nullptr ? dialog->GetNewSessions().get() : nullptr;
}

inline Call::PayloadPtr RequestSession(SipSessions* sessions) {
    return sessions != nullptr ? Call::PayloadPtr(sessions->requestSession) : nullptr;
}
inline Call::PayloadPtr ResponseSession(SipSessions* sessions) {
    return sessions != nullptr ? Call::PayloadPtr(sessions->responseSession) : nullptr;
}
inline Call::PayloadPtr AckSession(SipSessions* sessions) {
    return sessions != nullptr ? Call::PayloadPtr(sessions->ackSession) : nullptr;
}

// The dialog states in which a BYE ends a confirmed dialog.
inline bool IsConfirmed(CallDialogState state) {
    return state == CallDialogState::ESTABLISHED || state == CallDialogState::REINVITE_PENDING ||
           state == CallDialogState::REINVITE_ACCEPTED;
}

}  // namespace zor::sip::pointcall
