/*
 * Holds a conference's participants in order, looks them up, checks whether more may join, and
 * starts the operations that bring them in. An add runs validation first, then builds a
 * placeholder that stays out of the list, then hands it to the operation manager; the conference's
 * own participant is listed directly. m_items and m_index must hold the same participants, and
 * each change to the list is followed by WriteCount and an event. Refusals go through Fail, which
 * records the error and throws. Terminate ends the work and drops the manager, after which adds
 * cannot start.
 */
#include "conference/Participants.h"

#include <algorithm>
#include <iterator>

#include "ParticipantIndex.h"
#include "SipUriCheck.h"
#include "conference/ConferenceException.h"
#include "conference/Participant.h"
#include "conference/ParticipantsHost.h"
#include "conference/ParticipantsOperationManager.h"
#include "conference/User.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/log/Category.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace conference {

namespace {

using zor::base::InvalidParameterException;

// Clears the flag on every way out of the scope.
class SuppressCreation {
public:
    // Keeps a reference, so the flag must outlive the guard. Scopes on one flag must not nest: the
    // inner destructor writes false and would allow creation for the rest of the outer scope.
    explicit SuppressCreation(bool& flag) : m_flag(flag) { m_flag = true; }
    ~SuppressCreation() { m_flag = false; }
    SuppressCreation(const SuppressCreation&) = delete;
    SuppressCreation& operator=(const SuppressCreation&) = delete;

private:
    bool& m_flag;
};

// InvalidParameterException's code of a missing object ("Null Pointer").
constexpr std::int64_t kNullPointer = 12;
constexpr auto kInviteMethod = fsm::AddParticipantOperation::NotChosen;

// A "tel" URI as the SIP URI of the number; any other text unchanged, also
// one that does not parse (its check reports it).
std::string TelToSip(const std::string& uri) {
    try {
        return SipUtils::ConvertToSipUriIfTelUri(uri);
    } catch (const SipParsingException&) {
        return uri;
    }
}

// The URI of an address text: the part inside "<" and ">" of a name-addr,
// else the whole text; up to its first ";" (SipUtils::NormalizeUri).
std::string UriOfAddress(const std::string& text) {
    const std::string::size_type open = text.find('<');
    // The closing bracket is searched from the opening one on, so a stray ">" in front is ignored.
    // "Name <sip:x;p=1>" is cut to "sip:x;p=1" and normalized to "sip:x"; with no closing bracket
    // the whole text is used.
    const std::string::size_type close =
        open == std::string::npos ? std::string::npos : text.find('>', open);
    return SipUtils::NormalizeUri(
        close == std::string::npos ? text : text.substr(open + 1, close - open - 1));
}

bool IsH323Address(const std::string& uri) {
    // The length test comes first because the indexing and the compare need those five characters.
    // "H323:x" passes, while "h323" with four characters does not.
    return uri.size() >= 5 && (uri[0] == 'h' || uri[0] == 'H') && uri.compare(1, 4, "323:") == 0;
}

}  // namespace

// A null conference is accepted: the manager then stays null and the collection is empty but
// usable for lookups. The index is made by make_shared because its Append calls shared_from_this.
Participants::Participants(const std::shared_ptr<ParticipantsHost>& conference)
    : ParticipantsEvents(m_events),
      m_log(zor::log::Category::GetInstance("conference.Participants")),
      m_conference(conference),
      m_error(m_log),
      m_index(std::make_shared<ParticipantIndex>()) {
    if (conference) {
        m_manager = conference->NewParticipantsOperationManager();
        if (m_manager) {
            m_manager->SetStateContext(conference->GetStateContext());
        }
    }
    m_log.Trace("Participants");
}

Participants::~Participants() {
    m_log.Trace("~Participants");
    Terminate();
}

// Also run by the destructor, so it has to bear a second call; the manager has been moved out by
// then and its part is skipped. m_items is left filled, so GetCount still counts the participants
// afterwards.
void Participants::Terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_self.reset();
    // The member is null while the operations are cancelled, so an add attempted from a cancel
    // callback finds no manager to start it.
    if (std::shared_ptr<participants::OperationManager> manager = std::move(m_manager)) {
        const auto operations = manager->GetOperations();
        auto first = std::find_if(operations.begin(), operations.end(),
                                  [](const auto& operation) { return !operation->IsFinished(); });
        // Each operation from the first unfinished one to the end is cancelled, including a
        // finished one behind it: of finished, running, finished, the last two get the call.
        for (auto it = first; it != operations.end(); ++it) {
            (*it)->Cancel();
        }
    }
    // A snapshot: nothing a participant does on its way out reaches the list.
    const std::vector<ParticipantPtr> items = m_items;
    for (const ParticipantPtr& participant : items) {
        participant->Terminate();
    }
    m_conference.reset();
    // Handlers go last, so events raised while the participants end still find them.
    m_events.RemoveAllHandlers();
}

// Callers count on this not returning: GetItem indexes the list right after its check, and
// AddSelfDialOut has no return statement behind the call.
void Participants::Fail(const zor::base::Exception& exception) const {
    ThrowRecorded(m_error, exception);
}

// Copies the list's size into the state context, so it must follow each change of m_items. Without
// a conference or context it does nothing.
void Participants::WriteCount() const {
    if (const std::shared_ptr<ParticipantsHost> conference = m_conference.lock()) {
        if (const std::shared_ptr<fsm::StateContextBase> context = conference->GetStateContext()) {
            context->SetParticipantCount(static_cast<std::uint32_t>(m_items.size()));
        }
    }
}

// ---- lookup

unsigned Participants::GetCount() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return static_cast<unsigned>(m_items.size());
}

void Participants::GetItem_ValidateParameters(unsigned index) const {
    m_error.Clear();
    // With three items the indexes 0 to 2 pass and 3 is refused; with none, even 0 is refused. The
    // index is unsigned, so there is no lower bound to test.
    if (index >= m_items.size()) {
        Fail(zor::base::InvalidIntegerParameterException(
            InvalidParameterException::IntegerOutOfRange, 1, "INDEX", index, 0,
            static_cast<std::uint64_t>(static_cast<std::int64_t>(m_items.size()) - 1)));
    }
}

void Participants::GetItem_ValidateParameters(const std::string& id) const {
    m_error.Clear();
    if (id.empty()) {
        Fail(InvalidParameterException(InvalidParameterException::EmptyString, 1, "ID"));
    }
}

void Participants::GetItem(unsigned index, ParticipantPtr& participant) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetItem_ValidateParameters(index);
    participant = m_items[index];
}

void Participants::GetItem(const std::string& id, ParticipantPtr& participant) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetItem_ValidateParameters(id);
    // The output is overwritten before the result is tested, so after a failed search it is null
    // when the exception leaves. The overload by index leaves it untouched on failure.
    participant = GetParticipant(id);
    if (!participant) {
        Fail(ItemNotFoundInCollectionException());
    }
}

// A linear search that returns null for an unknown id and records no error, unlike GetItem, which
// turns the same result into an exception.
Participants::ParticipantPtr Participants::GetParticipant(const std::string& id) const {
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [&](const ParticipantPtr& item) { return item->GetID() == id; });
    return it != m_items.end() ? *it : nullptr;
}

// Asks the participants themselves instead of reading m_self, so it also works while m_self is not
// set yet. Callers tell success by the pointer, which is reset when there is no match.
std::string Participants::FindParticipantSelf(ParticipantPtr& participant) const {
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [](const ParticipantPtr& item) { return item->IsSelf(); });
    if (it == m_items.end()) {
        m_log.Trace("Self not found");
        participant.reset();
        return "";
    }
    participant = *it;
    return participant->GetURI();
}

// Answered by the index, which compares identities, not ids; a participant present only in m_items
// would not be found.
Participants::ParticipantPtr Participants::FindParticipant(const User& user,
                                                           bool skipDisconnected) const {
    return m_index->Find(user, skipDisconnected);
}

std::vector<Participants::CallPtr> Participants::GetTransferredCalls() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The manager is null after Terminate, or if the conference supplied none.
    return m_manager ? m_manager->GetTransferredCalls() : std::vector<CallPtr>{};
}

// ---- creation

Participants::ParticipantPtr Participants::CreateParticipant(const std::string& uri,
                                                             const std::string& displayName, bool,
                                                             bool isSelf, bool isMaintainance,
                                                             bool isHighPriority) {
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    auto participant = std::make_shared<Participant>(conference, uri, displayName, isSelf,
                                                     isMaintainance, isHighPriority);
    if (!m_creationSuppressed) {
        // List, index and count are updated before the event, so a handler that looks the
        // participant up or asks for the count sees it included.
        m_items.push_back(participant);
        m_index->Append(participant);
        WriteCount();
        FireParticipantCreatedEvent(conference ? conference->AsConference() : nullptr, participant);
    }
    return participant;
}

// Takes address and name from the call and returns null when the call, its info or its remote
// address is missing, so callers must test the result.
Participants::ParticipantPtr Participants::CreateParticipant(const CallPtr& call, bool flag) {
    if (!call) {
        return nullptr;
    }
    // For this subtype the remote party is read from the call info; for others it comes from the
    // SIP remote endpoint.
    if (call->GetSipSubType() == 1) {
        const std::shared_ptr<EndpointObject::CallInfo>& info = call->GetCallInfoPtr();
        if (!info) {
            return nullptr;
        }
        return CreateParticipant(info->remoteUrl, info->remoteDisplayName, flag, false, false,
                                 false);
    }
    const zor::sip::SipRemoteEndpoint* remote = call->get_remote_endpoint();
    if (remote == nullptr || remote->identity.GetURL() == nullptr) {
        return nullptr;
    }
    // The maintenance mark is derived from the user agent text, so it can be set only on this
    // path; the call info path passes false.
    const bool maintenance = remote->userAgent.find("-KVTZ") != std::string::npos;
    return CreateParticipant(remote->identity.GetURL()->ToString(),
                             remote->identity.GetDisplayName(), flag, false, maintenance, false);
}

// Builds a participant that is not listed and raises no event, for an add operation to carry. The
// guard lifts the suppression even if creation throws, so later participants are listed again.
Participants::ParticipantPtr Participants::CreatePlaceholder(const CallPtr& call) {
    SuppressCreation suppressed(m_creationSuppressed);
    return CreateParticipant(call, false);
}

Participants::ParticipantPtr Participants::CreatePlaceholder(const std::string& uri,
                                                             const std::string& displayName) {
    SuppressCreation suppressed(m_creationSuppressed);
    return CreateParticipant(uri, displayName, false, false, false, false);
}

// The event reports pending and success for each new participant, whatever state the object itself
// holds.
void Participants::FireParticipantCreatedEvent(const std::shared_ptr<Conference>& conference,
                                               const ParticipantPtr& participant) {
    ParticipantsEvents::RaiseEvent(ParticipantCreatedEvent(), conference, participant, KDPS_Pending,
                                   KDPRC_Success);
}

void Participants::FireParticipantRemovedEvent(const std::shared_ptr<Conference>& conference,
                                               const ParticipantPtr& participant) {
    ParticipantsEvents::RaiseEvent(ParticipantRemovedEvent(), conference, participant);
}

Participants::ParticipantPtr Participants::AddParticipant(const std::string& uri,
                                                          const std::string& displayName, bool flag,
                                                          bool isSelf, bool isMaintainance,
                                                          bool isHighPriority) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ParticipantPtr participant =
        CreateParticipant(uri, displayName, flag, isSelf, isMaintainance, isHighPriority);
    // m_self is set only after the created event has been raised. A handler of that event can find
    // the participant through FindParticipantSelf, but not through m_self.
    if (isSelf && participant) {
        m_self = participant;
    }
    m_log.Trace("Participant added to collection. URI = %s. DisplayName = %s. IsSelf = %d",
                uri.c_str(), displayName.c_str(), isSelf ? 1 : 0);
    return participant;
}

Participants::ParticipantPtr Participants::AddParticipant(const CallPtr& call, bool flag) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return CreateParticipant(call, flag);
}

// Removes by id, not by pointer, so another object with the same id takes the listed one out. If
// nothing matches, the count is still written and the event still raised. m_self is not touched; a
// caller that removes the own participant resets it.
void Participants::RemoveParticipant(const ParticipantPtr& participant) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!participant) {
        return;
    }
    const std::string id = participant->GetID();
    // The partition keeps the order of those that stay and leaves valid pointers at the end:
    // removing b from a, b, c gives a, c, b. std::remove_if would not do, since its tail may hold
    // emptied pointers that the loop would dereference.
    const auto removed =
        std::stable_partition(m_items.begin(), m_items.end(),
                              [&](const ParticipantPtr& item) { return item->GetID() != id; });
    for (auto it = removed; it != m_items.end(); ++it) {
        m_index->Remove(**it);
    }
    m_items.erase(removed, m_items.end());
    WriteCount();
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    // Raised after the erase, so a handler already sees the shorter list.
    FireParticipantRemovedEvent(conference ? conference->AsConference() : nullptr, participant);
}

void Participants::RemoveParticipant(const std::string& id) {
    // Held here: the entry goes before the event names it.
    if (const ParticipantPtr participant = GetParticipant(id)) {
        RemoveParticipant(participant);
    }
}

// ---- rules

bool Participants::IsAddSelfAllowed() const {
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    // A vanished conference counts as an invalid state and is refused. An active conference is
    // refused too, although CheckIsAddParticipantAllowed accepts that state for others.
    const KDConferenceConnectionState state =
        conference ? conference->GetConnectionState() : KDCCS_Invalid;
    if (state == KDCCS_InitializationPending || state == KDCCS_AcceptPending) {
        m_log.Trace("Adding Self allowed");
        return true;
    }
    m_log.Trace("Adding Self not allowed");
    return false;
}

// Returns 0 when adding is allowed, otherwise the code of the exception that it throws when asked
// to.
long Participants::CheckIsAddParticipantAllowed(bool throwing) const {
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    const KDConferenceConnectionState state =
        conference ? conference->GetConnectionState() : KDCCS_Invalid;
    if (state != KDCCS_InitializationPending && state != KDCCS_AcceptPending &&
        state != KDCCS_Active) {
        m_log.Trace("Adding participant not allowed");
        if (throwing) {
            Fail(IllegalConferenceStateException());
        }
        return IllegalConferenceStateException().GetCode();
    }
    // The conference is not null here, because a missing one gave KDCCS_Invalid and was refused
    // above. The callers that dereference the conference after validation rely on the same rule.
    const std::shared_ptr<fsm::StateContextBase> context = conference->GetStateContext();
    // Without a state context the privilege rule is skipped and the add is allowed.
    if (context && !context->IsMakeCallAllowed()) {
        if (throwing) {
            Fail(PrivilegeViolationException());
        }
        return PrivilegeViolationException().GetCode();
    }
    return 0;
}

void Participants::AddSelf_Validate() const {
    m_error.Clear();
    if (!IsAddSelfAllowed()) {
        Fail(IllegalConferenceStateException());
    }
    ParticipantPtr self;
    FindParticipantSelf(self);
    // The state is checked before this, so in a wrong state the caller hears of that even if the
    // own participant exists as well.
    if (self) {
        Fail(ParticipantAlreadyExistsException());
    }
}

// Tests for null before anything reads the call, then refuses conference servers, then each call
// state outside the four listed.
void Participants::CheckEscalatedCall(const CallPtr& call) const {
    if (!call) {
        Fail(InvalidParameterException(kNullPointer, 1, "CALL"));
    }
    if (call->isConferenceServer) {
        Fail(ParticipantIsAConferenceException());
    }
    switch (call->GetState()) {
        case zor::sip::RECV_RINGING:
        case zor::sip::RECV_PREPARING:
        case zor::sip::RECV_ACCEPTING:
        case zor::sip::ESTABLISHED:
            break;
        default:
            Fail(IllegalCallStateForEscalationException());
    }
}

void Participants::AddByTransfer_Validate(const CallPtr& call) const {
    m_error.Clear();
    CheckIsAddParticipantAllowed(true);
    CheckEscalatedCall(call);
}

// Only the conference state and the id text are checked here; the call itself is checked once it
// has been found and passed to the other overload.
void Participants::AddByTransfer_Validate(const std::string& callId) const {
    m_error.Clear();
    CheckIsAddParticipantAllowed(true);
    if (callId.empty()) {
        Fail(InvalidParameterException(InvalidParameterException::EmptyString, 1, "CALL_ID"));
    }
}

void Participants::AddByDualTransfer_Validate(const CallPtr& call) const {
    AddSelf_Validate();
    // A call that cannot be escalated is refused before the conference is
    // marked for it.
    CheckEscalatedCall(call);
}

// The rules for adding the own participant are not applied here but in the overload that takes the
// call, so an unknown id is reported before a wrong conference state.
void Participants::AddByDualTransfer_Validate(const std::string& callId) const {
    m_error.Clear();
    if (callId.empty()) {
        Fail(InvalidParameterException(InvalidParameterException::EmptyString, 1, "CALL_ID"));
    }
}

void Participants::AddParticipant_ValidateParameters(const std::string& uri) const {
    m_error.Clear();
    CheckIsAddParticipantAllowed(true);
    // An H.323 address is accepted on its prefix alone; other text, an empty one included, goes to
    // the SIP check.
    if (!uri.empty() && IsH323Address(uri)) {
        return;
    }
    ValidateSipURI(m_error, uri);
}

// ---- adds

bool Participants::AddSelfInternal() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ParticipantPtr self;
    FindParticipantSelf(self);
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    if (self || !conference) {
        return false;
    }
    // The local address comes as a name-addr text; the participant gets its URI.
    const std::string address = UriOfAddress(conference->GetLocalAddressText());
    EndpointBase* endpoint = conference->GetParticipantsEndpoint();
    // Passed on as the maintenance argument; without an endpoint it is false.
    const bool presentationOnly =
        endpoint != nullptr && endpoint->SIP_compatibility_mode() == KDCM_PresentationOnly;
    self = AddParticipant(address, "", false, true, presentationOnly, false);
    // The created event was raised inside AddParticipant, so its handlers run before the secure
    // URI is set here and before the conference is told.
    if (self->GetUser().identity) {
        self->GetUser().identity->SetSecureUri(UriOfAddress(conference->GetSecureContactText()));
    }
    conference->OnParticipantSelfIsAddedToCollection(self);
    return true;
}

bool Participants::AddSelf() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    AddSelf_Validate();
    m_log.Trace("AddSelf");
    return AddSelfInternal();
}

bool Participants::AddSelfDialOut() {
    Fail(IncompatibleConferenceServiceTypeException());
}

bool Participants::AddDialInParticipant(const std::string&, const std::optional<std::string>&) {
    Fail(IncompatibleConferenceServiceTypeException());
}

// Null means no conference, no endpoint or no such call; the callers do not tell these apart.
Participants::CallPtr Participants::FindCall(const std::string& callId) const {
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    EndpointBase* endpoint = conference ? conference->GetParticipantsEndpoint() : nullptr;
    return endpoint != nullptr ? endpoint->GetCallById(callId) : nullptr;
}

bool Participants::AddByTransfer(const CallPtr& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    AddByTransfer_Validate(call);
    m_log.Trace("AddByTransfer");
    const ParticipantPtr placeholder = CreatePlaceholder(call);
    // A call without a usable remote address gives false, with no exception and no recorded error,
    // while an operation that cannot start throws.
    if (!placeholder) {
        return false;
    }
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    if (!m_manager || !m_manager->StartAddByTransferAsync(
                          conference->GetStateContext(), placeholder, call, false, kInviteMethod)) {
        Fail(IncompatibleConferenceServiceTypeException());
    }
    return true;
}

bool Participants::AddByTransfer(const std::string& callId) {
    AddByTransfer_Validate(callId);
    const CallPtr call = FindCall(callId);
    if (!call) {
        Fail(ItemNotFoundInCollectionException());
    }
    // The overload validates again, which adds the checks on the call that the id alone could not
    // give.
    return AddByTransfer(call);
}

// Validates, prepares the context and the own participant, then starts the operation. If the start
// is refused, the changes are taken back before the exception.
bool Participants::AddByDualTransfer(const CallPtr& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    AddByDualTransfer_Validate(call);
    m_log.Trace("AddByDualTransfer");
    const ParticipantPtr placeholder = CreatePlaceholder(call);
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    // Tested before the context is marked, so this exit has nothing to restore.
    if (!placeholder || !conference) {
        return false;
    }
    const std::shared_ptr<fsm::StateContextBase> context = conference->GetStateContext();
    // What the context held before, restored when the add cannot start.
    struct Marks {
        std::string conversationId;
        bool mediaOffer, offerAudio, offerVideo;
    };
    // Must be read before the setters below overwrite the values; without a context the defaults
    // are never used.
    const Marks before = context ? Marks{context->GetConversationId(), context->IsMediaOffer(),
                                         context->IsOfferAudio(), context->IsOfferVideo()}
                                 : Marks{};
    if (context) {
        context->SetConversationId(call->conversationId);
        context->SetMediaOffer(true);
        context->SetOfferAudio(call->GetHasAudio());
        context->SetOfferVideo(call->GetHasVideo());
    }
    // Comes before the start, so the own participant is already listed and announced when the
    // operation begins, and has to be removed again if it does not.
    const bool selfAdded = AddSelfInternal();
    if (m_manager &&
        m_manager->StartAddByDualTransferAsync(context, placeholder, call, false, kInviteMethod)) {
        return true;
    }
    // Nothing started: the conference is as it was before the add.
    if (context) {
        context->SetConversationId(before.conversationId);
        context->SetMediaOffer(before.mediaOffer);
        context->SetOfferAudio(before.offerAudio);
        context->SetOfferVideo(before.offerVideo);
    }
    // Only a participant added by this very call is removed. The temporary pointer keeps it alive
    // through the removal even if a handler of the removed event changes m_self.
    if (selfAdded && m_self) {
        RemoveParticipant(ParticipantPtr(m_self));
        m_self.reset();
    }
    // Stands last because it throws; a restoring step placed behind it would not run.
    Fail(IncompatibleConferenceServiceTypeException());
}

bool Participants::AddByDualTransfer(const std::string& callId) {
    AddByDualTransfer_Validate(callId);
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    // A missing endpoint gives false here, whereas AddByTransfer by id reports it as a call that
    // was not found.
    if (!conference || conference->GetParticipantsEndpoint() == nullptr) {
        return false;
    }
    const CallPtr call = FindCall(callId);
    if (!call) {
        Fail(ItemNotFoundInCollectionException());
    }
    return AddByDualTransfer(call);
}

bool Participants::AddByAddress(const std::string& uri,
                                const std::optional<std::string>& displayName, bool withoutMedia) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Converted before validation, so that the check, the placeholder and the log all see the SIP
    // form of a "tel" number.
    const std::string converted = TelToSip(uri);
    AddParticipant_ValidateParameters(converted);
    const std::string name = displayName.value_or("");
    const ParticipantPtr placeholder = CreatePlaceholder(converted, name);
    m_log.Trace("Participant added to collection. URI = %s. DisplayName = %s. IsSelf = %d",
                converted.c_str(), name.c_str(), 0);
    // The lock result is used untested because the validation above throws when there is no
    // conference.
    const std::shared_ptr<fsm::StateContextBase> context = m_conference.lock()->GetStateContext();
    bool started = false;
    if (withoutMedia) {
        // The manager test comes first, so a missing manager counts as not started and leads to
        // the same exception as a refused start.
        started =
            m_manager != nullptr && m_manager->StartAddNonAVParticipantAsync(
                                        context, placeholder, false, kInviteMethod) != nullptr;
        m_log.Trace("Add non-AV participant. URI = %s. Result = %d", converted.c_str(),
                    started ? 1 : 0);
    } else {
        started = m_manager != nullptr &&
                  m_manager->StartAddParticipantAsync(context, placeholder, false, kInviteMethod) !=
                      nullptr;
        m_log.Trace("Add participant. URI = %s. Result = %d", converted.c_str(), started ? 1 : 0);
    }
    if (!started) {
        Fail(IncompatibleConferenceServiceTypeException());
    }
    return true;
}

bool Participants::AddParticipant(const std::string& uri,
                                  const std::optional<std::string>& displayName) {
    return AddByAddress(uri, displayName, false);
}

bool Participants::AddNonAVParticipant(const std::string& uri,
                                       const std::optional<std::string>& displayName) {
    return AddByAddress(uri, displayName, true);
}

}  // namespace conference
