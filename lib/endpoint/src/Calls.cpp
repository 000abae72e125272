/*
 * Keeps the endpoint's list of calls: makes them, announces them, finds, counts and ends them, and
 * drops them again. Outgoing and incoming calls both pass through Add, which lists a call before
 * the created event is raised. A later removal takes the call off the list first and then raises
 * the removed event through OnCallRemoved. Work that can change calls walks a snapshot, while
 * plain queries read m_calls directly. The methods that touch the list check m_sequence, so they
 * belong to one sequence.
 */
#include "endpoint/Calls.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "endpoint/AddressFamilyMismatchException.h"
#include "endpoint/CallsEvents.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointStateDispatch.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Exception.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipValues.h"

namespace endpoint {

namespace {

// Every holder of a collected call shares this pointer; when the last one
// lets go, on whatever thread, the call itself is released on the dispatcher
// it was made on, where all its work runs.
Calls::CallPtr ReleasedOnItsDispatcher(Calls::CallPtr call) {
    // The dispatcher is taken from the thread that makes the call. Without one there is nowhere to
    // send the release, so the pointer goes back unwrapped.
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (call == nullptr || dispatcher == nullptr) {
        return call;
    }
    // The raw pointer is read before the lambda moves call away; afterwards call would be empty.
    EndpointCall* object = call.get();
    // The new pointer owns nothing itself: its deleter holds the original one and ignores its
    // argument. Letting go of held is what releases the call, at once on the dispatcher's own
    // thread and otherwise in a posted task.
    return Calls::CallPtr(object, [held = std::move(call), dispatcher](EndpointCall*) mutable {
        if (dispatcher->IsOwnThread()) {
            held.reset();
            return;
        }
        dispatcher->Post([last = std::move(held)]() mutable { last.reset(); });
    });
}

constexpr std::int64_t kNetworkDownCode = 50001;
constexpr const char* kNetworkDown = "Unable to create a new call: network is down";

bool IsRinging(const EndpointCall& call) {
    return call.GetState() == zor::sip::RECV_RINGING;
}
bool IsFinished(const EndpointCall& call) {
    return call.GetState() == zor::sip::FINISHED;
}
bool IsLocallyHeld(const EndpointCall& call) {
    return call.isCallFullyEstablished() && call.GetMode() == zor::sip::KDCallMode_LocalHold;
}

void DetachHandlers(EndpointCall& call) {
    call.GetEventsSource().RemoveAllHandlers();
}

// The value of the address's first "+sip.instance" parameter, or empty.
std::string InstanceOf(const SipAddress& address) {
    for (const SipGenericParam& param : address.GetParams()) {
        if (param.GetName() == "+sip.instance") {
            return param.GetValue();
        }
    }
    return {};
}

// The UUID of an instance text: what lies inside angle brackets, without a
// "urn:uuid:" prefix.
std::string_view InstanceUuid(std::string_view text) {
    // For example, "<urn:uuid:ABCD>" becomes "urn:uuid:ABCD" here and "ABCD" after the prefix
    // step. The size test comes first because front() and back() need a non-empty text.
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
        text = text.substr(1, text.size() - 2);
    }
    constexpr std::string_view kUrn = "urn:uuid:";
    // The length test keeps std::equal, which is given no end for the second range, from reading
    // past a short text. A text without the prefix is returned whole.
    if (text.size() >= kUrn.size() &&
        std::equal(kUrn.begin(), kUrn.end(), text.begin(), [](char a, char b) {
            // The constant is already lower case, so only the text's character is folded. The cast
            // is needed because std::tolower is undefined for negative char values.
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        text.remove_prefix(kUrn.size());
    }
    return text;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

Calls::Calls(EndpointBase* endpoint)
    : m_log(zor::log::Category::GetInstance("endpoint.calls")), m_endpoint(endpoint) {}

Calls::~Calls() {
    // The calls go first; the event source then releases its handlers.
    m_calls.clear();
}

// Readies the hardware the call will use before the call object exists: the RDP handler for an RDP
// call, the ordinary one otherwise. A missing handler is accepted, and one in a state other than
// Inactive is left as it is.
Calls::CallPtr Calls::CreateCall(const std::string& id, zor::sip::SIPSubType subType) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    HardwareHandler* hardware = subType == zor::sip::SIP_RDP ? m_endpoint->GetRDPHardwareHandler()
                                                             : m_endpoint->GetHardwareHandler();
    if (hardware != nullptr && hardware->GetState() == HardwareHandler::State::Inactive) {
        hardware->HardwareInit(false);
    }
    return Add(m_endpoint->CreateCallObject(id, subType));
}

// Makes the call for a received INVITE. Unlike the overload above, it does not touch the hardware
// handler.
Calls::CallPtr Calls::CreateCall(const zor::sip::SipInviteService& service,
                                 zor::sip::SIPSubType subType) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return Add(m_endpoint->CreateCallObject(service, subType));
}

// Wraps the call before anything else sees it, so the list, the event handlers and the caller
// share one pointer. A null object is neither listed nor announced.
Calls::CallPtr Calls::Add(CallPtr made) {
    CallPtr call = ReleasedOnItsDispatcher(std::move(made));
    if (call == nullptr) {
        return {};
    }
    // Listed before the event, so a handler that looks the call up by its Call-ID already finds
    // it.
    m_calls.push_back(call);
    OnCallCreated(call);
    m_endpoint->OnCreateCall(call.get());
    return call;
}

// In Lync server mode a tel URI is turned into a SIP URI, and the converted text is what gets
// validated and dialled. In other modes the text passes through unchanged.
std::string Calls::ToCallUrl(const std::string& url) const {
    if (m_endpoint->SIP_compatibility_mode() == KDCM_LyncServer) {
        return SipUtils::ConvertToSipUriIfTelUri(url);
    }
    return url;
}

zor::net::inet_address Calls::LocalAddress() const {
    bool error = false;
    auto address = zor::net::inet_address::from_string(m_endpoint->GetIPAddress(), error);
    // An address that does not parse gives a default inet_address instead of an error;
    // CreateNewCall_Validate then compares against that one's type.
    return address ? *address : zor::net::inet_address();
}

// Makes an outgoing call in two stages. The checks that throw run before a call object exists, so
// a refused dial leaves the list untouched and raises no event. Once the object is made, a bad
// address is reported by an empty result.
Calls::CallPtr Calls::CreateNewCall(const std::string& remoteUrl,
                                    const boost::optional<std::string>& remoteDisplayName) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string stripped = SipUtils::rightSpacesTrim(remoteUrl);
    auto networking = zor::sip::INetworking::getInstancePtr();
    zor::sip::INetworkingCore* core = networking ? networking->GetNetworkingCore() : nullptr;
    // A missing networking instance, a missing core and a core that is down end in the same
    // exception.
    if (core == nullptr || core->GetState() == zor::sip::INetworkingCore::DOWN) {
        throw zor::base::InvalidOperationException(kNetworkDown, kNetworkDownCode);
    }
    const std::string url = ToCallUrl(stripped);
    CreateNewCall_Validate(LocalAddress(), url);
    // With a loopback-only core, the proxy settings and the URL decide whether the call can go
    // out; if not, the caller gets the same error as for a network that is down.
    if (core->IsLoopbackOnly() &&
        !LoopbackReachesCall(core->GetSIPProxyMode(), core->GetCurrentSIPProxy(), url)) {
        throw zor::base::InvalidOperationException(kNetworkDown, kNetworkDownCode);
    }

    CallPtr call = CreateCall(std::string(), zor::sip::SIP_STANDARD);
    if (!call) {
        return {};
    }
    // By now Add has listed and announced the call, so a failure has to go through GiveUp, which
    // pairs the created event with a removed one.
    if (!call->setRemoteAddress(url, remoteDisplayName.value_or(std::string()))) {
        m_log.Warn("%s:RemoteURL: Incorrect SIP URL format", url.c_str());
        return GiveUp(call);
    }
    return CompleteOutgoing(call);
}

// Variant for a caller that supplies the Call-ID and perhaps a contact. It uses the URL untrimmed
// and does not ask the networking core for its state; the syntax and address family checks still
// apply.
Calls::CallPtr Calls::CreateNewCallEx(const std::string& id, const std::string& remoteUrl,
                                      const boost::optional<std::string>& remoteDisplayName,
                                      const boost::optional<std::string>& remoteContact) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string url = ToCallUrl(remoteUrl);
    CreateNewCall_Validate(LocalAddress(), url);

    CallPtr call = CreateCall(id, zor::sip::SIP_STANDARD);
    if (!call) {
        return {};
    }
    if (!call->setRemoteAddress(url, remoteDisplayName.value_or(std::string()))) {
        m_log.Warn("%s:RemoteURL: Incorrect SIP URL format", url.c_str());
        return GiveUp(call);
    }
    // A contact that is absent or empty is skipped. One that is given but not accepted undoes the
    // call, just as a bad address does.
    if (remoteContact && !remoteContact->empty() && !call->setRemoteContact(*remoteContact)) {
        m_log.Warn("%s:RemoteContact:Incorrect SIP URL format", remoteContact->c_str());
        return GiveUp(call);
    }
    return CompleteOutgoing(call);
}

// Takes back a call that Add has already announced, and returns an empty pointer so that callers
// can return the result directly.
Calls::CallPtr Calls::GiveUp(const CallPtr& call) {
    // This very call: another may carry the same Call-ID.
    auto it = std::find(m_calls.begin(), m_calls.end(), call);
    // A handler of the created event may have removed the call already. Then nothing is found
    // here, and the removed event is not raised a second time.
    if (it != m_calls.end()) {
        m_calls.erase(it);
        OnCallRemoved(call);
    }
    return {};
}

// Last stage of both ways to dial, reached once the remote address is accepted. The emergency
// check runs before the call log is updated and before the endpoint is told of the call.
Calls::CallPtr Calls::CompleteOutgoing(const CallPtr& call) {
    m_endpoint->DetectLyncEmergencyCall(call);
    call->UpdateCallLog();
    m_endpoint->OnOutgoingCall(call);
    return call;
}

// Throws when the URL does not parse, or when it names a literal IP address of another family than
// the local address.
void Calls::CreateNewCall_Validate(const zor::net::inet_address& localAddress,
                                   const std::string& remoteUrl) const {
    SipHost::Type remoteKind = SipHost::NONE;
    try {
        zor::sip::SipURLParser parser(remoteUrl);
        remoteKind = parser.GetURL().GetHost().GetType();
    } catch (const SipParsingException& e) {
        // The column is raised to at least 0 before the cast; a column of -1 would otherwise
        // become 18446744073709551615.
        throw zor::base::InvalidStringParameterException(
            zor::base::InvalidParameterException::InvalidSyntax, 1, "remoteURL", remoteUrl, nullptr,
            zor::base::InvalidStringParameterException::NoMaximumLength,
            static_cast<std::uint64_t>(std::max(e.GetColumn(), 0)), true);
    }
    if (remoteKind != SipHost::IPV4 && remoteKind != SipHost::IPV6) {
        return;  // a host name is never checked
    }
    // An IPv6 literal dialled from an IPv4 local address ends here, and so does the reverse.
    if (SipHost(localAddress).GetType() != remoteKind) {
        throw AddressFamilyMismatchException();
    }
}

// The result is true whether or not a call was removed.
bool Calls::RemoveTerminatedCalls() {
    CleanupCalls();
    return true;
}

// Works in three passes: collect the finished calls, erase them from the list, then announce them.
// With A and C finished and B established, removed holds A and C, the list shrinks to B, and two
// events follow.
void Calls::CleanupCalls() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::vector<CallPtr> removed;
    for (const CallPtr& call : Snapshot()) {
        if (IsFinished(*call)) {
            DetachHandlers(*call);
            removed.push_back(call);
        }
    }
    if (removed.empty()) {
        return;
    }
    // Erases by the collected pointers and not by asking for the state again; a call that finished
    // in the meantime would otherwise vanish without its event.
    std::erase_if(m_calls, [&removed](const CallPtr& call) {
        return std::find(removed.begin(), removed.end(), call) != removed.end();
    });
    // The events come after the erase, so a handler sees a list without these calls. The removed
    // vector keeps the calls alive until the last event is raised.
    for (const CallPtr& call : removed) {
        OnCallRemoved(call);
    }
}

// Drops the first call with this Call-ID, whatever its state, and does not hang it up. False means
// no such call is listed.
bool Calls::RemoveCall(const std::string& id) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto it = std::find_if(m_calls.begin(), m_calls.end(),
                           [&id](const CallPtr& call) { return call->GetCallId() == id; });
    if (it == m_calls.end()) {
        return false;
    }
    // This copy must come before the erase, which invalidates the iterator and could release the
    // last reference while the event still needs the call.
    CallPtr call = *it;
    m_calls.erase(it);
    OnCallRemoved(call);
    return true;
}

// Resets the unfinished calls with the given error but does not take them off the list;
// CleanupCalls does that for those that are finished.
void Calls::TerminateCalls(KDTError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool dropRetired =
        error == KDTError::FailConnect || error == KDTError::MediaEngineShutdown;
    for (const CallPtr& call : Snapshot()) {
        if (!IsFinished(*call)) {
            call->reset(error);
        }
        // Applies to calls that were already finished as well, since it stands outside the state
        // test.
        if (dropRetired) {
            call->cleanupRetiredClientsAndDialogs();
        }
    }
}

// Tells whether the other end of a call is this endpoint. The instance in the remote contact is
// tried first; if that does not settle it, the dialog tags are compared.
bool Calls::IsCallToSelf(EndpointCall* tested) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (tested == nullptr) {
        return false;
    }
    const std::string instance = InstanceOf(tested->remoteContact);
    const std::string& ours = m_endpoint->GetInstanceUUID();
    // Both texts must be non-empty, or two missing instances would count as a match.
    if (!instance.empty() && !ours.empty() &&
        EqualIgnoringCase(InstanceUuid(instance), InstanceUuid(ours))) {
        return true;
    }
    const auto* remote = tested->get_remote_endpoint();
    if (remote == nullptr) {
        return false;
    }
    // A call to oneself appears twice under one Call-ID, and the outbound side's local tag is the
    // remote tag of the tested side. If the outbound call has local tag "x1" and the tested call
    // has remote tag "x1", they are two ends of one dialog.
    for (const CallPtr& call : Snapshot()) {
        if (!call->GetCallInfo().outbound || call->GetCallId() != tested->GetCallId()) {
            continue;
        }
        const auto* local = call->getLocalEndpoint();
        if (local != nullptr && SipUtils::EqualIgnoreCase(local->tag, remote->tag)) {
            return true;
        }
    }
    return false;
}

// Turns a raw pointer into the shared one the list holds. The argument is compared and not
// dereferenced, so null, or a call no longer listed, gives an empty result.
Calls::CallPtr Calls::GetCall(const EndpointCall* wanted) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const CallPtr& call : m_calls) {
        if (call.get() == wanted) {
            return call;
        }
    }
    return {};
}

// Several calls can carry the same Call-ID; the one added earliest is returned.
Calls::CallPtr Calls::GetCallById(const std::string& id) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const CallPtr& call : m_calls) {
        if (call->GetCallId() == id) {
            return call;
        }
    }
    return {};
}

Calls::CallPtr Calls::GetCall(const std::string& id) const {
    return GetCallById(id);
}

// A position past the end gives null here, while GetItem throws for it.
Calls::CallPtr Calls::GetCall(std::size_t position) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return position < m_calls.size() ? m_calls[position] : nullptr;
}

void Calls::GetItem_Validate(std::uint32_t position) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // With three calls, positions 0 to 2 pass, and 3 throws with a stated maximum of 2.
    if (position >= m_calls.size()) {
        // With no calls the maximum is -1, all bits set.
        throw zor::base::InvalidIntegerParameterException(
            zor::base::InvalidParameterException::IntegerOutOfRange, 1, "INDEX", position, 0,
            static_cast<std::uint64_t>(m_calls.size()) - 1);
    }
}

void Calls::GetItem(std::uint32_t position, CallPtr& call) const {
    GetItem_Validate(position);
    call = m_calls[position];
}

// An unknown Call-ID empties the caller's pointer and does not throw, unlike the overload by
// position.
void Calls::GetItem(const std::string& id, CallPtr& call) const {
    call = GetCallById(id);
}

bool Calls::HasItemWithKey(const std::string& id) const {
    return GetCallById(id) != nullptr;
}

std::size_t Calls::GetCount() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_calls.size();
}

std::uint32_t Calls::CountRingingCalls() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return static_cast<std::uint32_t>(std::count_if(
        m_calls.begin(), m_calls.end(), [](const CallPtr& call) { return IsRinging(*call); }));
}

// New calls are appended, so the first match is the ringing call that was added earliest.
Calls::CallPtr Calls::GetFirstRingingCall() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const CallPtr& call : m_calls) {
        if (IsRinging(*call)) {
            return call;
        }
    }
    return {};
}

void Calls::RejectRingingCalls(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const CallPtr& call : Snapshot()) {
        // The state is read when each call's turn comes, so one that stopped ringing while an
        // earlier call was refused is left alone.
        if (IsRinging(*call)) {
            call->Refuse(status);
        }
    }
}

std::uint32_t Calls::CountLocalHeldCalls() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return static_cast<std::uint32_t>(std::count_if(
        m_calls.begin(), m_calls.end(), [](const CallPtr& call) { return IsLocallyHeld(*call); }));
}

Calls::CallPtr Calls::GetFirstLocalHeldCall() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const CallPtr& call : m_calls) {
        if (IsLocallyHeld(*call)) {
            return call;
        }
    }
    return {};
}

// An established call counts as active unless it is on local hold. States not named here fall to
// the default and count as active, so a new idle or final state has to be listed with the first
// group.
bool Calls::IsActiveCall(const CallPtr& call) {
    if (!call) {
        return false;
    }
    switch (call->GetState()) {
        case zor::sip::INVALID:
        case zor::sip::IDLE:
        case zor::sip::RECV_RINGING:
        case zor::sip::FINISHED:
            return false;
        case zor::sip::ESTABLISHED:
            return call->GetMode() != zor::sip::KDCallMode_LocalHold;
        default:
            return true;
    }
}

// The excepted call is matched by pointer. Null excepts nothing, because Add never lists an empty
// pointer.
bool Calls::HasActiveCall(const EndpointCall* except) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return std::any_of(m_calls.begin(), m_calls.end(), [except](const CallPtr& call) {
        return call.get() != except && IsActiveCall(call);
    });
}

bool Calls::HasActiveRDPCall(const EndpointCall* except) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return std::any_of(m_calls.begin(), m_calls.end(), [except](const CallPtr& call) {
        return call.get() != except && IsActiveCall(call) &&
               call->GetSipSubType() == zor::sip::SIP_RDP;
    });
}

std::uint32_t Calls::GetActiveCallsCount() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return static_cast<std::uint32_t>(std::count_if(m_calls.begin(), m_calls.end(), IsActiveCall));
}

void Calls::UpdateAuthentication(const std::shared_ptr<SipAuthentication>& credentials) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const CallPtr& call : Snapshot()) {
        const auto state = call->GetState();
        // Finished and invalid calls are passed over; the others get the new credentials.
        if (state != zor::sip::FINISHED && state != zor::sip::INVALID) {
            call->setAuthentication(credentials);
        }
    }
}

void Calls::OnCallCreated(const CallPtr& call) {
    RaiseEvent(calls::events::CallCreatedEvent(), call);
}

void Calls::OnCallRemoved(const CallPtr& call) {
    if (call) {
        // The call's own handlers go before the event is raised, so its subscribers are already
        // detached when the handlers of this collection hear of the removal.
        DetachHandlers(*call);
    }
    RaiseEvent(calls::events::CallRemovedEvent(), call);
}

}  // namespace endpoint
