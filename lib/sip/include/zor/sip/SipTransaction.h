#pragma once

// The base of every SIP transaction (RFC 3261 §17): the timer set, the two
// one-shot timers, the owner interface, and the two classes through which a
// transaction joins the core's registries. A transaction lives on the loop of
// its environment (the core's dispatcher); its entries check that in debug
// builds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipCoreHandler.h"
#include "zor/sip/SipTimeout.h"

class SipAuthentication;
class SipMessage;
class SipRequest;
class SipResponse;

class SipTransaction : public SipConnectionCallback, private zor::base::NonCopyable {
public:
    class TransactionTimer;

    // The owner side. Owners usually hand themselves in through a shared
    // pointer that does not own them; destroying a callback detaches every
    // transaction still listed, which then reports to nobody.
    class Callback {
    public:
        virtual ~Callback();
        virtual void AddTransaction(SipTransaction* transaction);
        virtual void RemoveTransaction(SipTransaction* transaction);
        // The first listed transaction whose request carries this CSeq number.
        SipTransaction* GetTransaction(uint32_t cseq) const;

    protected:
        std::vector<SipTransaction*> m_Transactions;
    };

    class TransactionTimer : public zor::base::Timer {
    public:
        TransactionTimer(boost::asio::io_context& loop, SipTransaction* transaction);
        ~TransactionTimer() override;

    protected:
        void OnExpired() override;

    private:
        SipTransaction* m_pTransaction;
    };

    ~SipTransaction() override;

    virtual void OnRetransmit() = 0;
    virtual void OnTimeout() = 0;

    void OnTimer(TransactionTimer* timer);
    void StartRetransmit(unsigned ms);
    // Re-arms from the retransmission that just expired (timers A, E, G).
    void ContinueRetransmit(unsigned ms);
    void StartTimeout(unsigned ms);
    void StopRetransmit();
    void StopTimeout();

    const std::string& GetDescription() const { return *m_pDescription; }
    uint32_t GetNumber() const { return m_nNumber; }
    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pRequest; }
    const zor::sip::Hop& GetHop() const { return m_Hop; }
    SipTimeout& GetTimeout() { return m_Timeout; }
    const SipTimeout& GetTimeout() const { return m_Timeout; }
    bool IsRetransmitArmed() const;
    bool IsTimeoutArmed() const;

    static uint32_t m_nIDCounter;

protected:
    SipTransaction(const char* name, bool isAck, const std::shared_ptr<SipRequest>& request,
                   const zor::sip::Hop& hop, const std::shared_ptr<Callback>& callback);

    // Sends through the core; false when the core refused or is gone.
    bool Transmit(const std::shared_ptr<SipMessage>& message, bool isRequest);

    zor::log::Category& m_Log;
    std::shared_ptr<const std::string> m_pDescription;
    SipTimeout m_Timeout;
    uint32_t m_nNumber;
    std::shared_ptr<SipRequest> m_pRequest;
    zor::sip::Hop m_Hop;
    std::unique_ptr<TransactionTimer> m_pRetransmitTimer;
    std::unique_ptr<TransactionTimer> m_pTimeoutTimer;
    std::shared_ptr<Callback> m_pCallback;
    zor::base::SequenceGuard m_sequence;

private:
    friend class Callback;
};

class SipClientTransaction : public SipTransaction, private SipResponseHandler {
public:
    ~SipClientTransaction() override;

    bool TransmitRequest();

    bool MatchResponse(const std::shared_ptr<SipResponse>& response) override;
    bool IsOnHop(const zor::sip::Hop& hop) const override;
    zor::sip::Hop getHop() const override { return m_Hop; }
    void setHop(const zor::sip::Hop& hop) override { m_Hop = hop; }
    const SipRequest* GetHandledRequest() const override { return m_pRequest.get(); }

    SipResponseHandler* AsResponseHandler() { return this; }

protected:
    SipClientTransaction(const std::shared_ptr<SipRequest>& request, const zor::sip::Hop& hop,
                         const std::shared_ptr<SipAuthentication>& authentication,
                         const std::shared_ptr<Callback>& callback);

    // The signature check of a received response. False means the response
    // is dropped, except a 401 or 407 (always passed on) and a 403 while the
    // security association is not yet established.
    bool CheckResponseAuthentication(const std::shared_ptr<SipResponse>& response);
    // Sends the request and arms the timers: retransmission from T1 on an
    // unreliable hop (`interval` set to it), then the transaction time-out.
    // A first send that fails is reported as a time-out on a later loop
    // turn, never inside the owner's own Start; deleting the transaction
    // first cancels it.
    void SendFirstRequest(unsigned& interval);
    // Timers A and E: sends the request again with the line `retransmitting`
    // (given the interval that expired) and re-arms from that expiry with the
    // interval doubled, at most `cap`.
    void RetransmitRequest(zor::log::FormatString<int> retransmitting, unsigned& interval,
                           unsigned cap);
    // The request responses are matched against.
    virtual const std::shared_ptr<SipRequest>& GetMatchRequest() const { return m_pRequest; }

    std::shared_ptr<SipAuthentication> m_pAuthentication;
};

class SipServerTransaction : public SipTransaction, private SipRequestHandler {
public:
    ~SipServerTransaction() override;

    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override;
    zor::sip::Hop getHop() const override { return m_Hop; }
    void setHop(const zor::sip::Hop& hop) override { m_Hop = hop; }

    bool TransmitResponse();
    bool TransmitOK(const std::shared_ptr<SipRequest>& request);

    const std::shared_ptr<SipResponse>& GetLastResponse() const { return m_pLastResponse; }
    SipRequestHandler* AsRequestHandler() { return this; }
    const SipRequest* GetHandledRequest() const override { return m_pRequest.get(); }

protected:
    SipServerTransaction(bool isAck, const std::shared_ptr<SipRequest>& request,
                         const zor::sip::Hop& hop, const std::string& toTag,
                         const std::shared_ptr<SipAuthentication>& authentication,
                         const std::shared_ptr<Callback>& callback);

    // The common front of OnRequest: false when the request fails its
    // authentication check; otherwise follows the hop it came on where the
    // transport allows.
    bool AcceptRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    // Sends the last response, or a 200 to the request, on the given hop.
    bool TransmitResponseOn(const zor::sip::Hop& hop);
    bool TransmitOKOn(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    // The resend interval after `interval` for timer G and the 2xx resend:
    // doubled, at most T2.
    unsigned DoubledUpToT2(unsigned interval) const;

    std::string m_sToTag;
    std::shared_ptr<SipAuthentication> m_pAuthentication;
    std::shared_ptr<SipResponse> m_pLastResponse;
};
