#include "zor/sip/SipTransaction.h"

#include <algorithm>

#include "transaction/TransactionEnvironment.h"
#include "zor/base/Exception.h"
#include "zor/log/Context.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipValueHeaders.h"

using zor::sip::Hop;
using zor::sip::transaction::Environment;
using zor::sip::transaction::GetEnvironment;

uint32_t SipTransaction::m_nIDCounter = 0;

namespace {

Environment& RequireEnvironment() {
    Environment* environment = GetEnvironment();
    if (!environment) {
        throw zor::base::InvalidOperationException("SIP transaction without a SIP core");
    }
    return *environment;
}

}  // namespace

// --- Callback ---

SipTransaction::Callback::~Callback() {
    // The transactions live on and report to nobody.
    for (SipTransaction* transaction : m_Transactions) {
        transaction->m_pCallback.reset();
    }
}

void SipTransaction::Callback::AddTransaction(SipTransaction* transaction) {
    m_Transactions.push_back(transaction);
}

void SipTransaction::Callback::RemoveTransaction(SipTransaction* transaction) {
    auto it = std::find(m_Transactions.begin(), m_Transactions.end(), transaction);
    if (it != m_Transactions.end()) {
        m_Transactions.erase(it);
    }
}

SipTransaction* SipTransaction::Callback::GetTransaction(uint32_t cseq) const {
    for (SipTransaction* transaction : m_Transactions) {
        const auto& request = transaction->GetRequest();
        if (!request) {
            continue;
        }
        const auto* header = CSeqOf(request->m_Headers);
        if (header && header->m_CSeq.m_nNumber == cseq) {
            return transaction;
        }
    }
    return nullptr;
}

// --- TransactionTimer ---

SipTransaction::TransactionTimer::TransactionTimer(boost::asio::io_context& loop,
                                                   SipTransaction* transaction)
    : zor::base::Timer(loop), m_pTransaction(transaction) {}

SipTransaction::TransactionTimer::~TransactionTimer() {
    Shutdown();
}

void SipTransaction::TransactionTimer::OnExpired() {
    // May delete the transaction and so this timer.
    m_pTransaction->OnTimer(this);
}

// --- SipTransaction ---

SipTransaction::SipTransaction(const char* name, bool isAck,
                               const std::shared_ptr<SipRequest>& request, const Hop& hop,
                               const std::shared_ptr<Callback>& callback)
    : m_Log(zor::log::Category::GetInstance("sip.transaction")),
      m_Timeout(RequireEnvironment().DefaultTimeout()),
      m_nNumber(++m_nIDCounter),
      m_pRequest(request),
      m_Hop(hop),
      m_pCallback(callback) {
    if (m_pCallback) {
        m_pCallback->AddTransaction(this);
    }
    const std::string method =
        isAck ? SipMethod(SipMethod::ACK).GetToken()
              : (request ? request->GetMethod().GetToken() : std::string("??????"));
    m_pDescription = std::make_shared<const std::string>(std::string(name) + " " + method + " " +
                                                         std::to_string(m_nNumber));
    boost::asio::io_context& loop = GetEnvironment()->Loop();
    m_sequence.Bind(&loop);
    m_pRetransmitTimer = std::make_unique<TransactionTimer>(loop, this);
    m_pTimeoutTimer = std::make_unique<TransactionTimer>(loop, this);
}

SipTransaction::~SipTransaction() {
    m_pRetransmitTimer.reset();
    m_pTimeoutTimer.reset();
    if (auto callback = std::move(m_pCallback)) {
        callback->RemoveTransaction(this);
    }
}

void SipTransaction::OnTimer(TransactionTimer* timer) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    if (timer == m_pRetransmitTimer.get()) {
        OnRetransmit();
    } else {
        OnTimeout();
    }
}

void SipTransaction::StartRetransmit(unsigned ms) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pRetransmitTimer->expires_from_now(ms);
}

void SipTransaction::ContinueRetransmit(unsigned ms) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Counted from the arming that just expired, so a late loop does not push
    // every later retransmission back; a whole interval late starts afresh.
    const auto next = m_pRetransmitTimer->get_expiration_time() + std::chrono::milliseconds(ms);
    if (next > TransactionTimer::clock::now()) {
        m_pRetransmitTimer->expires_at(next);
    } else {
        m_pRetransmitTimer->expires_from_now(ms);
    }
}

void SipTransaction::StartTimeout(unsigned ms) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pTimeoutTimer->expires_from_now(ms);
}

void SipTransaction::StopRetransmit() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pRetransmitTimer->is_started()) {
        m_pRetransmitTimer->stop();
    }
}

void SipTransaction::StopTimeout() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pTimeoutTimer->is_started()) {
        m_pTimeoutTimer->stop();
    }
}

bool SipTransaction::IsRetransmitArmed() const {
    return m_pRetransmitTimer->is_started();
}

bool SipTransaction::IsTimeoutArmed() const {
    return m_pTimeoutTimer->is_started();
}

bool SipTransaction::Transmit(const std::shared_ptr<SipMessage>& message, bool isRequest) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Environment* environment = GetEnvironment();
    return environment && message && environment->Transmit(m_Hop, message, isRequest);
}

// --- SipClientTransaction ---

SipClientTransaction::SipClientTransaction(const std::shared_ptr<SipRequest>& request,
                                           const Hop& hop,
                                           const std::shared_ptr<SipAuthentication>& authentication,
                                           const std::shared_ptr<Callback>& callback)
    : SipTransaction("Client", false, request, hop, callback), m_pAuthentication(authentication) {
    GetEnvironment()->AddClientTransaction(this);
}

SipClientTransaction::~SipClientTransaction() {
    if (Environment* environment = GetEnvironment()) {
        environment->RemoveClientTransaction(this);
    }
}

void SipClientTransaction::SendFirstRequest(unsigned& interval) {
    if (!TransmitRequest()) {
        StartTimeout(0);
        return;
    }
    if (!m_Hop.isReliable()) {
        interval = m_Timeout.T1;
        StartRetransmit(interval);
    }
    StartTimeout(m_Timeout.TransactionTimeout);
}

void SipClientTransaction::RetransmitRequest(zor::log::FormatString<int> retransmitting,
                                             unsigned& interval, unsigned cap) {
    m_Log.Info(retransmitting, static_cast<int>(interval));
    TransmitRequest();
    interval = std::min(cap, interval * 2);
    ContinueRetransmit(interval);
}

bool SipClientTransaction::TransmitRequest() {
    return Transmit(m_pRequest, true);
}

bool SipClientTransaction::MatchResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto& request = GetMatchRequest();
    return response && request && response->Matches(*request);
}

bool SipClientTransaction::IsOnHop(const Hop& hop) const {
    return m_Hop == hop;
}

bool SipClientTransaction::CheckResponseAuthentication(
    const std::shared_ptr<SipResponse>& response) {
    if (!m_pAuthentication) {
        return true;
    }
    Environment* environment = GetEnvironment();
    if (!environment || environment->VerifyResponse(*m_pAuthentication, response)) {
        return true;
    }
    m_Log.Notice("%s: response authentication failed", "OnResponse");
    // Challenges start and restart the negotiation, so they always reach the
    // owner; so does a 403 before the association is established.
    const int code = response->GetStatus().GetCode();
    if (code == 401 || code == 407) {
        return true;
    }
    return code == 403 && !environment->IsEstablished(*m_pAuthentication);
}

// --- SipServerTransaction ---

SipServerTransaction::SipServerTransaction(bool isAck, const std::shared_ptr<SipRequest>& request,
                                           const Hop& hop, const std::string& toTag,
                                           const std::shared_ptr<SipAuthentication>& authentication,
                                           const std::shared_ptr<Callback>& callback)
    : SipTransaction("Server", isAck, request, hop, callback),
      m_sToTag(toTag),
      m_pAuthentication(authentication) {
    GetEnvironment()->AddServerTransaction(this);
}

SipServerTransaction::~SipServerTransaction() {
    if (Environment* environment = GetEnvironment()) {
        environment->RemoveServerTransaction(this);
    }
}

bool SipServerTransaction::MatchRequest(const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!request || !m_pRequest) {
        return false;
    }
    switch (request->GetMethod().GetMethod()) {
        case SipMethod::CANCEL:
            // A transaction of a CANCEL itself takes the CANCEL's retransmissions.
            if (m_pRequest->GetMethod().GetMethod() == SipMethod::CANCEL) {
                return request->Matches(*m_pRequest);
            }
            return request->CancelMatches(*m_pRequest);
        case SipMethod::ACK:
            if (m_pRequest->GetMethod().GetMethod() == SipMethod::INVITE) {
                return m_pLastResponse && request->AckMatches(*m_pRequest, *m_pLastResponse, true);
            }
            return request->Matches(*m_pRequest);
        default:
            return request->Matches(*m_pRequest);
    }
}

bool SipServerTransaction::TransmitResponse() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return TransmitResponseOn(m_Hop);
}

bool SipServerTransaction::TransmitResponseOn(const Hop& hop) {
    if (!m_pLastResponse) {
        m_Log.Debug("%s: no response to transmit", "TransmitResponse");
        return false;
    }
    Environment* environment = GetEnvironment();
    return environment && environment->Transmit(hop, m_pLastResponse, false);
}

bool SipServerTransaction::TransmitOK(const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return TransmitOKOn(m_Hop, request);
}

bool SipServerTransaction::TransmitOKOn(const Hop& hop,
                                        const std::shared_ptr<SipRequest>& request) {
    auto response = std::make_shared<SipResponse>(SipStatusCode(200), request, SipToken(m_sToTag));
    Environment* environment = GetEnvironment();
    return environment && environment->Transmit(hop, response, false);
}

unsigned SipServerTransaction::DoubledUpToT2(unsigned interval) const {
    return std::min(m_Timeout.T2, interval * 2);
}

bool SipServerTransaction::AcceptRequest(const Hop& hop,
                                         const std::shared_ptr<SipRequest>& request) {
    if (m_pAuthentication) {
        Environment* environment = GetEnvironment();
        if (environment && !environment->VerifyRequest(*m_pAuthentication, request)) {
            m_Log.Notice("%s: response authentication failed, ignoring the response", "OnRequest");
            return false;
        }
    }
    // Over UDP the transaction stays on the hop of the request that created
    // it; a retransmission from elsewhere is answered on its own hop.
    if (hop != m_Hop && m_Hop.isReliable()) {
        m_Log.Info("Changing the hop");
        m_Hop = hop;
    }
    return true;
}
