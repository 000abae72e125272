#pragma once

// A received conference invitation as the flavour-independent conference
// code sees it: what it offers, where its focus is, and the answers to it.

#include <string>

class SipStatusCode;

namespace conference {

class InviteSession {
public:
    virtual ~InviteSession() = default;

    virtual bool IsAudioAvailable() const = 0;
    virtual bool IsVideoAvailable() const = 0;
    virtual bool IsInstantMessagingAvailable() const = 0;
    virtual std::string GetFocusURI() const = 0;
    virtual std::string GetConversationID() const = 0;
    virtual void Accept() = 0;
    // Declines the invitation while it is still offered.
    virtual void Reject() = 0;
    virtual void Refuse(const SipStatusCode& status) = 0;
    // Ends the accepted invitation.
    virtual void Bye() = 0;
};

}  // namespace conference
