/*
 * Each class carries one request from Start to its end and reports through its own nested
 * Callback. Responses, timer events and lost connections arrive through the overridden On methods,
 * which move the state on and tell the callback. The INVITE class has the most states, since it
 * also acknowledges negative responses and can be cancelled; the last class keeps no state of its
 * own.
 */
#pragma once

// Client transactions (RFC 3261 §17.1): INVITE, non-INVITE, and a request
// that is sent and forgotten.

#include <memory>

#include "zor/sip/SipTransaction.h"

class SipClientInviteTransaction : public SipClientTransaction {
public:
    enum State {
        Initial = 0,
        Calling = 1,
        Proceeding = 2,
        TimedOut = 3,
        // A negative final response has come. Over UDP the server may repeat it until the ACK
        // arrives, so the transaction has to stay for a while to acknowledge repeats.
        Completed = 4,
        // The state RFC 6026 adds for a 2xx: the transaction stays so that repeated or forked 2xx
        // responses still find it.
        Accepted = 5
    };

    class Callback : public SipTransaction::Callback {
    public:
        virtual void OnProvisional(const std::shared_ptr<SipResponse>& response) = 0;
        virtual void OnNegative(const std::shared_ptr<SipResponse>& response) = 0;
        virtual void OnTransactionTimeout() = 0;
        // The ACK of a 2xx is left to the receiver of this call, as RFC 3261 makes it a request
        // outside the transaction. AckNegative covers the other final responses.
        virtual void OnPositive(const std::shared_ptr<SipResponse>& response) = 0;
        virtual void OnTransactionFinished() = 0;
    };

    // The callback is passed as the base type, but GetCallback hands it out as this class's
    // Callback, so pass an object of that type.
    SipClientInviteTransaction(const std::shared_ptr<SipRequest>& request, const zor::sip::Hop& hop,
                               const std::shared_ptr<SipAuthentication>& authentication,
                               const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipClientInviteTransaction() override;

    void Start();

    void OnRetransmit() override;
    void OnTimeout() override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnDisconnected(const zor::sip::Hop& hop) override;
    // The two inherited virtuals differ only in case; forwarding keeps one handler for both.
    void onDisconnected(const zor::sip::Hop& hop) override { OnDisconnected(hop); }

    int GetState() const { return m_nState; }
    const std::shared_ptr<SipRequest>& GetInvite() const { return m_pInvite; }

    // The CANCEL of this INVITE has been sent: in Proceeding the final
    // response is awaited 64 * T1 at most.
    void OnCancelSent();
    // The live INVITE transaction that `cancel` cancels; null when none.
    static SipClientInviteTransaction* FindCancelled(const SipRequest& cancel);

protected:
    const std::shared_ptr<SipRequest>& GetMatchRequest() const override { return m_pInvite; }

private:
    // Builds and sends the ACK of a negative response; true when the
    // transaction is to be deleted now.
    bool AckNegative(const std::shared_ptr<SipResponse>& response);
    // The time-out each state arms when it is entered (RFC 3261 §17.1.1).
    unsigned TimeoutOf(State state) const;
    // Sets the state and arms its time-out.
    void Enter(State state);
    std::shared_ptr<Callback> GetCallback() const;

    // Needed after sending too: the ACK of a negative response repeats its branch, Call-ID and
    // CSeq number.
    std::shared_ptr<SipRequest> m_pInvite;
    int m_nState = Initial;
    // RFC 3261 doubles the INVITE's resend interval without a cap: 500, 1000, 2000, 4000, 8000 ms
    // for a T1 of 500.
    unsigned m_nInterval = 0;
};

class SipClientGenericTransaction : public SipClientTransaction {
public:
    // There is no Proceeding state here, unlike in RFC 3261 §17.1.2.
    enum State { Initial = 0, Trying = 1, Completed = 2 };

    class Callback : public SipTransaction::Callback {
    public:
        virtual void OnProvisionalResponse(const std::shared_ptr<SipResponse>& response);
        // Any final status comes here, errors included; unlike for INVITE, the receiver must look
        // at the code itself.
        virtual void OnFinalResponse(const std::shared_ptr<SipResponse>& response) = 0;
        virtual void OnFailed() = 0;
        // The request went out again (timer E, unreliable transports only).
        virtual void OnRetransmitted();
    };

    SipClientGenericTransaction(const std::shared_ptr<SipRequest>& request,
                                const zor::sip::Hop& hop,
                                const std::shared_ptr<SipAuthentication>& authentication,
                                const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipClientGenericTransaction() override;

    void Start();

    void OnRetransmit() override;
    void OnTimeout() override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnDisconnected(const zor::sip::Hop& hop) override;
    void onDisconnected(const zor::sip::Hop& hop) override { OnDisconnected(hop); }

    int GetState() const { return m_nState; }

private:
    std::shared_ptr<Callback> GetCallback() const;

    int m_nState = Initial;
    // For non-INVITE requests RFC 3261 caps the doubling at T2: 500, 1000, 2000, 4000, 4000 ms
    // with the default timers.
    unsigned m_nInterval = 0;
};

class SipClientFastTransaction : public SipClientTransaction {
public:
    // Has no method for a failure or time-out, so the sender cannot learn of either through it.
    class Callback : public SipTransaction::Callback {
    public:
        virtual void OnProvisionalResponse(const std::shared_ptr<SipResponse>& response) = 0;
        virtual void OnFinalResponse(const std::shared_ptr<SipResponse>& response) = 0;
    };

    SipClientFastTransaction(const std::shared_ptr<SipRequest>& request, const zor::sip::Hop& hop,
                             const std::shared_ptr<SipAuthentication>& authentication,
                             const std::shared_ptr<SipTransaction::Callback>& callback);
    ~SipClientFastTransaction() override;

    void Start();

    // Empty because the request goes out once and is not repeated, even on UDP.
    void OnRetransmit() override {}
    void OnTimeout() override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnDisconnected(const zor::sip::Hop& hop) override;
    void onDisconnected(const zor::sip::Hop& hop) override { OnDisconnected(hop); }

private:
    std::shared_ptr<Callback> GetCallback() const;
};
