#pragma once

// The dialog through which the Lync conference control drives a focus with
// C3P: the first request in the INVITE, every further one in an INFO on the
// dialog (one at a time, in order), and the answers to the focus's own C3P
// requests. The bodies are the owner's; this class only carries them.

#include <memory>
#include <string>

#include "zor/msproto/ConfSession.h"

namespace zor::msproto {

class C3PConfSession : public ConfSession {
public:
    C3PConfSession(const std::string& callId, APPService* owner,
                   const zor::sip::IEndpointInfo* endpointInfo);
    ~C3PConfSession() override;

    // Opens the dialog with `body` as the INVITE's body (none when empty);
    // false unless Idle.
    bool Invite(const std::string& body);
    // Queues `body` for an INFO on the dialog.
    void SendC3PRequest(std::string body);
    // Answers the focus's INFO `request` with 200 and `body` (none when
    // empty); nothing once it is answered or without a dialog.
    void SendC3PResponse(const std::shared_ptr<SipRequest>& request, const std::string& body);
};

}  // namespace zor::msproto
