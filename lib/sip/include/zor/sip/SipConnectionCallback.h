#pragma once

namespace zor::sip {
class Hop;
}

// Told about the connection of a hop (TCP and TLS); every operation does
// nothing unless overridden.
class SipConnectionCallback {
public:
    virtual void onConnected(const zor::sip::Hop& hop);
    virtual void onConnectFailed(const zor::sip::Hop& hop);
    virtual void onDisconnected(const zor::sip::Hop& hop);
    virtual ~SipConnectionCallback();
};
