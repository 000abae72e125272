/*
 * Lets a test drive a participant collection and read back, in order, which operations were asked
 * for. HostConference hands out the two recording managers, and they and the host all append to
 * one caller-owned Journal, so participant-level starts, adds and the self notice share a single
 * sequence. A manager writes its line first and then may make a RecordingOperation, which stays
 * open after executing unless told to succeed. The host has to be held by a shared_ptr before List
 * builds the collection. ParticipantsRecorder keeps its announcements in a separate list of its
 * own.
 */
#pragma once

// A conference that hosts a participant collection, the operation managers
// its service would make, and add operations that record how they are run.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConferenceFakes.h"
#include "conference/Participant.h"
#include "conference/ParticipantOperationManager.h"
#include "conference/Participants.h"
#include "conference/ParticipantsHost.h"
#include "conference/ParticipantsOperationManager.h"
#include "conference/fsm/AddParticipantOperation.h"
#include "conference/fsm/State.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"

namespace conference::test {

using Journal = std::vector<std::string>;

// A state that only names its value, to be made the context's current one.
class FixedState : public fsm::State {
public:
    using State::State;
    // Empty on purpose of the type: leaving this state runs no code, and the argument is ignored.
    void Exit(State*) override {}
};

// An operation that ends when told to.
class RecordingOperation : public fsm::AddParticipantOperation {
public:
    // A non-null `call` is what turns the operation into a transfer; the default null makes a
    // plain add.
    RecordingOperation(std::shared_ptr<fsm::StateContextBase> context, std::string target,
                       std::shared_ptr<EndpointCall> call = nullptr)
        : AddParticipantOperation(std::move(context)), m_call(std::move(call)) {
        SetTarget(std::move(target));
    }
    // With succeedOnExecute set, one call leaves `executed` at 1 and has already reported success
    // when it returns. Without it the operation is only marked as executing, and the test must end
    // it.
    void Execute() override {
        OnExecute();
        // Counted between the two notifications: code run from OnExecute still sees the old
        // number, code run from OnSucceeded the new one.
        ++executed;
        // Read during Execute, so setting the flag afterwards does not end an operation that has
        // already run.
        if (succeedOnExecute) {
            OnSucceeded();
        }
    }
    bool IsCallTransfer() const override { return m_call != nullptr; }
    std::shared_ptr<EndpointCall> GetTransferredCall() const override { return m_call; }

    int executed = 0;
    bool succeedOnExecute = false;

private:
    // Set only by the constructor, so an operation cannot change between add and transfer during
    // its life.
    std::shared_ptr<EndpointCall> m_call;
};

// Journals every start as "<name> <arguments> <executeNow 0|1>" and returns
// an operation while `makes` is set.
class RecordingParticipantManager : public participant::OperationManager {
public:
    // Keeps a reference, not a copy: the journal must outlive the manager.
    explicit RecordingParticipantManager(Journal& journal) : m_journal(journal) {}
    // When false, starts are still journalled but return null, which lets a test play a start that
    // yields no operation.
    bool makes = true;

    // This and the other starts differ only in the text they pass to Made; a hold with `now` true
    // is noted as "hold 1".
    OperationPtr StartHoldAsync(const Context& c, const ParticipantPtr& p, bool now) override {
        return Made(c, p, "hold", now);
    }
    OperationPtr StartResumeAsync(const Context& c, const ParticipantPtr& p, bool now) override {
        return Made(c, p, "resume", now);
    }
    OperationPtr StartHangupAsync(const Context& c, const ParticipantPtr& p, bool now) override {
        return Made(c, p, "hangup", now);
    }
    OperationPtr StartMuteAsync(const Context& c, const ParticipantPtr& p, bool now) override {
        return Made(c, p, "mute", now);
    }
    OperationPtr StartUnmuteAsync(const Context& c, const ParticipantPtr& p, bool now) override {
        return Made(c, p, "unmute", now);
    }
    OperationPtr StartHideSelfVideoAsync(const Context& c, const ParticipantPtr& p,
                                         bool now) override {
        return Made(c, p, "hide", now);
    }
    OperationPtr StartShowSelfVideoAsync(const Context& c, const ParticipantPtr& p,
                                         bool now) override {
        return Made(c, p, "show", now);
    }
    OperationPtr StartVideoBroadcastStartAsync(const Context& c, const ParticipantPtr& p,
                                               bool now) override {
        return Made(c, p, "broadcast-start", now);
    }
    OperationPtr StartVideoBroadcastStopAsync(const Context& c, const ParticipantPtr& p,
                                              bool now) override {
        return Made(c, p, "broadcast-stop", now);
    }
    OperationPtr StartModifyVideoLayoutAsync(const Context& c, const ParticipantPtr& p,
                                             const std::string& layout, bool now) override {
        return Made(c, p, "layout " + layout, now);
    }
    // The pane number comes before the layout: pane 2, layout "wide" and `now` false give "pane 2
    // wide 0".
    OperationPtr StartModifyVideoLayoutPaneAsync(const Context& c, const ParticipantPtr& p,
                                                 unsigned long pane, const std::string& layout,
                                                 bool now) override {
        return Made(c, p, "pane " + std::to_string(pane) + " " + layout, now);
    }
    // Each flag has three values in the line: audio true, video unset and `now` true give
    // "mute-notice 1 - 1".
    OperationPtr StartMuteNotificationAsync(const Context& c, const ParticipantPtr& p,
                                            const std::optional<bool>& audio,
                                            const std::optional<bool>& video, bool now) override {
        return Made(c, p, "mute-notice " + Text(audio) + " " + Text(video), now);
    }
    OperationPtr StartLocalRecordingNotificationAsync(const Context& c, const ParticipantPtr& p,
                                                      bool recording, bool now) override {
        return Made(c, p, "recording " + Text(recording), now);
    }
    OperationPtr StartParticipantTaggingAsync(const Context& c, const ParticipantPtr& p,
                                              bool enable, bool now) override {
        return Made(c, p, "tagging " + Text(enable), now);
    }
    OperationPtr StartSpeakerHighlightingAsync(const Context& c, const ParticipantPtr& p,
                                               bool enable, bool now) override {
        return Made(c, p, "highlighting " + Text(enable), now);
    }
    // The order is x, y, width, height, then the execute flag: "click 10 20 640 480 1".
    OperationPtr StartClickAsync(const Context& c, const ParticipantPtr& p, unsigned long x,
                                 unsigned long y, unsigned long width, unsigned long height,
                                 bool now) override {
        return Made(c, p,
                    "click " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(width) + " " + std::to_string(height),
                    now);
    }
    // An unset language shows as "-", so speaking "en" alone with `now` false gives "language en -
    // - 0". An empty string is not unset and leaves just its separating spaces.
    OperationPtr start_set_language_async(const Context& c, const ParticipantPtr& p,
                                          const std::optional<std::string>& speaking,
                                          const std::optional<std::string>& translation,
                                          const std::optional<std::string>& transcription,
                                          bool now) override {
        return Made(c, p,
                    "language " + speaking.value_or("-") + " " + translation.value_or("-") + " " +
                        transcription.value_or("-"),
                    now);
    }

private:
    // Plain bools convert to a set optional, so the starts that take a bool can only yield "1" or
    // "0", never "-".
    static std::string Text(const std::optional<bool>& value) {
        return value ? (*value ? "1" : "0") : "-";
    }
    // `now` is only written down here; Made itself calls Begin and leaves Execute to others. The
    // line does not name the participant, unlike the lines of the add manager.
    OperationPtr Made(const Context& context, const ParticipantPtr& participant,
                      const std::string& what, bool now) {
        // Written before `makes` is looked at, so a start that returns null still leaves its line.
        // A null context adds " no-context" at the end.
        m_journal.push_back(what + " " + (now ? "1" : "0") + (context ? "" : " no-context"));
        if (!makes) {
            return nullptr;
        }
        auto operation = std::make_shared<RecordingOperation>(context, participant->GetURI());
        // Listed before Begin, so code that Begin runs already finds the operation among the
        // manager's own.
        m_operations.push_back(operation);
        operation->Begin();
        return operation;
    }
    Journal& m_journal;
};

// Makes add operations in the flavours' pattern: none for a busy target,
// queued under the Active rule otherwise.
class RecordingAddManager : public participants::OperationManager {
public:
    explicit RecordingAddManager(Journal& journal) : m_journal(journal) {}
    bool makes = true;

    OperationPtr StartAddParticipantAsync(const Context& c, const ParticipantPtr& p, bool now,
                                          InviteMethod method) override {
        return Made(c, p, nullptr, "add", now, method);
    }
    OperationPtr StartAddByTransferAsync(const Context& c, const ParticipantPtr& p,
                                         const CallPtr& call, bool now,
                                         InviteMethod method) override {
        return Made(c, p, call, "transfer", now, method);
    }
    // Differs from the single transfer only in its journal word; the operation made is of the same
    // kind and carries the same call.
    OperationPtr StartAddByDualTransferAsync(const Context& c, const ParticipantPtr& p,
                                             const CallPtr& call, bool now,
                                             InviteMethod method) override {
        return Made(c, p, call, "dual-transfer", now, method);
    }
    // Queues an operation for `target` as a flavour would.
    std::shared_ptr<RecordingOperation> Add(const Context& context, const std::string& target,
                                            const CallPtr& call, bool executeNow) {
        // A second add for a target whose first is still incomplete gets null and queues nothing.
        // Through Made, both attempts still leave a line.
        if (HasIncompleteAsyncOperationForTarget(target)) {
            return nullptr;
        }
        auto operation = std::make_shared<RecordingOperation>(context, target, call);
        // Unlike the participant manager, this calls neither Begin nor Execute itself; Queue
        // receives the flag and takes over from here.
        Queue(context, operation, executeNow);
        return operation;
    }

private:
    OperationPtr Made(const Context& context, const ParticipantPtr& participant,
                      const CallPtr& call, const std::string& what, bool now, InviteMethod method) {
        // The invite method appears as its enum number, so expected lines depend on the enum's
        // values. The form is "add <uri> 1 <method>".
        m_journal.push_back(what + " " + participant->GetURI() + " " + (now ? "1" : "0") + " " +
                            std::to_string(method) + (context ? "" : " no-context"));
        // With `makes` false the busy check is skipped too, and null is returned whatever the
        // target.
        return makes ? Add(context, participant->GetURI(), call, now) : nullptr;
    }
    Journal& m_journal;
};

// A listed conference in the state the test sets, hosting one participant
// collection; its service's managers are the recording ones.
class HostConference : public FakeConference, public ParticipantsHost {
public:
    // The endpoint is a raw pointer that the host does not own, and the journal a reference; both
    // must outlive it.
    HostConference(std::shared_ptr<fsm::StateContextBase> context, EndpointBase* endpoint,
                   Journal& journal)
        : FakeConference(nullptr, nullptr, "conference-1"),
          m_context(std::move(context)),
          m_endpointBase(endpoint),
          m_journal(journal) {}

    // Gives it its collection, as listing does.
    void List() { participants = std::make_shared<Participants>(Self()); }
    // Needs a shared_ptr that already owns the host, so neither this nor List can be used from the
    // constructor or on a stack object.
    std::shared_ptr<HostConference> Self() {
        return std::static_pointer_cast<HostConference>(shared_from_this());
    }

    std::shared_ptr<Conference> AsConference() override { return shared_from_this(); }
    KDConferenceConnectionState GetConnectionState() override { return state; }
    std::shared_ptr<fsm::StateContextBase> GetStateContext() const override { return m_context; }
    EndpointBase* GetParticipantsEndpoint() const override { return m_endpointBase; }
    std::string GetLocalAddressText() const override { return localAddress; }
    std::string GetSecureContactText() const override { return secureContact; }
    User BuildUser(const std::string& id, const std::string& uri,
                   const std::string& displayName) override {
        User user;
        user.identity = std::make_shared<UriIdentity>();
        user.identity->SetUri(uri);
        user.identity->SetId(id);
        user.displayName = displayName;
        return user;
    }
    // Built from the URI alone, so users with the same URI but different ids get the same call id.
    // The user must have an identity.
    std::string GetCallIdFromUser(const User& user) const override {
        return "call-of-" + user.identity->GetUri();
    }
    // Makes a new manager on each call and copies participantManagerMakes into it; changing the
    // flag later affects only managers made after that.
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override {
        auto manager = std::make_shared<RecordingParticipantManager>(m_journal);
        manager->makes = participantManagerMakes;
        return manager;
    }
    std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const override {
        // Kept so the test can reach the manager the collection uses; another call replaces it
        // with the newer one.
        addManager = std::make_shared<RecordingAddManager>(m_journal);
        return addManager;
    }
    // Null until List has run.
    std::shared_ptr<Participants> GetParticipants() const override { return participants; }
    void OnParticipantSelfIsAddedToCollection(const std::shared_ptr<Participant>& p) override {
        m_journal.push_back("self added " + p->GetURI());
    }

    // Equal by URI text.
    class UriIdentity : public User::Identity {
    public:
        std::string ToString() const override { return GetUri(); }
        // The id plays no part, and a null identity is never equal; two identities with empty URIs
        // are equal.
        bool IsEqual(const std::shared_ptr<Identity>& other) const override {
            return other != nullptr && other->GetUri() == GetUri();
        }
        bool IsEmpty() const override { return GetUri().empty(); }
    };

    std::string localAddress = "sip:me@example.com;transport=tls";
    std::string secureContact = "sips:me@192.0.2.1:5061;transport=tls";
    bool participantManagerMakes = true;
    std::shared_ptr<Participants> participants;
    // Mutable because the const factory method stores into it; null until that method is first
    // called.
    mutable std::shared_ptr<RecordingAddManager> addManager;

private:
    std::shared_ptr<fsm::StateContextBase> m_context;
    EndpointBase* m_endpointBase;
    Journal& m_journal;
};

// Every created and removed announcement, as "created <uri> <state> <reason>"
// and "removed <uri>".
class ParticipantsRecorder : public ParticipantsEventHandler {
public:
    Journal events;
    // The conference is ignored, so one recorder attached to several conferences mixes their
    // events. State and reason are written as enum numbers.
    void OnParticipantCreated(const std::shared_ptr<Conference>&,
                              const std::shared_ptr<Participant>& participant,
                              KDParticipantState state, KDParticipantReasonCode reason) override {
        events.push_back("created " + participant->GetURI() + " " + std::to_string(state) + " " +
                         std::to_string(reason));
    }
    void OnParticipantRemoved(const std::shared_ptr<Conference>&,
                              const std::shared_ptr<Participant>& participant) override {
        events.push_back("removed " + participant->GetURI());
    }
    // Hands over the events and leaves the list empty, so each call returns only what came since
    // the last one.
    Journal Take() { return std::exchange(events, {}); }
};

}  // namespace conference::test
