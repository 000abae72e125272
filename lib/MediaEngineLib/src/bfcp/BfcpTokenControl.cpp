/*
 * Runs one end of a BFCP floor conversation, as client or as server. Received octets are parsed on
 * arrival and posted to the dispatcher queue, where the handlers match them with outstanding
 * transactions and raise the RiseOn events. Outgoing messages go through SendMessage, which holds
 * most of them back until a HELLO-ACK confirms the connection, and then Transmit, which remembers
 * those that expect an answer and over a datagram transport arms their retransmission. The message
 * state belongs to one sequence, while m_queue has a mutex because Post may run alongside
 * Teardown.
 */
#include "bfcp/BfcpTokenControl.h"

#include "zor/base/priority_queue.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace presentation {

using bfcp::BfcpMessage;

// Repeats HELLO for one floor: an expiry sends the message and arms the timer again, until the
// owner destroys it. The owner is a raw pointer and must outlive the timer. Shutdown is called in
// this class's own destructor, while the members used by OnExpired still exist.
class BfcpTokenControl::HelloMessageTimer : public zor::base::Timer {
public:
    HelloMessageTimer(boost::asio::io_context& loop, BfcpTokenControl* owner, std::uint16_t floorId)
        : Timer(loop), m_owner(owner), m_floorId(floorId) {}
    ~HelloMessageTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        m_owner->SendHello(m_floorId);
        expires_from_now(std::chrono::nanoseconds(kHelloInterval));
    }

private:
    BfcpTokenControl* m_owner;
    std::uint16_t m_floorId;
};

// Watches one outstanding transaction. It holds the transaction ID and not a reference to the map
// entry, so an expiry after the entry has gone finds nothing in OnRetransmit and does no harm.
// Whether to arm it again is decided there, not here.
class BfcpTokenControl::RetransmitTimer : public zor::base::Timer {
public:
    RetransmitTimer(boost::asio::io_context& loop, BfcpTokenControl* owner, int transactionId)
        : Timer(loop), m_owner(owner), m_transactionId(transactionId) {}
    ~RetransmitTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_owner->OnRetransmit(m_transactionId); }

private:
    BfcpTokenControl* m_owner;
    int m_transactionId;
};

namespace {

// SendMessage lets these through before the connection is confirmed. FLOOR-REQUEST-STATUS is not
// among them, although it can answer a request, so it waits in m_pending like a request does.
bool IsAcknowledgement(int primitive) {
    switch (primitive) {
        case bfcp::BFCP_CHAIR_ACTION_ACK:
        case bfcp::BFCP_HELLO_ACK:
        case bfcp::BFCP_FLOOR_REQUEST_STATUS_ACK:
        case bfcp::BFCP_ERROR_ACK:
        case bfcp::BFCP_FLOOR_STATUS_ACK:
        case bfcp::BFCP_GOODBYE_ACK:
            return true;
        default:
            return false;
    }
}

// Our transactions that wait for an answer over UDP.
bool NeedsAnswer(int primitive) {
    return primitive == bfcp::BFCP_FLOOR_REQUEST || primitive == bfcp::BFCP_FLOOR_RELEASE ||
           primitive == bfcp::BFCP_FLOOR_REQUEST_STATUS || primitive == bfcp::BFCP_FLOOR_STATUS;
}

// Tells whether a received primitive can close a sent one; the caller has already matched the
// transaction ID. A request and a release are both closed by FLOOR-REQUEST-STATUS, so the ID is
// what tells them apart. An ERROR closes whichever transaction it names.
bool Answers(int received, int sent) {
    if (received == bfcp::BFCP_PRIMITIVE_ERROR) {
        return true;
    }
    switch (sent) {
        case bfcp::BFCP_FLOOR_REQUEST:
        case bfcp::BFCP_FLOOR_RELEASE:
            return received == bfcp::BFCP_FLOOR_REQUEST_STATUS;
        case bfcp::BFCP_FLOOR_REQUEST_STATUS:
            return received == bfcp::BFCP_FLOOR_REQUEST_STATUS_ACK;
        case bfcp::BFCP_FLOOR_STATUS:
            return received == bfcp::BFCP_FLOOR_STATUS_ACK;
        default:
            return false;
    }
}

// An acknowledgement with the transaction, conference and user IDs of a
// FLOOR-STATUS of ours, whatever its primitive's number.
bool AcknowledgesFloorStatus(const bfcp::BfcpMessage& received, const bfcp::BfcpMessage& sent) {
    return IsAcknowledgement(received.GetPrimitive()) &&
           sent.GetPrimitive() == bfcp::BFCP_FLOOR_STATUS &&
           received.GetTransactionId() == sent.GetTransactionId() &&
           received.GetConferenceId() == sent.GetConferenceId() &&
           received.GetUserId() == sent.GetUserId();
}

// Builds the nesting that WalkFloorRequests takes apart on receipt: the information group holds an
// overall status, which in turn holds the request status and the floor status side by side. The
// two functions must change together, because a group lacking one of these parts is skipped by the
// reader.
std::shared_ptr<bfcp::GroupedAttribute> RequestInformation(std::uint16_t requestId,
                                                           std::uint16_t floorId, int status) {
    auto info = std::make_shared<bfcp::FloorRequestInformationAttribute>();
    info->SetFloorRequestId(requestId);
    auto overall = std::make_shared<bfcp::OverallRequestStatusAttribute>();
    overall->SetFloorRequestId(requestId);
    auto requestStatus = std::make_shared<bfcp::RequestStatusAttribute>();
    requestStatus->SetRequestStatus(status);
    requestStatus->SetQueuePosition(0);
    overall->AddAttribute(requestStatus);
    auto floorStatus = std::make_shared<bfcp::FloorRequestStatusAttribute>();
    floorStatus->SetFloorId(floorId);
    overall->AddAttribute(floorStatus);
    info->AddAttribute(overall);
    return info;
}

}  // namespace

BfcpTokenControl::BfcpTokenControl(bool serverRole, std::shared_ptr<BfcpTransport> transport,
                                   bfcp::BfcpNumbering numbering)
    : m_log(zor::log::Category::GetInstance("presentation.BFCPTokenControl")),
      m_serverRole(serverRole),
      m_numbering(numbering),
      m_dispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      m_transport(std::move(transport)) {
    // Without a current dispatcher there is no queue and no timer: Post discards its tasks, so
    // received messages are parsed but not handled. The object therefore has to be constructed
    // where a dispatcher is current.
    if (m_dispatcher) {
        m_queue =
            std::make_unique<zor::base::low_priority_queue>("BFCPTokenControl", *m_dispatcher);
    }
    // Registered last, because from here on the transport may call OnReceived, which needs the
    // queue.
    if (m_transport) {
        m_transport->SetListener(this);
    }
}

BfcpTokenControl::~BfcpTokenControl() {
    // Comes first because tasks wrapped by m_safety.Guard capture this, and some may still be
    // waiting while the members are torn down.
    m_safety.SetNotAlive();
    Teardown();
    if (m_transport) {
        m_transport->SetListener(nullptr);
    }
    m_pending.clear();
}

// Shared by OnStop and the destructor, so it has to cope with members that are already gone. From
// here on Post discards its tasks.
void BfcpTokenControl::Teardown() {
    // The transport first, so no receive posts into a queue that is gone.
    if (m_transport) {
        m_transport->Disconnect();
    }
    {
        // The lock lets a Post on another thread finish its push before the queue is destroyed.
        std::lock_guard lock(m_queueMutex);
        m_queue.reset();
    }
    StopHelloMessageTimer();
    // The entries own their retransmission timers, so clearing the map also stops the resending.
    m_outstanding.clear();
}

void BfcpTokenControl::OnStart() {
    m_log.Trace("%s(): enter", "OnStart");
    if (!m_transport) {
        m_log.Warn("%s: Transport is not defined!", "OnStart");
        return;
    }
    // The IDs are set before Connect so that they are in place when the first message arrives. A
    // server passes no user ID, a client passes its own.
    m_transport->SetExpectedIds(m_conferenceId,
                                m_serverRole ? std::nullopt : std::optional(m_userId));
    if (!m_transport->Connect()) {
        return;
    }
    m_floorState = 0;
    // HELLO opens the exchange: it is the one request that SendMessage passes while unconfirmed,
    // and its HELLO-ACK releases the queued messages. It is sent directly because the timer first
    // fires a whole kHelloInterval later.
    SendHello(m_floorId);
    StartHelloMessageTimer(m_floorId);
}

void BfcpTokenControl::OnStop() {
    m_log.Trace("%s(): enter", "OnStop");
    Teardown();
}

void BfcpTokenControl::StartHelloMessageTimer(std::uint16_t floorId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_dispatcher) {
        return;
    }
    // Assigning destroys an earlier timer, so at most one HELLO cycle runs at a time.
    m_helloTimer = std::make_unique<HelloMessageTimer>(*m_dispatcher, this, floorId);
    m_helloTimer->expires_from_now(std::chrono::nanoseconds(kHelloInterval));
}

void BfcpTokenControl::StopHelloMessageTimer() {
    m_helloTimer.reset();
}

// Hands work to the object's sequence and may be called from another thread. Without a queue the
// task is dropped silently, so callers must not count on it running. Handlers also use it to put
// off an event until the current call has returned.
void BfcpTokenControl::Post(std::function<void()> task) {
    std::lock_guard lock(m_queueMutex);
    if (m_queue) {
        m_queue->push(m_safety.Guard(std::move(task)));
    }
}

// Starts a transaction of our own. IDs are 16 bits wide and skip 0: after 65535 the masked counter
// gives 0, so the next value, 1, is taken instead.
std::shared_ptr<BfcpMessage> BfcpTokenControl::CreateBfcpMessage(int primitive) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    int transactionId = m_transactionCounter++ & 0xFFFF;
    if (transactionId == 0) {
        transactionId = m_transactionCounter++ & 0xFFFF;
    }
    auto message = CreateResponse(primitive, transactionId);
    return message;
}

// Uses the ID of the message being answered, which is how the far end finds its transaction, and
// leaves our own counter alone. CreateBfcpMessage also goes through it to fill the common header
// fields.
std::shared_ptr<BfcpMessage> BfcpTokenControl::CreateResponse(int primitive, int transactionId) {
    auto message = std::make_shared<BfcpMessage>();
    message->SetVersion(1);
    message->SetPrimitive(primitive);
    message->SetConferenceId(m_conferenceId);
    message->SetTransactionId(transactionId);
    message->SetUserId(m_userId);
    return message;
}

bool BfcpTokenControl::IsReliable() const {
    return m_transport && !m_transport->IsDatagram();
}

void BfcpTokenControl::Send(const std::shared_ptr<BfcpMessage>& message) {
    SendMessage(message, false);
}

// Sends at once or queues until the connection is confirmed. HELLO and acknowledgements must pass
// unconfirmed: if both ends held them back, neither would get the HELLO-ACK it waits for. The
// response flag is queued with the message, so that Transmit still knows later whether an answer
// is expected.
void BfcpTokenControl::SendMessage(const std::shared_ptr<BfcpMessage>& message, bool response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_transport) {
        m_log.Warn("%s: Transport is not defined!", "Send");
        return;
    }
    const int primitive = message->GetPrimitive();
    if (primitive == bfcp::BFCP_HELLO || m_confirmed || IsAcknowledgement(primitive)) {
        Transmit(message, response);
        return;
    }
    m_log.Debug("%s: Connection is not confirmed. Put message %s to queue.", "Send",
                bfcp::PrimitiveName(primitive));
    // The oldest message makes room for the newest. A message dropped here has not reached
    // Transmit, so it has no entry in m_outstanding and no timer that would report it as
    // unanswered.
    if (m_pending.size() >= kMaxPending) {
        m_log.Warn("%s: Queue is full. Dropped message %s, TransactionId = %d.", "Send",
                   bfcp::PrimitiveName(m_pending.front().first->GetPrimitive()),
                   m_pending.front().first->GetTransactionId());
        m_pending.pop_front();
    }
    m_pending.emplace_back(message, response);
}

// Sends without looking at m_confirmed: the caller has either checked it or is repeating an
// answer. Responses are not tracked, because their ID belongs to the far end and would mix with
// our own in m_outstanding.
void BfcpTokenControl::Transmit(const std::shared_ptr<BfcpMessage>& message, bool response) {
    m_transport->Send(message->Compose(m_numbering));
    if (response || !NeedsAnswer(message->GetPrimitive())) {
        return;
    }
    // Kept until answered, so a repeated answer is recognised; over UDP
    // with a retransmission timer.
    if (m_outstanding.size() >= kMaxPending) {
        // Keeps the map bounded. The evicted entry takes its timer along, and a late answer to it
        // will be handled as a message we did not ask for.
        m_outstanding.erase(m_outstanding.begin());
    }
    // After the counter has wrapped, the ID may still have an old entry, so each field is set
    // afresh instead of relying on a new one.
    Outstanding& outstanding = m_outstanding[message->GetTransactionId()];
    outstanding.message = message;
    outstanding.retransmissions = 0;
    outstanding.timer.reset();
    if (!IsReliable() && m_dispatcher) {
        outstanding.timer =
            std::make_unique<RetransmitTimer>(*m_dispatcher, this, message->GetTransactionId());
        outstanding.timer->expires_from_now(std::chrono::nanoseconds(kRetransmitT1));
    }
}

// Resends an unanswered message with growing pauses, then gives up. Giving up on a request is
// reported as a rejection and giving up on a release as released, so the local side is not left
// waiting. Statuses that stay unacknowledged end with the warning alone.
void BfcpTokenControl::OnRetransmit(int transactionId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto it = m_outstanding.find(transactionId);
    if (it == m_outstanding.end()) {
        return;
    }
    Outstanding& outstanding = it->second;
    // Entries sent over a reliable transport have no timer and are kept just to recognise their
    // answer.
    if (!outstanding.timer) {
        return;
    }
    if (outstanding.retransmissions < kMaxRetransmissions) {
        ++outstanding.retransmissions;
        m_log.Debug("%s: %s, TransactionId = %d, retransmission %d", "OnRetransmit",
                    bfcp::PrimitiveName(outstanding.message->GetPrimitive()), transactionId,
                    outstanding.retransmissions);
        m_transport->Send(outstanding.message->Compose(m_numbering));
        // The pause doubles each time: kRetransmitT1 before the first resend, twice that after it
        // (1 << 1), four times after the second (1 << 2).
        outstanding.timer->expires_from_now(
            std::chrono::nanoseconds(kRetransmitT1 * (1 << outstanding.retransmissions)));
        return;
    }
    // Copied out now, because the erase below destroys the entry that the reference points into.
    const int primitive = outstanding.message->GetPrimitive();
    m_log.Warn("%s: no answer to %s, TransactionId = %d. Given up!", "OnRetransmit",
               bfcp::PrimitiveName(primitive), transactionId);
    // The timer is running this call: it goes once the call has returned.
    auto timer = std::move(outstanding.timer);
    m_outstanding.erase(it);
    // The empty task exists to own the timer until the queue releases it. The shared_ptr is needed
    // because std::function requires a copyable callable, which a captured unique_ptr would
    // prevent.
    Post([t = std::shared_ptr<RetransmitTimer>(std::move(timer))] {});
    if (primitive == bfcp::BFCP_FLOOR_REQUEST) {
        RiseOnReceiveTokenControlRejected();
    } else if (primitive == bfcp::BFCP_FLOOR_RELEASE) {
        RiseOnReceiveTokenControlReleased();
    }
}

// Senders

void BfcpTokenControl::SendHello(std::uint16_t floorId) {
    m_log.Debug("%s: FloorId = %d", "SendHello", int{floorId});
    // Each HELLO is a new transaction, but NeedsAnswer does not list it, so it is not
    // retransmitted. If one is lost, the next tick of the HELLO timer makes up for it.
    auto message = CreateBfcpMessage(bfcp::BFCP_HELLO);
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(floorId);
    message->AddAttribute(floor);
    Send(message);
}

void BfcpTokenControl::SendHelloAck(int transactionId) {
    m_log.Trace("%s(): enter", "SendHelloAck");
    auto message = CreateResponse(bfcp::BFCP_HELLO_ACK, transactionId);
    std::vector<int> primitives;
    // The list goes out in wire numbers, not internal ones. A primitive that the chosen numbering
    // cannot express yields a negative value and is left out, so we announce nothing that Compose
    // would refuse for lack of a number.
    for (int p : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}) {
        const int wire = bfcp::PrimitiveToWire(p, m_numbering);
        if (wire >= 0) {
            primitives.push_back(wire);
        }
    }
    auto supportedPrimitives = std::make_shared<bfcp::SupportedPrimitivesAttribute>();
    supportedPrimitives->SetPrimitives(primitives);
    message->AddAttribute(supportedPrimitives);
    std::vector<int> types;
    for (int t = 1; t <= 18; ++t) {
        types.push_back(t);
    }
    auto supportedAttributes = std::make_shared<bfcp::SupportedAttributesAttribute>();
    supportedAttributes->SetAttributeTypes(types);
    message->AddAttribute(supportedAttributes);
    SendMessage(message, true);
}

void BfcpTokenControl::SendFloorRequest(std::uint16_t floorId) {
    m_log.Debug("%s: FloorId = %d", "SendFloorRequest", int{floorId});
    auto message = CreateBfcpMessage(bfcp::BFCP_FLOOR_REQUEST);
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(floorId);
    message->AddAttribute(floor);
    Send(message);
}

// Names the request and not the floor. The ID is the one the far end assigned in its grant, which
// OnReceivedFloorRequestStatus keeps in m_ownFloorRequestId.
void BfcpTokenControl::SendFloorRelease(std::uint16_t requestId) {
    m_log.Debug("%s: FloorRequestId = %d", "SendFloorRelease", int{requestId});
    auto message = CreateBfcpMessage(bfcp::BFCP_FLOOR_RELEASE);
    auto id = std::make_shared<bfcp::FloorRequestIdAttribute>();
    id->SetFloorRequestId(requestId);
    message->AddAttribute(id);
    Send(message);
}

// With a transaction ID this is a response and is sent once. Without one it starts a transaction
// of our own, which is tracked until FLOOR-REQUEST-STATUS-ACK arrives.
void BfcpTokenControl::SendFloorRequestStatus(std::uint16_t requestId, std::uint16_t floorId,
                                              int status, std::optional<int> transactionId) {
    m_log.Debug("%s: FloorRequestId = %d, FloorId = %d, Status = %s", "SendFloorRequestStatus",
                int{requestId}, int{floorId}, bfcp::RequestStatusName(status));
    auto message = transactionId ? CreateResponse(bfcp::BFCP_FLOOR_REQUEST_STATUS, *transactionId)
                                 : CreateBfcpMessage(bfcp::BFCP_FLOOR_REQUEST_STATUS);
    message->AddAttribute(RequestInformation(requestId, floorId, status));
    SendMessage(message, transactionId.has_value());
}

void BfcpTokenControl::SendFloorStatus(std::uint16_t requestId, std::uint16_t floorId, int status) {
    m_log.Debug("%s: FloorRequestId = %d, FloorId = %d, Status = %s", "SendFloorStatus",
                int{requestId}, int{floorId}, bfcp::RequestStatusName(status));
    auto message = CreateBfcpMessage(bfcp::BFCP_FLOOR_STATUS);
    // The floor is named here as well as inside the request information, because
    // OnReceivedFoorStatus skips a FLOOR-STATUS that lacks a FLOOR-ID of its own.
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(floorId);
    message->AddAttribute(floor);
    message->AddAttribute(RequestInformation(requestId, floorId, status));
    Send(message);
}

void BfcpTokenControl::SendFloorStatusAck(std::uint16_t floorId, int transactionId) {
    m_log.Debug("%s: FloorId = %d", "SendFloorStatusAck", int{floorId});
    auto message = CreateResponse(bfcp::BFCP_FLOOR_STATUS_ACK, transactionId);
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(floorId);
    message->AddAttribute(floor);
    SendMessage(message, true);
}

void BfcpTokenControl::SendFloorRequestStatusAck(int transactionId) {
    m_log.Trace("%s(): enter", "SendFloorRequestStatusAck");
    SendMessage(CreateResponse(bfcp::BFCP_FLOOR_REQUEST_STATUS_ACK, transactionId), true);
}

// Local requests

void BfcpTokenControl::OnSendRequestTokenControl() {
    m_log.Trace("%s(): enter", "OnSendRequestTokenControl");
    // A client has to ask and learns the outcome from FLOOR-REQUEST-STATUS or from the
    // retransmission running out. A server decides for itself and just informs the far end.
    if (!m_serverRole) {
        SendFloorRequest(m_floorId);
        return;
    }
    // m_floorState is 1 once this end has been granted the floor and 2 after the far end's request
    // was answered; starting or a server's release sets 0. In state 2 the far end is told of the
    // revocation before it hears of our grant, so it can give up the floor first.
    if (m_floorState == 2) {
        SendFloorStatus(0, m_floorId, bfcp::BFCP_STATUS_REVOKED);
    }
    m_floorState = 1;
    SendFloorStatus(0, m_floorId, bfcp::BFCP_STATUS_GRANTED);
    // Posted rather than called, so the listener is not re-entered from inside its own request.
    Post([this] { RiseOnReceiveTokenControlGranted(); });
}

void BfcpTokenControl::OnSendReleaseTokenControl() {
    m_log.Trace("%s(): enter", "OnSendReleaseTokenControl");
    if (!m_serverRole) {
        // The event for a client comes later, when the far end confirms the release or the
        // retransmissions run out.
        SendFloorRelease(m_ownFloorRequestId);
        return;
    }
    m_floorState = 0;
    SendFloorStatus(0, m_floorId, bfcp::BFCP_STATUS_RELEASED);
    Post([this] { RiseOnReceiveTokenControlReleased(); });
}

void BfcpTokenControl::OnSendGrantTokenControl() {
    m_log.Trace("%s(): enter", "OnSendGrantTokenControl");
    m_floorState = 2;
    // A client has nothing to send: OnReceivedFoorStatus acknowledged the server's FLOOR-STATUS
    // before it raised the request.
    if (m_serverRole) {
        Answer(bfcp::BFCP_STATUS_GRANTED);
    }
}

void BfcpTokenControl::OnSendRejectTokenControl() {
    m_log.Trace("%s(): enter", "OnSendRejectTokenControl");
    m_floorState = 2;
    Answer(bfcp::BFCP_STATUS_DENIED);
}

// Answers the far end's recorded request once, under that request's transaction ID. If the record
// is a release, or was answered before, the status goes out as a new transaction instead. A second
// grant for the same request therefore reaches the far end as a notification.
void BfcpTokenControl::Answer(int status) {
    RemoteRequest& request = m_remoteRequest;
    if (request.primitive == bfcp::BFCP_FLOOR_REQUEST && !request.answer) {
        // The answer to the far end's request, under its transaction ID.
        auto message = CreateResponse(bfcp::BFCP_FLOOR_REQUEST_STATUS, request.transactionId);
        message->AddAttribute(RequestInformation(request.floorRequestId, m_floorId, status));
        m_log.Debug("%s: FloorRequestId = %d, FloorId = %d, Status = %s", "SendFloorRequestStatus",
                    int{request.floorRequestId}, int{m_floorId}, bfcp::RequestStatusName(status));
        // Kept so that a repeat of the request gets this same message again without asking the
        // local side a second time.
        request.answer = message;
        SendMessage(message, true);
        return;
    }
    // Received requests are not numbered 0, so 0 means there is no request to refer to, and ID 1
    // is sent.
    SendFloorRequestStatus(request.floorRequestId != 0 ? request.floorRequestId : 1, m_floorId,
                           status);
}

// Receiving

void BfcpTokenControl::OnReceived(const bfcp::NetMessage& data) {
    // Parsing happens before the post, so malformed input is logged and dropped here and does not
    // reach the handlers. The shared pointer keeps the parsed message alive until the task runs.
    auto message = std::make_shared<BfcpMessage>();
    try {
        message->Parse(data, m_numbering);
    } catch (const bfcp::BfcpException& e) {
        m_log.Warn("Failed to parse BFCP message with error %d (%s)", static_cast<int>(e.GetCode()),
                   e.GetDescription());
        return;
    }
    Post([this, message] { OnReceived(*message); });
}

// Works in three steps: match the message with a transaction of ours, filter a repeated answer,
// then dispatch to a handler. The started check matters because a message may have been posted
// before the control was stopped.
void BfcpTokenControl::OnReceived(const BfcpMessage& message) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!IsStarted()) {
        m_log.Warn("%s: Token control is not started!", "OnReceived");
        return;
    }
    const int primitive = message.GetPrimitive();
    const int transactionId = message.GetTransactionId();
    m_log.Debug(
        "%s: received BFCP message %s, TransactionId = %d, ConferenceId = %d, UserdId = %d, "
        "Version = %d.",
        "OnReceived", bfcp::PrimitiveName(primitive), transactionId,
        static_cast<int>(message.GetConferenceId()), message.GetUserId(), message.GetVersion());

    bool answersOurs = false;
    int handled = primitive;
    auto it = m_outstanding.find(transactionId);
    if (it != m_outstanding.end()) {
        const BfcpMessage& sent = *it->second.message;
        // The ID alone proves nothing, since both ends number their transactions independently. If
        // our FLOOR-REQUEST 7 is open and the far end sends its own HELLO 7, the entry has to
        // stay, so the primitive must fit as well.
        if (Answers(primitive, sent.GetPrimitive())) {
            answersOurs = true;
        } else if (AcknowledgesFloorStatus(message, sent)) {
            // The far end numbers its FLOOR-STATUS-ACK otherwise (15 is
            // RFC 8855's FloorStatusAck, our ERROR-ACK).
            m_log.Debug("%s: %s taken as FLOOR-STATUS-ACK, TransactionId = %d", "OnReceived",
                        bfcp::PrimitiveName(primitive), transactionId);
            answersOurs = true;
            handled = bfcp::BFCP_FLOOR_STATUS_ACK;
        }
        if (answersOurs) {
            // Ends the retransmission too, as the entry owns the timer. The reference named sent
            // is dead after this.
            m_outstanding.erase(it);
        }
    }
    // Say FLOOR-REQUEST 7 was resent and gets two answers. The first erases the entry and stores 7
    // below; the second finds no entry and stops here. Without this check it would pass for an
    // unsolicited status and raise its event again.
    if (primitive == bfcp::BFCP_FLOOR_REQUEST_STATUS &&
        transactionId == m_lastAnsweredTransaction && !answersOurs) {
        m_log.Debug("%s: repeated answer, TransactionId = %d", "OnReceived", transactionId);
        return;
    }
    if (answersOurs) {
        m_lastAnsweredTransaction = transactionId;
    }

    // Dispatches on handled and not on primitive, so that an acknowledgement reinterpreted above
    // reaches the FLOOR-STATUS-ACK handler. An ERROR has no case: its effect is to close the
    // matching transaction.
    switch (handled) {
        case bfcp::BFCP_PRIMITIVE_UNKNOWN:
            OnReceivedUnknown(message);
            break;
        case bfcp::BFCP_FLOOR_REQUEST:
            OnReceivedFloorRequest(message);
            break;
        case bfcp::BFCP_FLOOR_RELEASE:
            OnReceivedFloorRelease(message);
            break;
        case bfcp::BFCP_FLOOR_REQUEST_STATUS:
            OnReceivedFloorRequestStatus(message, answersOurs);
            break;
        case bfcp::BFCP_FLOOR_STATUS:
            OnReceivedFoorStatus(message);
            break;
        case bfcp::BFCP_HELLO:
            OnReceivedHello(message);
            break;
        case bfcp::BFCP_HELLO_ACK:
            OnReceivedHelloAck(message);
            break;
        case bfcp::BFCP_FLOOR_REQUEST_STATUS_ACK:
            OnReceivedFloorRequestStatusAck(message);
            break;
        case bfcp::BFCP_FLOOR_STATUS_ACK:
            OnReceivedFloorStatusAck(message);
            break;
        default:
            break;
    }
}

void BfcpTokenControl::OnReceivedHello(const BfcpMessage& message) {
    auto floor = message.Get<bfcp::FloorIdAttribute>(bfcp::BFCP_FLOOR_ID);
    m_log.Debug("%s: client FloorId = %s, server FloorId = %d", "OnReceivedHello",
                floor ? std::to_string(floor->GetFloorId()).c_str() : "<null>", int{m_floorId});
    // A HELLO without FLOOR-ID is accepted; one that names another floor gets no reply. Replying
    // does not confirm our own side, which still waits for a HELLO-ACK.
    if (floor && floor->GetFloorId() != m_floorId) {
        m_log.Warn("%s: wrong value of client FloorId. Skipped!", "OnReceivedHello");
        return;
    }
    SendHelloAck(message.GetTransactionId());
}

void BfcpTokenControl::OnReceivedHelloAck(const bfcp::AttributeContainer&) {
    m_log.Trace("%s(): enter", "OnReceivedHelloAck");
    // HELLO is repeated for as long as the control runs, so later acknowledgements arrive
    // regularly and have nothing left to release.
    if (m_confirmed) {
        return;
    }
    // Set before the queue is drained, so a message sent from now on goes straight out.
    m_confirmed = true;
    if (m_pending.empty()) {
        return;
    }
    m_log.Debug("%s: Connection is confirmed. There are messages in queue: %u.",
                "OnReceivedHelloAck", static_cast<unsigned>(m_pending.size()));
    while (!m_pending.empty()) {
        // Copies the front element, because pop_front destroys the original before the message is
        // sent.
        auto [message, response] = m_pending.front();
        m_pending.pop_front();
        m_log.Debug("%s: Sending queued message %s", "OnReceivedHelloAck",
                    bfcp::PrimitiveName(message->GetPrimitive()));
        Transmit(message, response);
    }
}

void BfcpTokenControl::OnReceivedFloorRequest(const BfcpMessage& message) {
    // A request may name several floors: it is for ours when one is ours.
    const auto floors = message.GetAll<bfcp::FloorIdAttribute>(bfcp::BFCP_FLOOR_ID);
    if (floors.empty()) {
        WarnMissing("OnReceivedFloorRequest", "FLOOR-REQUEST", "FLOOR-ID");
        return;
    }
    // Falls back to the first floor for the log and the check below. With floors 3 and 5 named and
    // 5 ours, the loop settles on 5; with 3 and 4 it stays on 3 and the request is skipped.
    auto floor = floors.front();
    for (const auto& named : floors) {
        if (named->GetFloorId() == m_floorId) {
            floor = named;
            break;
        }
    }
    m_log.Debug("%s: incoming FloorId = %d, local FloorId = %d", "OnReceivedFloorRequest",
                int{floor->GetFloorId()}, int{m_floorId});
    if (floor->GetFloorId() != m_floorId) {
        m_log.Warn("%s: wrong value of client FloorId. Skipped!", "OnReceivedFloorRequest");
        return;
    }
    if (m_remoteRequest.primitive == bfcp::BFCP_FLOOR_REQUEST &&
        m_remoteRequest.transactionId == message.GetTransactionId()) {
        // A repeat: answered again when answered, reported once.
        if (m_remoteRequest.answer) {
            Transmit(m_remoteRequest.answer, true);
        }
        return;
    }
    // Replaces the record of the previous request or release, so repeats are recognised for the
    // latest one. The null answer marks the request as open until Answer fills it in.
    m_remoteRequest = RemoteRequest{message.GetTransactionId(), bfcp::BFCP_FLOOR_REQUEST,
                                    m_nextFloorRequestId, nullptr};
    // On wrapping, 0 is passed over because Answer reads it as no request.
    if (++m_nextFloorRequestId == 0) {
        m_nextFloorRequestId = 1;
    }
    RiseOnReceiveTokenControlRequest();
}

void BfcpTokenControl::OnReceivedFloorRelease(const BfcpMessage& message) {
    auto id = message.Get<bfcp::FloorRequestIdAttribute>(bfcp::BFCP_FLOOR_REQUEST_ID);
    if (!id) {
        WarnMissing("OnReceivedFloorRelease", "FLOOR-RELEASE", "FLOOR-REQUEST-ID");
        return;
    }
    m_log.Debug("%s: FloorRequestId = %d", "OnReceivedFloorRelease", int{id->GetFloorRequestId()});
    if (m_remoteRequest.primitive == bfcp::BFCP_FLOOR_RELEASE &&
        m_remoteRequest.transactionId == message.GetTransactionId()) {
        if (m_remoteRequest.answer) {
            Transmit(m_remoteRequest.answer, true);
        }
        return;
    }
    // A release needs no local decision, so it is answered at once, echoing the request ID that
    // the far end named.
    auto answer = CreateResponse(bfcp::BFCP_FLOOR_REQUEST_STATUS, message.GetTransactionId());
    answer->AddAttribute(
        RequestInformation(id->GetFloorRequestId(), m_floorId, bfcp::BFCP_STATUS_RELEASED));
    m_log.Debug("%s: FloorRequestId = %d, FloorId = %d, Status = %s", "SendFloorRequestStatus",
                int{id->GetFloorRequestId()}, int{m_floorId},
                bfcp::RequestStatusName(bfcp::BFCP_STATUS_RELEASED));
    // The answer is stored along with the release, so a repeat is answered from the record without
    // a second event. It is in place before the event is raised, in case the listener calls back
    // into this object.
    m_remoteRequest = RemoteRequest{message.GetTransactionId(), bfcp::BFCP_FLOOR_RELEASE,
                                    id->GetFloorRequestId(), answer};
    SendMessage(answer, true);
    RiseOnReceiveTokenControlRelease();
}

void BfcpTokenControl::WarnMissing(const char* handler, const char* message,
                                   const char* attribute) {
    m_log.Warn("%s: BFCP message %s does not contain attribute %s. Skipped!", handler, message,
               attribute);
}

// Collects the groups that carry an overall status, a request status and a floor status; the
// pointers in a report are therefore not null. An incomplete group is logged and skipped without
// losing the others: of two groups, the first lacking its request status, one report remains. The
// texts affect the warnings alone.
std::vector<BfcpTokenControl::FloorRequestReport> BfcpTokenControl::WalkFloorRequests(
    const bfcp::AttributeContainer& attributes, const StatusTexts& texts) {
    const auto groups = attributes.GetAll<bfcp::FloorRequestInformationAttribute>(
        bfcp::BFCP_FLOOR_REQUEST_INFORMATION);
    if (groups.empty()) {
        WarnMissing(texts.handler, texts.message, "FLOOR-REQUEST-INFORMATION");
    }
    std::vector<FloorRequestReport> reports;
    for (const auto& info : groups) {
        auto overall =
            info->Get<bfcp::OverallRequestStatusAttribute>(bfcp::BFCP_OVERALL_REQUEST_STATUS);
        if (!overall) {
            WarnMissing(texts.handler, texts.message, "OVERALL-REQUEST-STATUS");
            continue;
        }
        auto status = overall->Get<bfcp::RequestStatusAttribute>(bfcp::BFCP_REQUEST_STATUS);
        if (!status) {
            WarnMissing(texts.handler, texts.message, texts.requestStatus);
            continue;
        }
        auto floor =
            overall->Get<bfcp::FloorRequestStatusAttribute>(bfcp::BFCP_FLOOR_REQUEST_STATUS_ATTR);
        if (!floor) {
            WarnMissing(texts.handler, texts.message, "FLOOR-REQUEST-STATUS");
            continue;
        }
        reports.push_back({info, status, floor});
    }
    return reports;
}

// Returns the first report for our floor, or null. The pointer leads into the caller's vector and
// is valid while that vector lives unchanged.
const BfcpTokenControl::FloorRequestReport* BfcpTokenControl::OwnFloor(
    const std::vector<FloorRequestReport>& reports) const {
    for (const auto& report : reports) {
        if (report.floor->GetFloorId() == m_floorId) {
            return &report;
        }
    }
    return nullptr;
}

void BfcpTokenControl::OnReceivedFloorRequestStatus(const BfcpMessage& message, bool answersOurs) {
    constexpr const char* kName = "OnReceivedFloorRequestStatus";
    if (!answersOurs && !IsReliable()) {
        // A status we did not ask for: acknowledged over UDP, reported once.
        SendFloorRequestStatusAck(message.GetTransactionId());
        // The acknowledgement has already gone out again, because a repeat suggests that the
        // earlier one was lost. The event is held back, since the listener has heard of this
        // status.
        if (message.GetTransactionId() == m_lastStatusNotification) {
            return;
        }
        m_lastStatusNotification = message.GetTransactionId();
    }
    const auto reports =
        WalkFloorRequests(message, {kName, "FLOOR-REQUEST-STATUS", "REQUEST-STATUS"});
    for (const auto& report : reports) {
        m_log.Debug("%s: FloorRequestId = %d, FloorId = %d, Status = %s", kName,
                    int{report.information->GetFloorRequestId()}, int{report.floor->GetFloorId()},
                    bfcp::RequestStatusName(report.status->GetRequestStatus()));
    }
    const FloorRequestReport* own = OwnFloor(reports);
    if (!own) {
        return;
    }
    switch (own->status->GetRequestStatus()) {
        case bfcp::BFCP_STATUS_GRANTED:
            m_floorState = 1;
            // Stored before the event, so a listener that releases the floor straight away names
            // the right request. Statuses without a case below raise no event.
            m_ownFloorRequestId = own->information->GetFloorRequestId();
            RiseOnReceiveTokenControlGranted();
            break;
        case bfcp::BFCP_STATUS_DENIED:
            RiseOnReceiveTokenControlRejected();
            break;
        case bfcp::BFCP_STATUS_RELEASED:
            RiseOnReceiveTokenControlReleased();
            break;
        default:
            break;
    }
}

void BfcpTokenControl::OnReceivedFoorStatus(const BfcpMessage& message) {
    constexpr const char* kName = "OnReceivedFoorStatus";
    if (!message.Get<bfcp::FloorIdAttribute>(bfcp::BFCP_FLOOR_ID)) {
        WarnMissing(kName, "FLOOR-STATUS", "FLOOR-ID");
        return;
    }
    // This handler's text names REQUEST-STATUS with an underscore.
    const auto reports = WalkFloorRequests(message, {kName, "FLOOR-STATUS", "REQUEST_STATUS"});
    const FloorRequestReport* own = OwnFloor(reports);
    if (!own) {
        return;
    }
    // Acknowledged before the repeat check, for the far end resends until an acknowledgement
    // arrives. If FLOOR-STATUS 9 comes twice, both are acknowledged but one event is raised. A
    // status that does not concern our floor returned above without an acknowledgement.
    SendFloorStatusAck(m_floorId, message.GetTransactionId());
    if (message.GetTransactionId() == m_lastFloorStatusTransaction) {
        return;
    }
    m_lastFloorStatusTransaction = message.GetTransactionId();
    // The statuses are seen from the far end. GRANTED means it has taken the floor, which is
    // raised here as its request, and RELEASED means it has let go. REVOKED takes the floor from
    // this end, so it is raised as our own release.
    switch (own->status->GetRequestStatus()) {
        case bfcp::BFCP_STATUS_GRANTED:
            RiseOnReceiveTokenControlRequest();
            break;
        case bfcp::BFCP_STATUS_RELEASED:
            RiseOnReceiveTokenControlRelease();
            break;
        case bfcp::BFCP_STATUS_REVOKED:
            RiseOnReceiveTokenControlReleased();
            break;
        default:
            break;
    }
}

// By now OnReceived has erased the matching entry and with it the retransmission timer, so an
// acknowledgement needs no further work. The same holds for FLOOR-STATUS-ACK below.
void BfcpTokenControl::OnReceivedFloorRequestStatusAck(const bfcp::AttributeContainer&) {
    m_log.Trace("%s(): enter", "OnReceivedFloorRequestStatusAck");
}

void BfcpTokenControl::OnReceivedFloorStatusAck(const bfcp::AttributeContainer&) {
    m_log.Trace("%s(): enter", "OnReceivedFloorStatusAck");
}

// An unknown primitive is traced and otherwise ignored; no ERROR goes back.
void BfcpTokenControl::OnReceivedUnknown(const bfcp::AttributeContainer&) {
    m_log.Trace("%s(): enter", "OnReceivedUnknown");
}

}  // namespace presentation
