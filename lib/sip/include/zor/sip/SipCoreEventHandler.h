#pragma once

// The interface of the SIP core's owner.
class SipCoreEventHandler {
public:
    // The stack hit a network error it cannot recover from; the owner resets
    // the SIP subsystem.
    virtual void OnSipFatalNetworkError() = 0;
    virtual ~SipCoreEventHandler() = default;
};
