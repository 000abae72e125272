// Routing of received messages, the automatic answers, the message traces and
// the fatal-network-error report.

#include "SipCoreTimers.h"
#include "zor/log/Category.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

using zor::sip::Hop;

namespace {

// A port below 1 is traced as the UDP default, whatever the transport.
unsigned TracePort(const SipPort& port) {
    return port.GetPort() < 1 ? 5060U : static_cast<unsigned>(port.GetPort());
}

// The caller chooses the text for a message without a Call-ID, since traces are also written for
// messages not yet checked.
std::string CallIdOf(const SipMessage& message, const char* missing) {
    const auto* header = static_cast<const SipHdrCallID*>(
        SipHeader::Find(SipHeader::HDR_CALL_ID, message.m_Headers));
    return header != nullptr ? header->m_CallID.GetText() : std::string(missing);
}

// Gives the media type of the payload, not its content, so message bodies stay out of these
// traces. Without a payload the text is empty.
std::string PayloadOf(const SipMessage& message) {
    std::string text;
    if (message.m_pPayload) {
        message.m_pPayload->GetMediaType().GetMediaTypeString(text);
    }
    return text;
}

// The word "valid" says that the header is present; its content is not examined.
const char* FoundText(const std::vector<std::shared_ptr<SipHeader>>& headers,
                      SipHeader::Type type) {
    return SipHeader::Find(type, headers) != nullptr ? "valid" : "null";
}

// A valid request has a CSeq (SipMessage::IsValid).
bool HasOwnCSeqMethod(const SipRequest& request) {
    // The header is used without a null test, so this may be called only after IsValid has
    // succeeded, as onRequest does.
    const auto* cseq = CSeqOf(request.m_Headers);
    return cseq->m_Method == request.GetMethod();
}

}  // namespace

// ---------------------------------------------------------------- traces

void SipCore::TraceSent(const Hop& hop, SipMessage& message) {
    // Leaves before the strings below are built, so that sending costs nothing extra while Trace
    // is off.
    if (!m_pLog->IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    const std::string transport = hop.getTransport().get_token(true);
    const std::string callId = CallIdOf(message, "");
    const std::string payload = PayloadOf(message);
    const std::string agent = message.GetUserAgent();
    if (auto* request = dynamic_cast<SipRequest*>(&message)) {
        m_pLog->Trace("--> %s from %s:%u to %s:%u (%s), call id: %s, payload: %s, user agent: %s",
                      request->GetMethod().GetToken().c_str(), hop.getLocalHost().GetHost().c_str(),
                      TracePort(hop.getLocalPort()), hop.getRemoteHost().GetHost().c_str(),
                      TracePort(hop.getRemotePort()), transport.c_str(), callId.c_str(),
                      payload.c_str(), agent.c_str());
    } else if (auto* response = dynamic_cast<SipResponse*>(&message)) {
        m_pLog->Trace(
            "--> %d %s from %s:%u to %s:%u (%s), call id: %s, payload: %s, user agent: %s",
            response->GetStatus().GetCode(), response->GetStatus().GetReason().c_str(),
            hop.getLocalHost().GetHost().c_str(), TracePort(hop.getLocalPort()),
            hop.getRemoteHost().GetHost().c_str(), TracePort(hop.getRemotePort()),
            transport.c_str(), callId.c_str(), payload.c_str(), agent.c_str());
    }
}

void SipCore::TraceReceived(const Hop& hop, SipMessage& message) {
    // onRequest and onResponse trace before they check validity, so this has to cope with missing
    // headers. A request without a Call-ID shows "undefined", a response an empty text.
    if (!m_pLog->IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    const std::string payload = PayloadOf(message);
    const std::string agent = message.GetUserAgent();
    if (auto* request = dynamic_cast<SipRequest*>(&message)) {
        const std::string callId = CallIdOf(message, "undefined");
        m_pLog->Trace("<-- %s to %s:%u from %s:%u, call id: %s, payload: %s, user agent: %s",
                      request->GetMethod().GetToken().c_str(), hop.getLocalHost().GetHost().c_str(),
                      TracePort(hop.getLocalPort()), hop.getRemoteHost().GetHost().c_str(),
                      TracePort(hop.getRemotePort()), callId.c_str(), payload.c_str(),
                      agent.c_str());
    } else if (auto* response = dynamic_cast<SipResponse*>(&message)) {
        const std::string callId = CallIdOf(message, "");
        m_pLog->Trace("<-- %d %s to %s:%u from %s:%u, call id: %s, payload: %s, user agent: %s",
                      response->GetStatus().GetCode(), response->GetStatus().GetReason().c_str(),
                      hop.getLocalHost().GetHost().c_str(), TracePort(hop.getLocalPort()),
                      hop.getRemoteHost().GetHost().c_str(), TracePort(hop.getRemotePort()),
                      callId.c_str(), payload.c_str(), agent.c_str());
    }
}

// ---------------------------------------------------------------- requests

std::shared_ptr<SipResponse> SipCore::BuildAnswer(const std::shared_ptr<SipRequest>& request,
                                                  int status, const std::string& tag) {
    // Only builds the answer; sending it is up to the caller. The tag is passed in so that
    // OnUnhandledRequest can give the same one to the answer and to its transaction.
    return std::make_shared<SipResponse>(SipStatusCode(status), request, SipToken(tag));
}

void SipCore::onRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The order of the steps matters: the trace comes first so that rejected requests show up too,
    // then the checks run, and handlers are asked last. A handler therefore sees only requests
    // that have passed each check.
    TraceReceived(hop, *request);

    // A request the framing could not read cleanly is not processed
    // (RFC 4475 3.1.2); an ACK is never answered.
    if (!request->m_Exceptions.empty()) {
        m_pLog->Notice("Request has parsing errors");
        if (request->GetMethod().GetMethod() != SipMethod::ACK) {
            Transmit(hop, BuildAnswer(request, 400, GenerateRandom()), false);
        }
        return;
    }
    // The steps below use the CSeq and the request URI without null tests, so they must stay
    // behind this check.
    if (!request->IsValid()) {
        m_pLog->Notice("Request is not valid");
        OnInvalidRequest(hop, request);
        return;
    }
    if (!HasOwnCSeqMethod(*request)) {
        // RFC 3261 8.1.1.5: the CSeq method is the request's own, an ACK's
        // and a CANCEL's included. An ACK is never answered.
        m_pLog->Notice("Request CSeq method does not match its method");
        if (request->GetMethod().GetMethod() != SipMethod::ACK) {
            Transmit(hop, BuildAnswer(request, 400, GenerateRandom()), false);
        }
        return;
    }
    // A URI of another scheme is answered 416 before a handler can see it.
    if (!request->GetRequestURI()->IsSipURL()) {
        m_pLog->Notice("Request scheme is not valid");
        Transmit(hop, BuildAnswer(request, 416, GenerateRandom()), false);
        return;
    }

    // The first handler that matches gets the request and the search ends there. Returning
    // straight after OnRequest also means that the iterator is not used again if the handler has
    // changed the registry. Below, the dialog servers are asked first, then the dialog setup
    // servers, then the general ones.
    auto offer = [&](const std::set<SipRequestHandler*>& registry) {
        for (SipRequestHandler* handler : registry) {
            if (handler->MatchRequest(request)) {
                handler->OnRequest(hop, request);
                return true;
            }
        }
        return false;
    };
    // Transactions come before servers, so that a retransmitted request returns to the transaction
    // already dealing with it instead of looking like a new one.
    if (SipRequestHandler* transaction = FindServerTransaction(request)) {
        transaction->OnRequest(hop, request);
        return;
    }
    // SIP has no response to an ACK, so one that no transaction claims must stop here and not
    // reach OnUnhandledRequest, which would answer it.
    if (request->GetMethod().GetMethod() == SipMethod::ACK) {
        m_pLog->Info("Stray or duplicate ACK ignored");
        return;
    }
    // RFC 3261 9.2: a CANCEL belongs to a server transaction only; without
    // one it is answered 481 and no server is asked.
    if (request->GetMethod().GetMethod() != SipMethod::CANCEL &&
        (offer(m_dialogServers) || offer(m_dialogSetupServers) || offer(m_servers))) {
        return;
    }
    m_pLog->Notice("Couldn't find request transaction or server");
    OnUnhandledRequest(hop, request);
}

SipRequestHandler* SipCore::FindServerTransaction(const std::shared_ptr<SipRequest>& request) {
    // Every match compares the Call-ID texts (SipMatching), so only the
    // transactions filed under the request's Call-ID and the unfiled ones can
    // match; walking both in registry (pointer) order gives the same first
    // match as walking the whole registry.
    const auto* header = static_cast<const SipHdrCallID*>(
        SipHeader::Find(SipHeader::HDR_CALL_ID, request->m_Headers));
    // An empty set stands in when nothing is filed under the Call-ID, so the walk below needs no
    // null case.
    static const std::set<SipRequestHandler*> kNone;
    const std::set<SipRequestHandler*>* filed = &kNone;
    if (header != nullptr) {
        if (auto bucket = m_serverTransactionsByCallId.find(header->m_CallID.GetText());
            bucket != m_serverTransactionsByCallId.end()) {
            filed = &bucket->second;
        }
    }
    // Merges two sorted sets without copying them. If the filed handlers lie at positions 1 and 3
    // and an unfiled one at 2, they are asked in the order 1, 2, 3. MatchRequest must not change
    // either set while the walk goes on, since a and b point into them.
    auto a = filed->begin();
    auto b = m_unfiledServerTransactions.begin();
    while (a != filed->end() || b != m_unfiledServerTransactions.end()) {
        SipRequestHandler* handler = nullptr;
        // The end tests come first, so neither iterator is dereferenced past its set. std::less is
        // used because it gives a total order even for unrelated pointers, which the built-in
        // comparison does not promise.
        if (b == m_unfiledServerTransactions.end() ||
            (a != filed->end() && std::less<SipRequestHandler*>()(*a, *b))) {
            handler = *a++;
        } else {
            handler = *b++;
        }
        if (handler->MatchRequest(request)) {
            return handler;
        }
    }
    return nullptr;
}

void SipCore::OnInvalidRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    int status = 400;
    if (request->IsValid() && request->GetMethod().GetMethod() == SipMethod::CANCEL) {
        status = 481;
    }
    // This is tested last and so overrides the status chosen before: an invalid request whose
    // method is EXTENSION gets 405 and not 400.
    if (request->GetMethod().GetMethod() == SipMethod::EXTENSION) {
        status = 405;
    }
    Transmit(hop, BuildAnswer(request, status, GenerateRandom()), false);
}

// Nothing is done here; for requests, onRequest reads the parsing errors from m_Exceptions and
// answers them there.
void SipCore::onExceptions(SipChannel* /*channel*/,
                           const std::vector<SipParsingException>& /*exceptions*/) {}

// ---------------------------------------------------------------- responses

void SipCore::onResponse(const Hop& hop, const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TraceReceived(hop, *response);
    if (!response->IsValid()) {
        m_pLog->Notice("Response is not valid, discarding");
        return;
    }
    // With more than one Via the response was meant for another element further along the path,
    // and with none it cannot be matched to a request.
    if (SipHeader::CountAll(SipHeader::HDR_VIA, response->m_Headers) != 1) {
        m_pLog->Notice("The number of VIA headers is not one, discarding");
        return;
    }
    ValidateClientTransactions();
    // The loop is left right after OnResponse, because the handler may end its transaction and
    // change the set being walked.
    for (SipResponseHandler* handler : m_clientTransactions) {
        if (handler->MatchResponse(response)) {
            handler->OnResponse(response);
            return;
        }
    }
    m_pLog->Notice("Couldn't find response transaction, discarding");
}

// Reports and does nothing else: a transaction with an invalid request stays registered and goes
// on taking part in the matching.
void SipCore::ValidateClientTransactions() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (SipResponseHandler* handler : m_clientTransactions) {
        const SipRequest* request = handler->GetHandledRequest();
        // A handler without a request has nothing to check and is passed over.
        if (request == nullptr || request->IsValid()) {
            continue;
        }
        static const char* const kName = "ValidateClientTransactions";
        m_pLog->Error("%s: strange, but wrong request in ClientTransaction detected", kName);
        // The details below are costly to build and meant for Debug. Skipping with continue still
        // lets the remaining transactions be checked and reported.
        if (!m_pLog->IsEnabledFor(zor::log::Priority::Debug)) {
            continue;
        }
        // The message goes through MaskMessageForTrace before it reaches the log. The cast is
        // needed because ToString is called on a const request.
        m_pLog->LogText(
            zor::log::Priority::Debug,
            SipHeader::MaskMessageForTrace(const_cast<SipRequest&>(*request).ToString()));
        const auto& headers = request->m_Headers;
        // These lines show which required part of the request is absent, to narrow down why
        // IsValid failed.
        m_pLog->Debug("%s: GetMethod().IsSpecified() = %s", kName,
                      request->GetMethod().GetMethod() != SipMethod::NONE ? "true" : "false");
        m_pLog->Debug("%s: GetURL() = %s", kName,
                      request->GetRequestURI() != nullptr ? "valid" : "null");
        m_pLog->Debug("%s: GetProtocol().IsSpecified() = %s", kName,
                      request->GetProtocol().m_nName != SipProtocol::NAME_NONE ? "true" : "false");
        m_pLog->Debug("%s: SipHdrCallID::Find() = %s", kName,
                      FoundText(headers, SipHeader::HDR_CALL_ID));
        m_pLog->Debug("%s: SipHdrTo::Find() = %s", kName, FoundText(headers, SipHeader::HDR_TO));
        m_pLog->Debug("%s: SipHdrFrom::Find() = %s", kName,
                      FoundText(headers, SipHeader::HDR_FROM));
        m_pLog->Debug("%s: SipHdrCSeq::Find() = %s", kName,
                      FoundText(headers, SipHeader::HDR_CSEQ));
        m_pLog->Debug("%s: SipHdrVia::Find() = %s", kName, FoundText(headers, SipHeader::HDR_VIA));
    }
}

// ---------------------------------------------------------------- fatal errors

void SipCore::ArmFatalNetworkError() {
    boost::asio::io_context* loop = zor::sip::detail::TimerLoop(*this);
    // Without a loop there is nothing to run the timer, and the error goes unreported to the event
    // handler.
    if (loop == nullptr) {
        return;
    }
    auto timer = std::make_unique<FatalNetworkErrorTimer>(*loop, *this);
    timer->Start(FatalNetworkErrorTimer::FATAL_NETWORK_ERROR_DELAY);
    // The new timer is started before it takes the place of the one held so far, so the member
    // always refers to the latest failure.
    m_pFatalNetworkErrorTimer = std::move(timer);
}

void SipCore::FatalNetworkErrorTimer::OnExpired() {
    zor::log::Category::GetInstance("FatalNetworkErrorTimer").Debug("%s", "OnExpired");
    // The handler is looked up when the timer expires and not when it was armed, so one that was
    // unset in the meantime is not called.
    if (m_core.m_pEventHandler != nullptr) {
        m_core.m_pEventHandler->OnSipFatalNetworkError();
    }
}

void SipCore::onFatalNetworkError() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Reports at once, in contrast to ArmFatalNetworkError, so the event handler runs inside the
    // caller's call.
    if (m_pEventHandler != nullptr) {
        m_pEventHandler->OnSipFatalNetworkError();
    }
}

// ---------------------------------------------------------------- unhandled requests

void SipCore::OnUnhandledRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Created once and used both for the answer and for the transaction, so that the two carry the
    // same tag.
    const std::string tag = GenerateRandom();
    const auto* to =
        static_cast<const SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, request->m_Headers));
    // A tag in the To header means that the sender believes a dialog exists. A BYE with such a tag
    // is answered 481, as is a CANCEL with or without one, while an INVITE without a tag gets 404.
    const bool inDialog = to != nullptr && !to->m_Address.GetTag().empty();
    const bool cancel = request->GetMethod().GetMethod() == SipMethod::CANCEL;
    const int status = inDialog || cancel ? 481 : 404;
    auto response = BuildAnswer(request, status, tag);
    // The transaction registers itself, absorbs retransmissions and deletes
    // itself when it ends.
    if (request->GetMethod().GetMethod() == SipMethod::INVITE) {
        auto* transaction = new SipServerInviteTransaction(request, hop, tag, nullptr, nullptr);
        transaction->Start();
        transaction->TransmitNegativeResponse(response);
    } else {
        auto* transaction = new SipServerGenericTransaction(request, hop, tag, nullptr, nullptr);
        transaction->Start();
        transaction->TransmitFinalResponse(response);
    }
}
