#pragma once

// Server transactions (RFC 3261 §17.2): INVITE, the 2xx-until-ACK
// transaction, REFER and non-INVITE.

#include <memory>

#include "zor/sip/SipTransaction.h"
#include "zor/sip/SipValues.h"

class SipServerInviteTransaction : public SipServerTransaction {
public:
    enum State { Initial = 0, Proceeding = 1, Completed = 2, Confirmed = 3 };

    class Callback : public SipTransaction::Callback {
    public:
        virtual void OnCancelRequest() = 0;
    };

    SipServerInviteTransaction(const std::shared_ptr<SipRequest>& request, const zor::sip::Hop& hop,
                               const std::string& toTag,
                               const std::shared_ptr<SipAuthentication>& authentication,
                               const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipServerInviteTransaction() override;

    void Start();
    void TransmitProvisionalResponse(const std::shared_ptr<SipResponse>& response, bool repeat);
    // Sends the 2xx and deletes the transaction.
    void TransmitPositiveResponse(const std::shared_ptr<SipResponse>& response);
    void TransmitNegativeResponse(const std::shared_ptr<SipResponse>& response);

    void OnRetransmit() override;
    void OnTimeout() override;
    void OnRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    int GetState() const { return m_nState; }

protected:
    // The REFER variant shares the state machine.
    SipServerInviteTransaction(const char* className, const std::shared_ptr<SipRequest>& request,
                               const zor::sip::Hop& hop, const std::string& toTag,
                               const std::shared_ptr<SipAuthentication>& authentication,
                               const std::shared_ptr<SipTransaction::Callback>& callback);
    void NotifyCancel();
    void OnAck();
    void OnCancel(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    // A request of the transaction's own method again; the INVITE resends
    // the last response.
    virtual void OnRepeatedRequest(const zor::sip::Hop& hop, SipMethod::Method method);
    // Sends a provisional response; with `repeat` it goes again every
    // ProvisionalRepeatInterval until the next response. A failed send arms
    // nothing unless `repeatUnsent`.
    void SendProvisional(const std::shared_ptr<SipResponse>& response, bool repeat,
                         bool repeatUnsent);
    // Sets the state and arms its timers (RFC 3261 §17.2.1): Completed
    // resends the final response (G, unreliable hops only) until the ACK
    // wait ends (H); Confirmed stops the resends until timer I.
    void Enter(State state);

    int m_nState = Initial;
    unsigned m_nInterval = 0;
};

class SipServerReferTransaction : public SipServerInviteTransaction {
public:
    using Callback = SipServerInviteTransaction::Callback;

    SipServerReferTransaction(const std::shared_ptr<SipRequest>& request, const zor::sip::Hop& hop,
                              const std::string& toTag,
                              const std::shared_ptr<SipAuthentication>& authentication,
                              const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipServerReferTransaction() override;

    // A failed send still arms the repeat.
    void TransmitProvisionalResponse(const std::shared_ptr<SipResponse>& response, bool repeat);
    // Sends the 2xx; the owner deletes the transaction.
    void TransmitPositiveResponse(const std::shared_ptr<SipResponse>& response);
    // TransmitNegativeResponse is the INVITE's; the owner usually deletes the
    // transaction before the ACK wait ends.

protected:
    void OnRepeatedRequest(const zor::sip::Hop& hop, SipMethod::Method method) override;
};

class SipServerAckTransaction : public SipServerTransaction {
public:
    class Callback : public SipTransaction::Callback {
    public:
        virtual void OnConfirmed(const std::shared_ptr<SipRequest>& ack) = 0;
        virtual void OnAckTimeout() = 0;
    };

    // Keeps sending the 2xx to the INVITE until its ACK arrives.
    SipServerAckTransaction(const std::shared_ptr<SipRequest>& invite, const zor::sip::Hop& hop,
                            const std::string& toTag, const std::shared_ptr<SipResponse>& response,
                            const std::shared_ptr<SipAuthentication>& authentication,
                            const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipServerAckTransaction() override;

    void Start();

    void OnRetransmit() override;
    void OnTimeout() override;
    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override;
    void OnRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override;

private:
    unsigned m_nInterval = 0;
};

class SipServerGenericTransaction : public SipServerTransaction {
public:
    enum State { Initial = 0, Trying = 1, Proceeding = 2, Completed = 3 };

    class Callback : public SipTransaction::Callback {
    public:
        virtual void OnCancelRequest() = 0;
    };

    SipServerGenericTransaction(const std::shared_ptr<SipRequest>& request,
                                const zor::sip::Hop& hop, const std::string& toTag,
                                const std::shared_ptr<SipAuthentication>& authentication,
                                const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipServerGenericTransaction() override;

    void Start();
    void TransmitProvisionalResponse(const std::shared_ptr<SipResponse>& response);
    void TransmitFinalResponse(const std::shared_ptr<SipResponse>& response);

    void OnRetransmit() override {}
    void OnTimeout() override;
    void OnRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    int GetState() const { return m_nState; }

private:
    int m_nState = Initial;
};
