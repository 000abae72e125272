#pragma once

// The presentation token passed between the two ends of a call: request,
// release, grant, reject and owner messages. A kind supplies the transport;
// what arrives is reported to the listener.
//
// Engine thread only.

#include <cstdint>

#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}

namespace presentation {

enum class TokenControlType : std::int32_t {
    SIP_DUAL = 0,
    BFCP = 1,
    H323 = 2,
};

// "SIP_DUAL", "BFCP", "H323"; "UNKNOWN" otherwise.
const char* to_string(TokenControlType type);

class TokenControlListener {
public:
    virtual ~TokenControlListener() = default;

    // The peer asks for the token.
    virtual void OnReceiveTokenControlRequest() = 0;
    // The peer gives it up (or the kind takes a failed grant as that).
    virtual void OnReceiveTokenControlRelease() = 0;
    // The peer granted our request.
    virtual void OnReceiveTokenControlGranted() = 0;
    // Our release was answered.
    virtual void OnReceiveTokenControlReleased() = 0;
    // The peer refused our request, or it could not be delivered.
    virtual void OnReceiveTokenControlRejected() = 0;
    // The peer announces that it presents.
    virtual void OnReceiveTokenControlOwner() = 0;
    // Our owner announcement was acknowledged.
    virtual void OnReceiveTokenControlOwnerResponse() = 0;
};

class TokenControl {
public:
    TokenControl();
    TokenControl(const TokenControl&) = delete;
    TokenControl& operator=(const TokenControl&) = delete;
    virtual ~TokenControl();

    virtual TokenControlType GetType() const = 0;

    // Not owned; null clears.
    void SetTokenControlListener(TokenControlListener* listener);
    TokenControlListener* GetTokenControlListener() const { return m_listener; }

    // Each runs its hook once per transition.
    void Start();
    void Stop();
    bool IsStarted() const { return m_started; }

    // Dropped with a warning unless started.
    void SendRequestTokenControl();
    void SendReleaseTokenControl();
    void SendGrantTokenControl();
    void SendRejectTokenControl();
    void SendOwnerTokenControl();

protected:
    virtual void OnStart() = 0;
    virtual void OnStop() = 0;
    virtual void OnSendRequestTokenControl() = 0;
    virtual void OnSendReleaseTokenControl() = 0;
    virtual void OnSendGrantTokenControl() = 0;
    virtual void OnSendRejectTokenControl() = 0;
    virtual void OnSendOwnerTokenControl() = 0;

    // To the listener when one is set; not tied to the started flag.
    void RiseOnReceiveTokenControlRequest();
    void RiseOnReceiveTokenControlRelease();
    void RiseOnReceiveTokenControlGranted();
    void RiseOnReceiveTokenControlReleased();
    void RiseOnReceiveTokenControlRejected();
    void RiseOnReceiveTokenControlOwner();
    void RiseOnReceiveTokenControlOwnerResponse();

    zor::log::Category& GetTokenLog() const { return m_log; }

    zor::base::SequenceGuard m_sequence;

private:
    zor::log::Category& m_log;
    TokenControlListener* m_listener = nullptr;
    bool m_started = false;
};

}  // namespace presentation
