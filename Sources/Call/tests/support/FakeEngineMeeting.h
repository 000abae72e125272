// A conference of the engine's facade for the call screens' tests: its
// participants join, leave and mute as the test or the screens ask, room
// requests are recorded, and each change is told to the registered event
// handlers at once, as the engine's events. Its call carries a text
// channel whose sent messages are recorded and whose arrivals the test
// makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ZVME/ZVMECall.h>
#include <ZVME/ZVMEConference.h>
#include <ZVME/ZVMEOutgoingPresentation.h>
#include <ZVME/ZVMEParticipant.h>
#include <ZVME/ZVMEParticipants.h>
#include <ZVME/ZVMETextManager.h>

namespace orvo::test {

// Declared ahead because a participant points to its conference while the conference, defined
// below, holds participants.
class FakeEngineConference;

// A participant whose mute and unmute requests go through its conference, which applies them and
// tells the handlers. Its other actions succeed without effect.
class FakeEngineParticipant final : public ZVMEParticipant {
public:
    // The conference is kept as a plain pointer: it owns the list that owns the participants, so a
    // shared_ptr back would form a cycle. It must therefore outlive any participant that is asked
    // to mute or unmute.
    FakeEngineParticipant(FakeEngineConference* conference, std::string id, std::string name,
                          bool self)
        : conference_(conference), id_(std::move(id)), name_(std::move(name)), self_(self) {}
    std::string description() const override { return "FakeEngineParticipant"; }
    // Identity is the object's address, so two participants with the same ID are still told apart.
    bool isImplementedBy(const void* object) const override { return object == this; }
    std::string ID() const override { return id_; }
    std::string displayName() const override { return name_; }
    bool isSelf() const override { return self_; }
    // Answers 2 from joining until FakeEngineConference::leave sets 3. A test holding the pointer
    // can still read it after the participant has left.
    std::int32_t state() const override { return state_; }
    // Changes through the conference's setMuted, whether a screen or the test asked for it.
    bool isAudioMute() const override { return audioMute_; }
    // Recorded; the conference tells the new audio state.
    ZVMEErrorPtr mute() override;
    // Works like mute, with the entry "unmute " followed by the ID.
    ZVMEErrorPtr unmute() override;
    // Reports no error but leaves the participant in the list and logs nothing. Use the
    // conference's leave(id) to make somebody go.
    ZVMEErrorPtr remove() override { return {}; }
    // Permits each action for each participant, so a screen's own conditions decide what it
    // offers. The error argument isn't written.
    bool isActionAllowed(std::int32_t, ZVMEErrorPtr*) const override { return true; }
    // This getter and the ones that follow answer the empty value of their type, as the
    // constructor takes only an ID, a name and the self flag.
    std::string URI() const override { return {}; }
    std::string callID() const override { return {}; }
    std::int32_t reasonCode() const override { return {}; }
    std::int64_t SIPResultCode() const override { return {}; }
    std::int64_t allowedActions() const override { return {}; }
    std::int32_t selfVideoVisibility() const override { return {}; }
    std::int32_t videoBroadcastState() const override { return {}; }
    std::string videoLayout() const override { return {}; }
    bool isMaintenance() const override { return {}; }
    bool isHighPriority() const override { return {}; }
    bool isTaggingEnabled() const override { return {}; }
    bool isActiveSpeakerHighlightingEnabled() const override { return {}; }
    bool isOnHold() const override { return {}; }
    // Stays 0 when the participant is muted. Mute state has to be read from isAudioMute or from
    // the event.
    std::int32_t audioMode() const override { return {}; }
    std::int32_t videoMode() const override { return {}; }
    std::int32_t presentationMode() const override { return {}; }
    std::int32_t textMode() const override { return {}; }
    std::string speakingLanguage() const override { return {}; }
    std::string translationLanguage() const override { return {}; }
    std::string transcriptionLanguage() const override { return {}; }
    std::int32_t recordingState() const override { return {}; }
    // An empty ZVMEErrorPtr means no error, so a caller sees success although nothing happens.
    // These actions aren't recorded, so a test can't see them in the conference's requests.
    ZVMEErrorPtr hold() override { return {}; }
    ZVMEErrorPtr resume() override { return {}; }
    ZVMEErrorPtr hangup() override { return {}; }
    ZVMEErrorPtr hideSelfVideo() override { return {}; }
    ZVMEErrorPtr showSelfVideo() override { return {}; }
    ZVMEErrorPtr startVideoBroadcast() override { return {}; }
    ZVMEErrorPtr stopVideoBroadcast() override { return {}; }
    ZVMEErrorPtr modifyVideoLayout(const std::string&) override { return {}; }
    ZVMEErrorPtr modifyVideoLayoutPane(std::int64_t, const std::string&) override { return {}; }
    ZVMEErrorPtr enableTagging(bool) override { return {}; }
    ZVMEErrorPtr enableActiveSpeakerHighlighting(bool) override { return {}; }
    // The click position is dropped, so a test can't check it here.
    ZVMEErrorPtr click(std::int64_t, std::int64_t, std::int64_t, std::int64_t) override {
        return {};
    }
    // The notifications are accepted and forgotten. In particular, this one doesn't change
    // isAudioMute.
    ZVMEErrorPtr audioMuteNotification(bool) override { return {}; }
    ZVMEErrorPtr videoMuteNotification(bool) override { return {}; }
    ZVMEErrorPtr localRecordingNotification(bool) override { return {}; }
    ZVMEErrorPtr setLanguage(const std::optional<std::string>&, const std::optional<std::string>&,
                             const std::optional<std::string>&) override {
        return {};
    }

    // The fields are public because the conference writes state_ and audioMute_ directly when
    // somebody leaves or is muted.
    FakeEngineConference* conference_;
    std::string id_, name_;
    bool self_;
    // Starts at the same value that join passes in its state event, so the getter and the event
    // agree.
    std::int32_t state_ = 2;
    bool audioMute_ = false;
};

// The participants in order of joining. The conference adds and removes entries directly in
// people; the list's own add methods do nothing.
class FakeEngineParticipantList final : public ZVMEParticipants {
public:
    std::string description() const override { return "FakeEngineParticipantList"; }
    bool isImplementedBy(const void* object) const override { return object == this; }
    std::uint64_t count() const override { return people.size(); }
    // An index at or past the end gives null, so a caller looping with an old count after somebody
    // left gets null instead of a bad read. The error argument isn't written.
    std::shared_ptr<ZVMEParticipant> objectAtIndex(std::uint64_t index,
                                                   ZVMEErrorPtr*) const override {
        return index < people.size() ? people[index] : nullptr;
    }
    std::shared_ptr<ZVMEParticipant> objectForKey(const std::string& key,
                                                  ZVMEErrorPtr*) const override;
    // Built from the iterator range because the elements change type, from the fake to its
    // interface. The result is a snapshot: later joins don't appear in it, and it keeps people who
    // leave alive.
    std::vector<std::shared_ptr<ZVMEParticipant>> allObjects() const override {
        return {people.begin(), people.end()};
    }
    // Kept so that a test can inspect or call the handlers. Joins, leaves and mutes are told to
    // the conference's handlers, not to these.
    void addEventHandler(std::shared_ptr<ZVMEParticipantsEvents> handler) override {
        handlers.push_back(std::move(handler));
    }
    void removeEventHandler(const std::shared_ptr<ZVMEParticipantsEvents>& handler) override;
    // Reports no error without adding anybody. Only the conference's join puts someone in the
    // list, so a screen that adds a participant won't see one appear.
    ZVMEErrorPtr addSelf() override { return {}; }
    ZVMEErrorPtr addSelfDialOut() override { return {}; }
    ZVMEErrorPtr addByTransfer(const std::shared_ptr<ZVMECall>&) override { return {}; }
    ZVMEErrorPtr addByDualTransfer(const std::shared_ptr<ZVMECall>&) override { return {}; }
    // The address and name are discarded and no request is logged, so a test can't check them
    // through this fake.
    ZVMEErrorPtr addParticipant(const std::string&, const std::optional<std::string>&) override {
        return {};
    }
    ZVMEErrorPtr addNonAVParticipant(const std::string&,
                                     const std::optional<std::string>&) override {
        return {};
    }
    ZVMEErrorPtr addDialInParticipant(const std::string&,
                                      const std::optional<std::string>&) override {
        return {};
    }

    // Holds the concrete type, so tests and the conference reach the fake's fields without a cast.
    std::vector<std::shared_ptr<FakeEngineParticipant>> people;
    std::vector<std::shared_ptr<ZVMEParticipantsEvents>> handlers;
};

// The room that ties the fakes together: it owns the participant list, the request log and the
// handlers. Create it with std::make_shared, because its events pass shared_from_this, which
// throws std::bad_weak_ptr if no shared_ptr owns the object.
class FakeEngineConference final : public ZVMEConference,
                                   public std::enable_shared_from_this<FakeEngineConference> {
public:
    std::string description() const override { return "FakeEngineConference"; }
    bool isImplementedBy(const void* object) const override { return object == this; }
    // The same list object each time, so a screen that keeps the pointer sees later joins and
    // leaves.
    std::shared_ptr<ZVMEParticipants> participants() const override { return list; }
    // Fixed, so two conferences in one test can't be told apart by ID.
    std::string ID() const override { return "room-1"; }
    // Active.
    std::int32_t connectionState() const override { return 6; }
    // This and the next four permissions are constant true, so a screen finds the room controls
    // allowed. Cases where they are denied can't be set up with this class.
    bool canModifyConferenceLock() const override { return true; }
    bool canMuteAll() const override { return true; }
    bool canUnmuteAll() const override { return true; }
    bool canMuteOtherParticipant() const override { return true; }
    bool canUnmuteOtherParticipant() const override { return true; }
    // Reflects setLockedByHost, which modifyLock also uses, so it is already up to date when the
    // lock event arrives.
    bool isLocked() const override { return locked; }
    bool isMuteAll() const override { return mutedAll; }
    // Answers the flag the test sets. No method here changes it and no event goes with it, so set
    // it before the screen reads it.
    bool isSTTEnabled() const override { return transcribed; }
    // Recorded, then told as the engine would.
    ZVMEErrorPtr muteAll() override;
    // The counterpart of muteAll: it clears the room's flag and leaves individually muted
    // participants muted.
    ZVMEErrorPtr unmuteAll() override;
    // Logs "lock" or "unlock". A lock made by the test through setLockedByHost isn't logged, which
    // lets a test tell the two apart.
    ZVMEErrorPtr modifyLock(bool lock) override;
    // Holds the handler strongly, so it lives at least until it is removed or the conference is
    // destroyed. Adding it twice makes it hear each event twice.
    void addEventHandler(std::shared_ptr<ZVMEConferenceEvents> handler) override {
        handlers.push_back(std::move(handler));
    }
    void removeEventHandler(const std::shared_ptr<ZVMEConferenceEvents>& handler) override;
    std::shared_ptr<ZVMECustomVideoLayout> customVideoLayout() const override { return {}; }
    // Null: the conference isn't tied to a FakeEngineCall, so a test that needs both has to pass
    // them on separately.
    std::shared_ptr<ZVMECall> call() const override { return {}; }
    // Nobody speaks or presents here, so screens must cope with null for both.
    std::shared_ptr<ZVMEParticipant> activeSpeaker() const override { return {}; }
    std::shared_ptr<ZVMEParticipant> presenter() const override { return {}; }
    std::string URI() const override { return {}; }
    std::string conversationID() const override { return {}; }
    std::string guestPin() const override { return {}; }
    std::string invitationFromURI() const override { return {}; }
    std::string invitationFromDisplayName() const override { return {}; }
    std::int64_t SIPResultCode() const override { return {}; }
    std::int32_t connectionReasonCode() const override { return {}; }
    std::int32_t controlReasonCode() const override { return {}; }
    std::int32_t videoLayoutMode() const override { return {}; }
    std::int32_t recordingState() const override { return {}; }
    bool isFailureResponsesIgnored() const override { return {}; }
    // Answers the names the test put into layouts, as a copy; none by default.
    std::vector<std::string> videoLayouts() const override { return layouts; }
    // Reports no error but doesn't write the call argument, so the caller's pointer keeps whatever
    // it held. The same goes for accept and createCall.
    ZVMEErrorPtr initialize(std::shared_ptr<ZVMECall>*) override { return {}; }
    ZVMEErrorPtr accept(std::shared_ptr<ZVMECall>*) override { return {}; }
    ZVMEErrorPtr createCall(std::shared_ptr<ZVMECall>*) override { return {}; }
    ZVMEErrorPtr reject() override { return {}; }
    // The engine's own leave without an argument does nothing. The overload taking an ID is the
    // test's tool for making a participant go.
    ZVMEErrorPtr leave() override { return {}; }
    ZVMEErrorPtr remove() override { return {}; }
    ZVMEErrorPtr setVideoLayoutMode(std::int32_t) override { return {}; }
    ZVMEErrorPtr setIgnoreFailureResponses(bool) override { return {}; }

    // What the engine tells of others.
    std::shared_ptr<FakeEngineParticipant> join(const std::string& id, const std::string& name,
                                                bool self = false);
    // Sends two events for the participant: a state change to 3 and then the leaving itself. By
    // then the list no longer contains the participant. An unknown ID sends nothing.
    void leave(const std::string& id);
    // Mutes without writing to requests, as if somebody else had done it. A participant's mute and
    // unmute use it as well, after logging.
    void setMuted(const std::string& id, bool muted);
    // Changes the lock and tells it without logging a request; modifyLock ends here too.
    void setLockedByHost(bool lock);

    // Created with the conference, so participants() is usable from the start. The pointer is
    // shared, so a screen may hold the list longer than the conference lives.
    std::shared_ptr<FakeEngineParticipantList> list = std::make_shared<FakeEngineParticipantList>();
    std::vector<std::shared_ptr<ZVMEConferenceEvents>> handlers;
    // What the screens asked for, in order, for example "mute all", then "lock", then "unmute 7"
    // for the participant with ID 7. Nothing clears it, so a test that checks a later step clears
    // it itself.
    std::vector<std::string> requests;
    // Writing these directly changes the answers but tells no handler. To have the change of the
    // lock told, use setLockedByHost.
    bool locked = false, mutedAll = false, transcribed = false;
    std::vector<std::string> layouts;
};

// The text channel of FakeEngineCall. Outgoing messages are stored in sent, while incoming ones
// come from arrive; the two don't mix, and a sent message isn't echoed to the handlers.
class FakeEngineText final : public ZVMETextManager {
public:
    std::string description() const override { return "FakeEngineText"; }
    bool isImplementedBy(const void* object) const override { return object == this; }
    // A missing text is stored as an empty one, so each call adds exactly one entry.
    std::int64_t sendMsg(const std::optional<std::string>& text, ZVMEErrorPtr*) override {
        sent.push_back(text.value_or(""));
        // The size after adding serves as the identifier: the first message gets 1, the second 2.
        // Identifiers are thus positive and can't be mistaken for those of captions, and message n
        // is sent[n - 1] as long as a test doesn't clear the list.
        return static_cast<std::int64_t>(sent.size());
    }
    // Const in the interface although it adds to the list, which is why handlers is mutable.
    void addEventHandler(std::shared_ptr<ZVMETextManagerEvents> handler) const override {
        handlers.push_back(std::move(handler));
    }
    // Takes away one registration, so a handler added twice still hears messages once.
    void removeEventHandler(const std::shared_ptr<ZVMETextManagerEvents>& handler) const override;
    // Reports no error but leaves the stored text in sent unchanged.
    ZVMEErrorPtr editMsg(std::int64_t, const std::optional<std::string>&) override { return {}; }
    // Author, time and text are empty for each identifier, even one that sendMsg returned. Look in
    // sent for what was written.
    std::string getMsgAuthor(std::int64_t, ZVMEErrorPtr*) const override { return {}; }
    std::string getMsgTime(std::int64_t, ZVMEErrorPtr*) const override { return {}; }
    std::string getMsgText(std::int64_t, ZVMEErrorPtr*) const override { return {}; }

    // A message arrives (captions have negative identifiers).
    void arrive(const std::string& author, std::int64_t id, const std::string& text);

    // Texts in order of sending. Clearing it makes the identifiers start at 1 again.
    std::vector<std::string> sent;
    mutable std::vector<std::shared_ptr<ZVMETextManagerEvents>> handlers;
};

// The call's outgoing presentation: each request is recorded ("start
// monitor 1", "continue window 42", "stop") and, while `refuse` is set,
// refused as the engine's validation does. Its state is the one the test
// sets (3: active).
class FakeEngineOutgoingPresentation final : public ZVMEOutgoingPresentation {
public:
    std::string description() const override { return "FakeEngineOutgoingPresentation"; }
    bool isImplementedBy(const void* object) const override { return object == this; }
    // Start and continue have separate texts, so a test can tell a new presentation from a switch
    // of source within a running one. The number given is the engine's argument, unchanged.
    ZVMEErrorPtr startMonitorPresentation(std::int64_t monitor) override {
        return request("start monitor " + std::to_string(monitor));
    }
    ZVMEErrorPtr continueMonitorPresentation(std::int64_t monitor) override {
        return request("continue monitor " + std::to_string(monitor));
    }
    ZVMEErrorPtr startWindowPresentation(std::int64_t window) override {
        return request("start window " + std::to_string(window));
    }
    ZVMEErrorPtr continueWindowPresentation(std::int64_t window) override {
        return request("continue window " + std::to_string(window));
    }
    // The five area values are dropped and only "start area" is recorded, so a test can check that
    // an area was requested but not which one.
    ZVMEErrorPtr startAreaPresentation(std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                       std::int64_t) override {
        return request("start area");
    }
    ZVMEErrorPtr continueAreaPresentation(std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                          std::int64_t) override {
        return request("continue area");
    }
    // Goes through request too, so stopping is also refused while refuse is set.
    ZVMEErrorPtr stopPresentation() override { return request("stop"); }
    // Answers false for each window and gives no error. It doesn't affect the start requests,
    // which are decided by refuse alone.
    bool canBeShared(std::int64_t, ZVMEErrorPtr*) const override { return false; }
    // Masking reports no error but isn't remembered, so isWindowMasked stays false afterwards.
    ZVMEErrorPtr addMaskedWindow(std::int64_t) override { return {}; }
    ZVMEErrorPtr removeMaskedWindow(std::int64_t) override { return {}; }
    bool isWindowMasked(std::int64_t, ZVMEErrorPtr*) const override { return false; }
    std::int32_t reasonCode() const override { return 0; }
    // Requests don't move it: after a start that was accepted it still answers 0 until the test
    // sets another value. This lets a test check how a screen behaves between its request and the
    // engine's answer.
    std::int32_t presentationState() const override { return state; }
    std::int32_t presentationType() const override { return 0; }
    // Stays -1 even after "start monitor 1"; the requested source is found only in requests. The
    // window handle behaves the same way.
    std::int64_t monitorNumber() const override { return -1; }
    std::int64_t windowHandle() const override { return -1; }

    std::vector<std::string> requests;
    // Holds until the test clears it, so several requests in a row are refused.
    bool refuse = false;
    std::int32_t state = 0;

private:
    // Records before deciding, so a refused request is in the list as well; the returned error is
    // the only difference. Null means accepted.
    ZVMEErrorPtr request(std::string what) {
        requests.push_back(std::move(what));
        return refuse ? std::make_shared<ZVMEError>(-1, nullptr, 0, "refused") : nullptr;
    }
};

// A call that carries the text channel, the information record and, if the test sets one, an
// outgoing presentation. Call control and settings are accepted without effect.
class FakeEngineCall final : public ZVMECall {
public:
    std::string description() const override { return "FakeEngineCall"; }
    bool isImplementedBy(const void* object) const override { return object == this; }
    // Fixed, so each fake call has the same ID and a test with two calls can't tell them apart by
    // it.
    std::string callID() const override { return "call-1"; }
    bool isChatEnabled() const override { return chatEnabled; }
    // Text in both directions.
    std::int32_t textMode() const override { return 1; }
    // Always the same object, and still returned when chatEnabled is false, so a screen has to ask
    // isChatEnabled to know whether chat is allowed.
    std::shared_ptr<ZVMETextManager> textManager() const override { return text; }
    // Inviting, answering, holding and hanging up report no error and leave state() at 0. No
    // handler is told either, so a test can't wait for a call event here.
    ZVMEErrorPtr invite() override { return {}; }
    ZVMEErrorPtr answer() override { return {}; }
    ZVMEErrorPtr refuse(std::int64_t) override { return {}; }
    ZVMEErrorPtr hangup() override { return {}; }
    ZVMEErrorPtr hold() override { return {}; }
    ZVMEErrorPtr resume() override { return {}; }
    ZVMEErrorPtr reinvite() override { return {}; }
    ZVMEErrorPtr sendDTMFTone(std::int32_t) override { return {}; }
    ZVMEErrorPtr remove() override { return {}; }
    ZVMEErrorPtr transfer(const std::optional<std::string>&,
                          const std::optional<std::string>&) override {
        return {};
    }
    ZVMEErrorPtr rejectTransfer() override { return {}; }
    ZVMEErrorPtr redirect(const std::optional<std::string>&, const std::optional<bool>&) override {
        return {};
    }
    // The call argument isn't written, so the caller's pointer keeps its earlier value despite the
    // empty error.
    ZVMEErrorPtr acceptTransfer(std::shared_ptr<ZVMECall>*) override { return {}; }
    // Gives no second call and sets no error, so a caller must test the result itself.
    std::shared_ptr<ZVMECall> dualTransfer(const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           ZVMEErrorPtr*) override {
        return {};
    }
    // This and the following getters answer the empty value of their type. Tests that depend on
    // one of them need a different fake.
    std::string conversationID() const override { return {}; }
    std::int32_t state() const override { return {}; }
    std::int32_t mode() const override { return {}; }
    std::int32_t nextMode() const override { return {}; }
    std::int32_t reasonCode() const override { return {}; }
    std::int64_t SIPResultCode() const override { return {}; }
    bool lyncEmergencyCall() const override { return {}; }
    bool H323Call() const override { return {}; }
    std::int32_t subType() const override { return {}; }
    std::int32_t remotePeerType() const override { return {}; }
    std::string transferTargetURL() const override { return {}; }
    std::string transferTargetDisplayName() const override { return {}; }
    std::shared_ptr<ZVMECall> previousCall() const override { return {}; }
    // Handlers aren't stored, unlike those of the conference and the text channel, so registering
    // one has no effect and doesn't keep it alive.
    void addEventHandler(std::shared_ptr<ZVMECallEvents>) const override {}
    void removeEventHandler(const std::shared_ptr<ZVMECallEvents>&) const override {}
    bool hasAudio() const override { return {}; }
    bool hasVideo() const override { return {}; }
    std::int32_t audioMode() const override { return {}; }
    std::int32_t videoMode() const override { return {}; }
    std::int32_t presentationMode() const override { return {}; }
    // The setters in this group discard their value, so reading a setting back gives false or 0,
    // whatever was set before.
    bool allowAudio() const override { return {}; }
    void setAllowAudio(bool) override {}
    bool allowVideo() const override { return {}; }
    void setAllowVideo(bool) override {}
    bool offerVideo() const override { return {}; }
    void setOfferVideo(bool) override {}
    bool acceptVideo() const override { return {}; }
    void setAcceptVideo(bool) override {}
    bool offerPresentation() const override { return {}; }
    void setOfferPresentation(bool) override {}
    bool acceptPresentation() const override { return {}; }
    void setAcceptPresentation(bool) override {}
    bool offerText() const override { return {}; }
    void setOfferText(bool) override {}
    bool useDynamicBandwidth() const override { return {}; }
    void setUseDynamicBandwidth(bool) override {}
    bool useRemoteOffer() const override { return {}; }
    void setUseRemoteOffer(bool) override {}
    std::int32_t allowedAudioMode() const override { return {}; }
    void setAllowedAudioMode(std::int32_t) override {}
    std::int32_t allowedVideoMode() const override { return {}; }
    void setAllowedVideoMode(std::int32_t) override {}
    std::int32_t DTMFTransmitMode() const override { return {}; }
    void setDTMFTransmitMode(std::int32_t) override {}
    std::int64_t maximumReceiveBitrate() const override { return {}; }
    // Reports success although the getter above stays 0. The other bitrate setters work the same
    // way.
    ZVMEErrorPtr setMaximumReceiveBitrate(std::int64_t) override { return {}; }
    std::int64_t preferredReceiveBitrate() const override { return {}; }
    ZVMEErrorPtr setPreferredReceiveBitrate(std::int64_t) override { return {}; }
    std::int64_t maximumTransmitBitrate() const override { return {}; }
    ZVMEErrorPtr setMaximumTransmitBitrate(std::int64_t) override { return {}; }
    std::int64_t minimumTransmitBitrate() const override { return {}; }
    ZVMEErrorPtr setMinimumTransmitBitrate(std::int64_t) override { return {}; }
    std::int64_t negotiatedTransmitBitrate() const override { return {}; }
    std::int64_t negotiatedReceiveBitrate() const override { return {}; }
    // No view is kept: the setter drops its argument, and this stays null.
    std::shared_ptr<zor::medialib::VideoView> videoWindowHandle() const override { return {}; }
    void setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView>) override {}
    // Null until the test sets info. A FakeCallInfo fits here, as it implements the same
    // interface.
    std::shared_ptr<ZVMECallInfo> callInfo() const override { return info; }
    std::shared_ptr<ZVMECertificate> remoteCertificate() const override { return {}; }
    std::shared_ptr<ZVMEIncomingPresentation> incomingPresentation() const override { return {}; }
    // Hands out the concrete fake as its interface. A test keeps its own access through outgoing
    // to set the state or refuse requests.
    std::shared_ptr<ZVMEOutgoingPresentation> outgoingPresentation() const override {
        return outgoing;
    }
    std::shared_ptr<ZVMEFECCManager> FECCManager() const override { return {}; }

    // On by default, so a test about a call without chat must switch it off.
    bool chatEnabled = true;
    // Created with the call, so a test can make messages arrive through it without setting
    // anything up.
    std::shared_ptr<FakeEngineText> text = std::make_shared<FakeEngineText>();
    // Typed as the interface, so a test can supply any call record.
    std::shared_ptr<ZVMECallInfo> info;
    // None: the call has no presentation channel.
    std::shared_ptr<FakeEngineOutgoingPresentation> outgoing;
};

}  // namespace orvo::test
