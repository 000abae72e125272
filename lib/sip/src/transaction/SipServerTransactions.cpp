#include "zor/sip/SipServerTransactions.h"

#include "zor/log/Context.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

using zor::sip::Hop;

namespace {

template <class C>
std::shared_ptr<C> CallbackAs(const std::shared_ptr<SipTransaction::Callback>& callback) {
    return std::dynamic_pointer_cast<C>(callback);
}

SipMethod::Method MethodOf(const SipRequest& request) {
    return request.GetMethod().GetMethod();
}

}  // namespace

// --- INVITE ---

SipServerInviteTransaction::SipServerInviteTransaction(
    const std::shared_ptr<SipRequest>& request, const Hop& hop, const std::string& toTag,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipServerInviteTransaction("SipServerInviteTransaction", request, hop, toTag, authentication,
                                 callback) {}

SipServerInviteTransaction::SipServerInviteTransaction(
    const char* className, const std::shared_ptr<SipRequest>& request, const Hop& hop,
    const std::string& toTag, const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipServerTransaction(false, request, hop, toTag, authentication, callback) {
    m_Log.Trace("%s", className);
}

SipServerInviteTransaction::~SipServerInviteTransaction() {
    StopRetransmit();
    StopTimeout();
}

void SipServerInviteTransaction::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Transaction started");
    m_nState = Proceeding;
}

void SipServerInviteTransaction::TransmitProvisionalResponse(
    const std::shared_ptr<SipResponse>& response, bool repeat) {
    SendProvisional(response, repeat, false);
}

void SipServerInviteTransaction::SendProvisional(const std::shared_ptr<SipResponse>& response,
                                                 bool repeat, bool repeatUnsent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Provisional response ready");
    m_pLastResponse = response;
    if (!TransmitResponse() && !repeatUnsent) {
        return;
    }
    if (repeat) {
        m_nInterval = m_Timeout.ProvisionalRepeatInterval;
        StartRetransmit(m_nInterval);
    } else {
        m_nInterval = 0;
        StopRetransmit();
    }
}

void SipServerInviteTransaction::TransmitPositiveResponse(
    const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    {
        zor::log::Context context(m_pDescription);
        m_Log.Trace("Positive response ready, transaction will be deleted");
        m_pLastResponse = response;
        TransmitResponse();
    }
    delete this;
}

void SipServerInviteTransaction::TransmitNegativeResponse(
    const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Negative response ready");
    m_pLastResponse = response;
    TransmitResponse();
    // The ACK wait starts whatever the send result, so the transaction
    // always ends by its own timer.
    Enter(Completed);
}

void SipServerInviteTransaction::Enter(State state) {
    m_nState = state;
    StopRetransmit();
    switch (state) {
        case Completed:
            // Timer G on an unreliable hop, then timer H.
            if (!m_Hop.isReliable()) {
                m_nInterval = m_Timeout.T1;
                StartRetransmit(m_nInterval);
            }
            StartTimeout(m_Timeout.TransactionTimeout);
            break;
        case Confirmed:
            // Timer I: repeated ACKs are absorbed until it fires.
            StartTimeout(64 * m_Timeout.T1);
            break;
        default:
            break;
    }
}

void SipServerInviteTransaction::OnRetransmit() {
    zor::log::Context context(m_pDescription);
    m_Log.Info("Retransmitting response after %d milliseconds", static_cast<int>(m_nInterval));
    if (!TransmitResponse()) {
        return;
    }
    if (m_nState == Completed) {
        m_nInterval = DoubledUpToT2(m_nInterval);
    }
    ContinueRetransmit(m_nInterval);
}

void SipServerInviteTransaction::OnAck() {
    if (m_nState == Completed) {
        m_Log.Trace("First ACK received, response confirmed");
        Enter(Confirmed);
    } else {
        m_Log.Info("Duplicate ACK received");
    }
}

void SipServerInviteTransaction::NotifyCancel() {
    if (auto callback = CallbackAs<Callback>(m_pCallback)) {
        callback->OnCancelRequest();
    }
}

void SipServerInviteTransaction::OnCancel(const Hop& hop,
                                          const std::shared_ptr<SipRequest>& request) {
    m_Log.Trace("CANCEL received");
    TransmitOKOn(hop, request);
    if (m_nState == Proceeding) {
        NotifyCancel();
    }
}

void SipServerInviteTransaction::OnRequest(const Hop& hop,
                                           const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    if (!request || !AcceptRequest(hop, request)) {
        return;
    }
    switch (const SipMethod::Method method = MethodOf(*request)) {
        case SipMethod::ACK:
            OnAck();
            break;
        case SipMethod::CANCEL:
            OnCancel(hop, request);
            break;
        default:
            OnRepeatedRequest(hop, method);
            break;
    }
}

void SipServerInviteTransaction::OnRepeatedRequest(const Hop& hop, SipMethod::Method method) {
    if (method == SipMethod::INVITE) {
        m_Log.Info("Duplicate INVITE received, retransmitting last response");
        TransmitResponseOn(hop);
    }
}

void SipServerInviteTransaction::OnTimeout() {
    {
        zor::log::Context context(m_pDescription);
        m_Log.Info("Transaction deleted OnTimeout");
    }
    delete this;
}

// --- REFER ---

SipServerReferTransaction::SipServerReferTransaction(
    const std::shared_ptr<SipRequest>& request, const Hop& hop, const std::string& toTag,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipServerInviteTransaction("SipServerReferTransaction", request, hop, toTag, authentication,
                                 callback) {}

SipServerReferTransaction::~SipServerReferTransaction() = default;

void SipServerReferTransaction::TransmitProvisionalResponse(
    const std::shared_ptr<SipResponse>& response, bool repeat) {
    SendProvisional(response, repeat, true);
}

void SipServerReferTransaction::TransmitPositiveResponse(
    const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Positive response ready");
    m_pLastResponse = response;
    TransmitResponse();
}

void SipServerReferTransaction::OnRepeatedRequest(const Hop&, SipMethod::Method method) {
    if (method == SipMethod::REFER) {
        m_Log.Info("Duplicate REFER received, ignoring");
    }
}

// --- ACK (2xx until ACK) ---

SipServerAckTransaction::SipServerAckTransaction(
    const std::shared_ptr<SipRequest>& invite, const Hop& hop, const std::string& toTag,
    const std::shared_ptr<SipResponse>& response,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipServerTransaction(true, invite, hop, toTag, authentication, callback) {
    m_pLastResponse = response;
    m_Log.Trace("SipServerAckTransaction");
}

SipServerAckTransaction::~SipServerAckTransaction() {
    StopRetransmit();
    StopTimeout();
}

void SipServerAckTransaction::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Transaction started");
    // RFC 3261 §13.3.1.4: the 2xx is resent on every transport.
    m_nInterval = m_Timeout.T1;
    StartRetransmit(m_nInterval);
    StartTimeout(64 * m_Timeout.T1);
}

void SipServerAckTransaction::OnRetransmit() {
    zor::log::Context context(m_pDescription);
    m_Log.Info("Retransmitting response after %d milliseconds", static_cast<int>(m_nInterval));
    TransmitResponse();
    m_nInterval = DoubledUpToT2(m_nInterval);
    ContinueRetransmit(m_nInterval);
}

void SipServerAckTransaction::OnTimeout() {
    {
        zor::log::Context context(m_pDescription);
        m_Log.Notice("Transaction timed out and will be deleted");
        if (auto callback = CallbackAs<Callback>(m_pCallback)) {
            callback->OnAckTimeout();
        }
    }
    delete this;
}

bool SipServerAckTransaction::MatchRequest(const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!request || !m_pRequest) {
        return false;
    }
    if (MethodOf(*request) == SipMethod::ACK && MethodOf(*m_pRequest) == SipMethod::INVITE) {
        return m_pLastResponse && request->AckMatches(*m_pRequest, *m_pLastResponse, false);
    }
    return request->Matches(*m_pRequest);
}

void SipServerAckTransaction::OnRequest(const Hop& hop,
                                        const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    if (!request || !AcceptRequest(hop, request)) {
        return;
    }
    switch (MethodOf(*request)) {
        case SipMethod::ACK:
            m_Log.Trace("ACK received");
            if (auto callback = CallbackAs<Callback>(m_pCallback)) {
                callback->OnConfirmed(request);
            }
            delete this;
            return;
        case SipMethod::INVITE:
            m_Log.Info("Duplicate INVITE received, retransmitting response");
            TransmitResponseOn(hop);
            return;
        default:
            return;
    }
}

// --- non-INVITE ---

SipServerGenericTransaction::SipServerGenericTransaction(
    const std::shared_ptr<SipRequest>& request, const Hop& hop, const std::string& toTag,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipServerTransaction(false, request, hop, toTag, authentication, callback) {
    m_Log.Trace("SipServerGenericTransaction");
}

SipServerGenericTransaction::~SipServerGenericTransaction() {
    StopRetransmit();
    StopTimeout();
}

void SipServerGenericTransaction::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Transaction started");
    m_nState = Trying;
}

void SipServerGenericTransaction::TransmitProvisionalResponse(
    const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Provisional response ready");
    m_nState = Proceeding;
    m_pLastResponse = response;
    TransmitResponse();
}

void SipServerGenericTransaction::TransmitFinalResponse(
    const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Final response ready");
    m_nState = Completed;
    m_pLastResponse = response;
    TransmitResponse();
    // The linger runs whatever the send result, so the transaction always
    // ends by its own timer.
    StartTimeout(m_Timeout.LingerTimeout);
}

void SipServerGenericTransaction::OnRequest(const Hop& hop,
                                            const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    if (!request || !AcceptRequest(hop, request)) {
        return;
    }
    const SipMethod::Method method = MethodOf(*request);
    // The transaction of a CANCEL answers its retransmission like any other.
    if (method == SipMethod::CANCEL && MethodOf(*m_pRequest) != SipMethod::CANCEL) {
        m_Log.Info("CANCEL received");
        TransmitOKOn(hop, request);
        if (m_nState == Trying || m_nState == Proceeding) {
            m_Log.Info("Canceling the request");
            if (auto callback = CallbackAs<Callback>(m_pCallback)) {
                callback->OnCancelRequest();
            }
        }
        return;
    }
    if (method == SipMethod::ACK) {
        m_Log.Info("ACK for negative reply received, do nothing");
        return;
    }
    if (m_nState == Proceeding || m_nState == Completed) {
        m_Log.Info("Duplicate request received, retransmitting the response");
        TransmitResponseOn(hop);
    } else {
        m_Log.Info("Duplicate request received and ignored");
    }
}

void SipServerGenericTransaction::OnTimeout() {
    {
        zor::log::Context context(m_pDescription);
        m_Log.Trace("Transaction finished and deleted");
    }
    delete this;
}
