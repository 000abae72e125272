/*
 * Runs the client side of SIP transactions in three forms: INVITE, other requests with
 * retransmission, and a fast form that sends up front and arms no timer. Start sends the request;
 * after that responses, timeouts and disconnects move m_nState and report to the owner's callback.
 * Transactions live on the heap and delete themselves when done, so nobody may touch one after an
 * event without knowing that it survived. Live INVITE transactions are also listed in a set
 * guarded by a mutex, where a CANCEL, itself a generic transaction, finds the one it ends.
 */
#include "zor/sip/SipClientTransactions.h"

#include <limits>
#include <mutex>
#include <set>

#include "transaction/TransactionEnvironment.h"
#include "zor/log/Context.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/SipVia.h"

using zor::sip::Hop;
using zor::sip::transaction::GetEnvironment;

namespace {

// Gives null both for a missing callback and for one of another type, which is why every caller
// tests the result before using it.
template <class C>
std::shared_ptr<C> CallbackAs(const std::shared_ptr<SipTransaction::Callback>& callback) {
    return std::dynamic_pointer_cast<C>(callback);
}

std::shared_ptr<SipHeader> CloneHeader(SipHeader::Type type, const SipMessagePart& from) {
    // A missing header gives null, which AckNegative skips. The copy matters because AckNegative
    // changes the CSeq, and the INVITE must keep its own.
    const SipHeader* header = SipHeader::Find(type, from.m_Headers);
    return header ? std::shared_ptr<SipHeader>(header->Clone()) : nullptr;
}

bool IsUdp(const Hop& hop) {
    return hop.getTransport().GetType() == SipTransportType::UDP;
}

// The INVITE client transactions alive, for the CANCEL that ends one.
struct LiveInvites {
    // Guards the set alone, not the transactions in it.
    std::mutex mutex;
    std::set<SipClientInviteTransaction*> transactions;
};

LiveInvites& Invites() {
    static LiveInvites invites;
    return invites;
}

// RFC 3261 9.1: a CANCEL carries the Call-ID, From, CSeq number and top Via
// (so the branch, once the channel has put it on) of the request it cancels.
bool Cancels(const SipRequest& cancel, const SipRequest& invite) {
    const auto* callA =
        static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, cancel.m_Headers));
    const auto* callB =
        static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, invite.m_Headers));
    const auto* cseqA = CSeqOf(cancel.m_Headers);
    const auto* cseqB = CSeqOf(invite.m_Headers);
    const auto* fromA =
        static_cast<const SipHdrFrom*>(SipHeader::Find(SipHeader::HDR_FROM, cancel.m_Headers));
    const auto* fromB =
        static_cast<const SipHdrFrom*>(SipHeader::Find(SipHeader::HDR_FROM, invite.m_Headers));
    // A missing header on either side means no match, and the null tests must come before the
    // comparisons that dereference. Only the CSeq number is compared, as the methods differ by
    // nature: 7 CANCEL belongs to 7 INVITE.
    if (callA == nullptr || callB == nullptr || cseqA == nullptr || cseqB == nullptr ||
        fromA == nullptr || fromB == nullptr ||
        callA->m_CallID.GetText() != callB->m_CallID.GetText() ||
        cseqA->m_CSeq.m_nNumber != cseqB->m_CSeq.m_nNumber ||
        fromA->m_Address.GetTag() != fromB->m_Address.GetTag()) {
        return false;
    }
    const SipVia* a = cancel.GetTopmostVia();
    const SipVia* b = invite.GetTopmostVia();
    if (a == nullptr || b == nullptr) {
        // True only if both lack a Via. With a Via on one side alone the two do not match.
        return a == b;
    }
    return a->GetBranch() == b->GetBranch();
}

}  // namespace

// --- INVITE ---

SipClientInviteTransaction::SipClientInviteTransaction(
    const std::shared_ptr<SipRequest>& request, const Hop& hop,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipClientTransaction(request, hop, authentication, callback), m_pInvite(request) {
    m_Log.Trace("SipClientInviteTransaction");
    // By now m_pInvite is set, which FindCancelled dereferences for every transaction in the set.
    std::lock_guard<std::mutex> lock(Invites().mutex);
    Invites().transactions.insert(this);
}

SipClientInviteTransaction::~SipClientInviteTransaction() {
    {
        // Leaves the set before anything else is torn down, so a search cannot return a
        // transaction that is half destroyed. The block releases the lock before the timers are
        // stopped.
        std::lock_guard<std::mutex> lock(Invites().mutex);
        Invites().transactions.erase(this);
    }
    StopRetransmit();
    StopTimeout();
}

// The lock ends with the return, so the pointer holds only as long as the transaction cannot
// delete itself in between. Use it at once and on the transaction's own sequence, as
// SipClientGenericTransaction::Start does.
SipClientInviteTransaction* SipClientInviteTransaction::FindCancelled(const SipRequest& cancel) {
    std::lock_guard<std::mutex> lock(Invites().mutex);
    for (SipClientInviteTransaction* transaction : Invites().transactions) {
        if (Cancels(cancel, *transaction->m_pInvite)) {
            return transaction;
        }
    }
    return nullptr;
}

void SipClientInviteTransaction::OnCancelSent() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // RFC 3261 9.1: once cancelled, the final response is awaited 64 * T1 at
    // most; a provisional response may have stopped every other wait.
    if (m_nState != Proceeding) {
        return;
    }
    zor::log::Context context(m_pDescription);
    // A T1 of 500 gives 32000 milliseconds.
    const unsigned wait = 64 * m_Timeout.T1;
    m_Log.Info("CANCEL sent, final response awaited for %u milliseconds", wait);
    StartTimeout(wait);
}

std::shared_ptr<SipClientInviteTransaction::Callback> SipClientInviteTransaction::GetCallback()
    const {
    return CallbackAs<Callback>(m_pCallback);
}

void SipClientInviteTransaction::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Transaction started");
    // Set before the send, so that an event raised during it finds the transaction in Calling.
    m_nState = Calling;
    SendFirstRequest(m_nInterval);
}

void SipClientInviteTransaction::OnRetransmit() {
    zor::log::Context context(m_pDescription);
    // Timer A doubles without a cap: timer B ends the transaction.
    RetransmitRequest("Retransmitting after %d milliseconds\n", m_nInterval,
                      std::numeric_limits<unsigned>::max());
}

void SipClientInviteTransaction::OnResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    // Comes first, so a response that fails authentication can neither stop the retransmission nor
    // change the state.
    if (!CheckResponseAuthentication(response)) {
        return;
    }
    StopRetransmit();
    const SipStatusCode& status = response->GetStatus();
    const int cls = status.GetClass();
    // A repeated final response means the ACK was probably lost. AckNegative has made the ACK the
    // current request, so TransmitRequest sends that again and not the INVITE; the owner is not
    // told twice.
    if (m_nState == Completed) {
        m_Log.Info("Duplicate response received, ACKing");
        TransmitRequest();
        return;
    }
    if (m_nState == TimedOut) {
        if (cls == 2) {
            // The owner gave up, but a 2xx made a dialog that only the owner
            // can ACK and end (RFC 3261 §13.2.2.4).
            m_Log.Info("Positive response received in TIMED OUT state");
            if (auto callback = GetCallback()) {
                callback->OnPositive(response);
            }
            return;
        }
        if (cls < 2) {
            m_Log.Info("Provisional response received in TIMED OUT state - ignoring");
            return;
        }
        m_Log.Info("Negative response received in TIMED OUT state");
        // The owner heard of the timeout already and gets no second call. The ACK is still due, or
        // the server would go on repeating its response.
        if (AckNegative(response)) {
            delete this;
        }
        return;
    }
    if (cls == 2) {
        m_Log.Trace("Positive response received");
        // Runs for repeated 2xx responses as well, because the owner has to ACK each of them.
        if (auto callback = GetCallback()) {
            callback->OnPositive(response);
        }
        // Only the first 2xx arms the timer, so repeats do not prolong the wait.
        if (m_nState != Accepted) {
            Enter(Accepted);
        }
        return;
    }
    // 2xx responses were dealt with above, so only provisional and negative ones that come after
    // an acceptance are dropped here.
    if (m_nState == Accepted) {
        m_Log.Info("Response received and ignored");
        return;
    }
    if (cls == 1) {
        m_Log.Trace("Provisional response received");
        if (auto callback = GetCallback()) {
            callback->OnProvisional(response);
        }
        // The first provisional response, whatever its code, arms ProceedingTimeout. A later one
        // other than 100 removes the limit, so a ringing phone may take its time: after 100 and
        // then 180 no timer runs. OnCancelSent arms one again if the call is cancelled.
        if (m_nState != Proceeding) {
            Enter(Proceeding);
        } else if (status.GetCode() != 100) {
            StopTimeout();
        }
        return;
    }
    m_Log.Info("Negative response received");
    // The ACK goes out before the owner is told, but the deletion waits until after the callback,
    // which is still looked up through this object.
    const bool remove = AckNegative(response);
    if (auto callback = GetCallback()) {
        callback->OnNegative(response);
    }
    if (remove) {
        delete this;
    }
}

// Builds and sends the ACK for a negative final response and moves to Completed. True asks the
// caller to delete the transaction; it is not deleted here because OnResponse still has to call
// the owner.
bool SipClientInviteTransaction::AckNegative(const std::shared_ptr<SipResponse>& response) {
    m_Log.Info("ACKing negative response");
    auto ack = std::make_shared<SipRequest>(SipMethod(SipMethod::ACK), m_pInvite->GetRequestURI());
    // RFC 3261 §17.1.1.3: To of the response, the rest of the INVITE.
    for (auto header :
         {CloneHeader(SipHeader::HDR_TO, *response),
          CloneHeader(SipHeader::HDR_CALL_ID, *m_pInvite),
          CloneHeader(SipHeader::HDR_FROM, *m_pInvite), CloneHeader(SipHeader::HDR_VIA, *m_pInvite),
          CloneHeader(SipHeader::HDR_CSEQ, *m_pInvite)}) {
        if (header) {
            if (header->GetType() == SipHeader::HDR_CSEQ) {
                // The number stays and only the method changes: 4 INVITE becomes 4 ACK.
                static_cast<SipHdrCSeq&>(*header).m_Method = SipMethod(SipMethod::ACK);
            }
            ack->m_Headers.push_back(header);
        }
    }
    // Signing comes after the headers are in place, since the signature is computed from them.
    if (m_pAuthentication) {
        if (auto* environment = GetEnvironment()) {
            environment->AddRequestAuthentication(*m_pAuthentication, ack);
        }
    }
    // From here on the ACK is what TransmitRequest sends. m_pInvite keeps the original, which
    // Cancels and the header copies need.
    m_pRequest = ack;
    m_nState = Completed;
    if (!TransmitRequest()) {
        return false;
    }
    // A reliable hop does not lose the ACK, so no repeated response has to be awaited. On other
    // hops the transaction stays for timer D to answer repeats.
    if (m_Hop.isReliable()) {
        m_Log.Trace("Transaction deleted");
        return true;
    }
    StartTimeout(TimeoutOf(Completed));
    return false;
}

unsigned SipClientInviteTransaction::TimeoutOf(State state) const {
    switch (state) {
        case Calling:
            return m_Timeout.TransactionTimeout;  // B, armed by the first send
        case Proceeding:
            return m_Timeout.ProceedingTimeout;
        case Accepted:
            return m_Timeout.InviteCompletedTimeout;  // the 2xx repeats' wait
        case Completed:
            return m_Timeout.InviteCompletedTimeout;  // D, unreliable hops only
        case TimedOut:
            return m_Timeout.LingerTimeout;
        default:
            return 0;
    }
}

// Changes the state and arms its timer in one step. AckNegative does this by hand for Completed,
// because it needs the timer only on unreliable hops.
void SipClientInviteTransaction::Enter(State state) {
    m_nState = state;
    StartTimeout(TimeoutOf(state));
}

void SipClientInviteTransaction::OnTimeout() {
    zor::log::Context context(m_pDescription);
    StopRetransmit();
    switch (m_nState) {
        // The server has the INVITE and may still answer it, so the transaction tells the owner
        // but stays in TimedOut for LingerTimeout. OnResponse can then still ACK a late refusal or
        // pass on a late 2xx.
        case Proceeding:
            m_Log.Notice("Transaction timed out in PROCEEDING state");
            if (auto callback = GetCallback()) {
                callback->OnTransactionTimeout();
            }
            Enter(TimedOut);
            return;
        // No response ever came, so there is nothing to ACK or wait for and the transaction goes
        // at once.
        case Calling:
            m_Log.Notice("Transaction timed out and will be deleted");
            if (auto callback = GetCallback()) {
                callback->OnTransactionTimeout();
            }
            delete this;
            return;
        // The wait for repeated 2xx responses is over. This is the normal end of an accepted
        // INVITE, reported as finished and not as a timeout.
        case Accepted:
            m_Log.Trace("Transaction is finished and will be deleted");
            if (auto callback = GetCallback()) {
                callback->OnTransactionFinished();
            }
            delete this;
            return;
        // Completed and TimedOut end here without a callback, as the owner has already had the
        // outcome.
        default:
            m_Log.Trace("Transaction deleted");
            delete this;
            return;
    }
}

void SipClientInviteTransaction::OnDisconnected(const Hop&) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A lost connection counts as a timeout while an answer is awaited: Calling ends at once,
    // Proceeding lingers in TimedOut. In the other states the running timer ends the transaction.
    // After OnTimeout this object may be gone.
    if (m_nState == Calling || m_nState == Proceeding) {
        zor::log::Context context(m_pDescription);
        m_Log.Debug("TCP Disconnected");
        OnTimeout();
    }
}

// --- non-INVITE ---

void SipClientGenericTransaction::Callback::OnProvisionalResponse(
    const std::shared_ptr<SipResponse>&) {}

// Does nothing unless overridden, so only owners interested in resends need to handle it.
void SipClientGenericTransaction::Callback::OnRetransmitted() {}

SipClientGenericTransaction::SipClientGenericTransaction(
    const std::shared_ptr<SipRequest>& request, const Hop& hop,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipClientTransaction(request, hop, authentication, callback) {
    m_Log.Trace("Transaction created: %s:%d<=>%s:%u",
                hop.getLocalAddress().to_address_string().c_str(),
                static_cast<int>(hop.getLocalAddress().port()),
                hop.getRemoteAddress().to_address_string().c_str(),
                static_cast<unsigned>(hop.getRemoteAddress().port()));
}

SipClientGenericTransaction::~SipClientGenericTransaction() {
    StopRetransmit();
    StopTimeout();
}

std::shared_ptr<SipClientGenericTransaction::Callback> SipClientGenericTransaction::GetCallback()
    const {
    return CallbackAs<Callback>(m_pCallback);
}

void SipClientGenericTransaction::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Transaction started");
    m_nState = Trying;
    SendFirstRequest(m_nInterval);
    // Comes after the send because Cancels compares the Via branch, which the channel puts on when
    // the request goes out. If no live INVITE matches, nothing more happens.
    if (m_pRequest->GetMethod().GetMethod() == SipMethod::CANCEL) {
        if (SipClientInviteTransaction* invite =
                SipClientInviteTransaction::FindCancelled(*m_pRequest)) {
            invite->OnCancelSent();
        }
    }
}

void SipClientGenericTransaction::OnRetransmit() {
    zor::log::Context context(m_pDescription);
    // Unlike the INVITE, the interval is capped at T2. Starting from 500 with a T2 of 4000, the
    // waits are 500, 1000, 2000, 4000 and then 4000 each time.
    RetransmitRequest("Retransmitting after %d milliseconds", m_nInterval, m_Timeout.T2);
    if (auto callback = GetCallback()) {
        callback->OnRetransmitted();
    }
}

void SipClientGenericTransaction::OnResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    if (!CheckResponseAuthentication(response)) {
        return;
    }
    // Completed is entered only on unreliable hops, where the server may repeat its final
    // response. No ACK is due outside INVITE, so the repeat is just absorbed.
    if (m_nState == Completed) {
        m_Log.Info("Duplicate response received, ignoring");
        return;
    }
    StopRetransmit();
    // The state stays Trying, so a later timeout or disconnect still reports OnFailed.
    if (response->GetStatus().IsProvisional()) {
        m_Log.Trace("Provisional response received");
        if (auto callback = GetCallback()) {
            callback->OnProvisionalResponse(response);
        }
        return;
    }
    m_Log.Trace("Final response received");
    if (auto callback = GetCallback()) {
        callback->OnFinalResponse(response);
    } else {
        m_Log.Debug("m_pCallback is NULL.");
    }
    // The owner has been told by now, so the object can go at once on a reliable hop. Elsewhere it
    // lingers to swallow repeated responses.
    if (m_Hop.isReliable()) {
        m_Log.Trace("Transaction deleted");
        delete this;
        return;
    }
    m_Log.Trace("Transaction completed and will be deleted later");
    m_nState = Completed;
    StartTimeout(m_Timeout.LingerTimeout);
}

void SipClientGenericTransaction::OnTimeout() {
    zor::log::Context context(m_pDescription);
    StopRetransmit();
    // In Completed this is merely the end of the linger time, and OnFailed would contradict the
    // final response already delivered.
    if (m_nState != Completed) {
        m_Log.Notice("Transaction timed out");
        if (auto callback = GetCallback()) {
            callback->OnFailed();
        }
    }
    m_Log.Trace("Transaction is deleted");
    delete this;
}

void SipClientGenericTransaction::OnDisconnected(const Hop&) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Only an unanswered request fails with the connection. A completed one waits for its linger
    // timer.
    if (m_nState == Trying) {
        zor::log::Context context(m_pDescription);
        m_Log.Debug("TCP Disconnected");
        OnTimeout();
    }
}

// --- fast ---

SipClientFastTransaction::SipClientFastTransaction(
    const std::shared_ptr<SipRequest>& request, const Hop& hop,
    const std::shared_ptr<SipAuthentication>& authentication,
    const std::shared_ptr<SipTransaction::Callback>& callback)
    : SipClientTransaction(request, hop, authentication, callback) {
    m_Log.Trace("SipClientFastTransaction");
}

SipClientFastTransaction::~SipClientFastTransaction() = default;

std::shared_ptr<SipClientFastTransaction::Callback> SipClientFastTransaction::GetCallback() const {
    return CallbackAs<Callback>(m_pCallback);
}

void SipClientFastTransaction::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    m_Log.Trace("Transaction started");
    TransmitRequest();
    // With no retransmission timer, three copies sent in a row make up for packets UDP may lose.
    // Other transports get a single copy.
    if (IsUdp(m_Hop)) {
        TransmitRequest();
        TransmitRequest();
    }
}

// This class arms no timer, so there is nothing to handle.
void SipClientFastTransaction::OnTimeout() {}

void SipClientFastTransaction::OnResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Context context(m_pDescription);
    if (!CheckResponseAuthentication(response)) {
        return;
    }
    // A provisional response keeps the transaction alive for the final one.
    if (response->GetStatus().IsProvisional()) {
        m_Log.Trace("Provisional response received");
        if (auto callback = GetCallback()) {
            callback->OnProvisionalResponse(response);
        }
        return;
    }
    m_Log.Trace("Final response received");
    if (auto callback = GetCallback()) {
        callback->OnFinalResponse(response);
    }
    // There is no Completed state here. The three UDP copies can bring several final responses,
    // but the first ends the transaction, so the owner hears of one only.
    delete this;
}

void SipClientFastTransaction::OnDisconnected(const Hop&) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Ends without a callback, unlike the INVITE and generic transactions, so an owner must not
    // count on hearing about a lost connection.
    delete this;
}
