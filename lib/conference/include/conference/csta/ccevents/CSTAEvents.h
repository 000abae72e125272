#pragma once

// The CSTA events a conference engine sends, read from their documents.
// Causes, connection states and engine actions are positions in their
// schema enumerations (-1 for a cause the conference does not name). A
// reader that fails part-way returns the event with the fields read so far,
// in the order each class lists them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conference/ParticipantTypes.h"
#include "zor/endpoint/MediaModes.h"

namespace conference::csta::ccevents {

// The kinds, as Factory::GetType gives them.
enum EventKind : int {
    kUnknown = 0,
    kPartiallyInService = 1,
    kBackInService = 2,
    kServiceInitiated = 3,
    kCallInformation = 4,
    kOriginated = 5,
    kDelivered = 6,
    kNetworkCapabilitiesChanged = 7,
    kEstablished = 8,
    kConnectionCleared = 9,
    kHeld = 10,
    kRetrieved = 11,
    kMediaAttached = 12,
    kMediaDetached = 13,
    kSpeakerMute = 14,
    kDoNotDisturb = 15,
    kPrivate = 16,
    kActiveSpeaker = 17,
    kFailed = 18,
    kRecord = 19,
    kDtmfDetected = 20,
};

// Positions of the "EventCause" values the conference acts on.
enum EventCause : int {
    EV_OTHER_CAUSE = -1,
    EV_ACD_BUSY = 0,
    EV_ACTIVATION = 3,
    EV_BUSY = 14,
    EV_EARLY_STOP = 40,
    EV_NEW_CALL = 71,
    EV_NORMAL = 74,
};

// The conference engine's own actions.
enum ConferenceEngineAction : int {
    EV_CREATE_CONFERENCE = 0,
    EV_CONVERT_CALL_TO_CONFERENCE = 1,
    EV_MERGE_INTO_CONFERENCE = 2,
    EV_CLEAR_CONFERENCE = 3,
    EV_INVITE_PARTICIPANT = 4,
    EV_HANGUP_PARTICIPANT = 5,
    EV_HOLD_CALL = 6,
    EV_RETRIEVE_CALL = 7,
    EV_NONE = 8,
};

class CSTAEvent {
public:
    static constexpr const char* EL_EXTENSIONS = "extensions";
    static constexpr const char* EL_PRIVATE_DATA = "privateData";
    static constexpr const char* EL_PRIVATE = "private";

    explicit CSTAEvent(std::string monitorCrossRefId);
    virtual ~CSTAEvent();

    // A SIP URI, or the URI of a SIP address; with normalise, up to its first
    // ";". "" (logged) when the text is neither.
    static std::string GetURL(const std::string& text, bool normalise);
    // The display name of a SIP address; "" (logged) when it is none.
    static std::string GetDisplayName(const std::string& text);
    // Exactly "true" in any letter case.
    static bool to_bool(const std::string& text);

    std::string monitorCrossRefId;
    int kind = kUnknown;

protected:
    CSTAEvent(std::string monitorCrossRefId, int kind);
};

// An event with media: the media class and the engine's media streams.
class CSTAEventMediaClassEvent : public CSTAEvent {
public:
    static constexpr const char* HAS_VOICE_KEY = "hasVoice";
    static constexpr const char* HAS_PRIMARY_VIDEO_KEY = "hasPrimaryVideo";
    static constexpr const char* HAS_SECONDARY_VIDEO_KEY = "hasSecondaryVideo";
    static constexpr const char* OWNER_OF_SECONDARY_VIDEO_KEY = "ownerOfSecondaryVideo";

    KDMediaMode GetAudioMode() const;
    KDMediaMode GetVideoMode() const;
    KDMediaMode GetPresentationMode() const;

    // The "MediaStreamsEx" block of the event's extensions into map.
    static bool try_parse_media_streams_description(const std::string& text,
                                                    std::map<std::string, bool>& map);

    bool voice = false;
    bool image = false;
    bool data = false;
    std::map<std::string, bool> mediaStreams;

protected:
    CSTAEventMediaClassEvent(std::string monitorCrossRefId, int kind);
};

namespace detail {
struct ParsedEvent;
}

// An event's text parsed once. Classifying and every reader also take it in
// place of the text, so one parse serves them all. A text that is not
// well-formed is kept with the parser's message, logged by each use as the
// text forms log it.
class EventDocument {
public:
    explicit EventDocument(std::string text);
    ~EventDocument();
    EventDocument(const EventDocument&) = delete;
    EventDocument& operator=(const EventDocument&) = delete;

    const std::string& text() const noexcept;
    bool IsWellFormed() const noexcept;
    const detail::ParsedEvent& parsed() const noexcept { return *m_parsed; }

private:
    std::unique_ptr<const detail::ParsedEvent> m_parsed;
};

#define CONFERENCE_CSTA_EVENT_FACTORY(Class)                                        \
    struct Factory {                                                                \
        static bool Is(const std::string& text);                                    \
        static bool Is(const EventDocument& document);                              \
        static std::shared_ptr<Class> NewInstance(const std::string& text);         \
        static std::shared_ptr<Class> NewInstance(const EventDocument& document);   \
    }

class PartiallyInServiceEvent : public CSTAEvent {
public:
    explicit PartiallyInServiceEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(PartiallyInServiceEvent);
    int cause = 0;
};

class BackInServiceEvent : public CSTAEvent {
public:
    explicit BackInServiceEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(BackInServiceEvent);
    int cause = 0;
};

class ServiceInitiatedEvent : public CSTAEvent {
public:
    explicit ServiceInitiatedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(ServiceInitiatedEvent);
};

class CallInformationEvent : public CSTAEvent {
public:
    explicit CallInformationEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(CallInformationEvent);
    std::string callId;
    std::string deviceId;
};

class OriginatedEvent : public CSTAEvent {
public:
    explicit OriginatedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(OriginatedEvent);
    int cause = 0;
    int localConnectionState = 0;
    std::string originatedCallId;
    std::string calledDevice;
    std::string callingDevice;
    // Without a services list every service is permitted.
    bool clearConnection = true;
    bool holdCall = true;
    bool makeCall = true;
    bool retrieveCall = true;
    std::string participantId;
};

class DeliveredEvent : public CSTAEventMediaClassEvent {
public:
    explicit DeliveredEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(DeliveredEvent);
    int cause = 0;
    int localConnectionState = 0;
    std::string calledDevice;
    std::string callingDevice;
};

class NetworkCapabilitiesChangedEvent : public CSTAEvent {
public:
    explicit NetworkCapabilitiesChangedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(NetworkCapabilitiesChangedEvent);
    int cause = 0;
    int localConnectionState = 0;
    std::string calledDevice;
    std::string networkInterface;
};

class EstablishedEvent : public CSTAEventMediaClassEvent {
public:
    explicit EstablishedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(EstablishedEvent);
    int cause = 0;
    int localConnectionState = 0;
    std::string calledDevice;
    std::string calledDisplayName;
    std::string callingDevice;
    std::string callingDisplayName;
    std::string establishedCallId;
    bool maintenanceCall = false;
    bool highPriorityCall = false;
};

class ConnectionClearedEvent : public CSTAEventMediaClassEvent {
public:
    explicit ConnectionClearedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(ConnectionClearedEvent);
    int cause = 0;
    std::string droppedCallId;
};

class HeldEvent : public CSTAEvent {
public:
    explicit HeldEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(HeldEvent);
    std::string heldCallId;
};

class RetrievedEvent : public CSTAEvent {
public:
    explicit RetrievedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(RetrievedEvent);
    std::string retrievedCallId;
};

class MediaAttachedEvent : public CSTAEventMediaClassEvent {
public:
    explicit MediaAttachedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(MediaAttachedEvent);
    std::string mediaDevice;
    std::string mediaCallId;
};

class MediaDetachedEvent : public CSTAEventMediaClassEvent {
public:
    explicit MediaDetachedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(MediaDetachedEvent);
    std::string mediaDevice;
    std::string mediaCallId;
};

class SpeakerMuteEvent : public CSTAEvent {
public:
    explicit SpeakerMuteEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(SpeakerMuteEvent);

    // The "MutedExcept" and "AudioMuteType" blocks of the event's extensions.
    static bool try_parse_muted_except(const std::string& text, SpeakerMuteEvent& event);
    static bool try_parse_mute_type(const std::string& text, SpeakerMuteEvent& event);

    std::string auditoryApparatus;
    bool speakerMuteOn = false;
    std::vector<std::string> mutedExcept;
    bool mutedViaFocus = false;
    bool selfMute = false;
    bool remoteMute = false;
};

class DoNotDisturbEvent : public CSTAEvent {
public:
    explicit DoNotDisturbEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(DoNotDisturbEvent);
    std::string device;
    bool doNotDisturbOn = false;
};

class PrivateEvent : public CSTAEvent {
public:
    explicit PrivateEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(PrivateEvent);
    std::string text;
};

// The engine's active-speaker report inside a private event.
class ActiveSpeakerEvent : public CSTAEvent {
public:
    explicit ActiveSpeakerEvent(std::string monitorCrossRefId);
    struct Factory {
        // The namespace of the report: the 2010 extension vocabulary.
        static const std::string& EVENT_NS();
        static bool Is(const std::string& text);
        static bool Is(const EventDocument& document);
        static std::shared_ptr<ActiveSpeakerEvent> NewInstance(const std::string& text);
        static std::shared_ptr<ActiveSpeakerEvent> NewInstance(const EventDocument& document);
    };
    std::string conferenceId;
    std::string activeSpeaker;
    std::string previousActiveSpeakerId;
};

class FailedEvent : public CSTAEvent {
public:
    explicit FailedEvent(std::string monitorCrossRefId);
    CONFERENCE_CSTA_EVENT_FACTORY(FailedEvent);
    // 408 for "busy", else 1.
    static KDParticipantReasonCode ToKDPRC(int cause);
    int cause = 0;
    std::string failingDevice;
    std::string failedCallId;
    std::string actionInitiator;
    int action = EV_NONE;
};

class RecordEvent : public CSTAEvent {
public:
    explicit RecordEvent(std::string monitorCrossRefId);
    struct Factory {
        static bool is(const std::string& text);
        static bool is(const EventDocument& document);
        static std::shared_ptr<RecordEvent> new_instance(const std::string& text);
        static std::shared_ptr<RecordEvent> new_instance(const EventDocument& document);
        // A record event of the call with the cause; "" (logged) when it
        // cannot be written.
        static std::string make_document(const std::string& callId, int cause);
    };
    std::string callId;
    std::string deviceId;
    int cause = 0;
};

class DtmfDetectedEvent : public CSTAEvent {
public:
    explicit DtmfDetectedEvent(std::string monitorCrossRefId);
    struct Factory {
        static bool is(const std::string& text);
        static bool is(const EventDocument& document);
        static std::shared_ptr<DtmfDetectedEvent> new_instance(const std::string& text);
        static std::shared_ptr<DtmfDetectedEvent> new_instance(const EventDocument& document);
    };
    std::string callId;
    std::string deviceId;
    int cause = 0;
    std::string dtmfChar;
};

#undef CONFERENCE_CSTA_EVENT_FACTORY

struct Factory {
    // The kind of the document, by its root's local name after one parse; a
    // private event is kPrivate whatever it carries; kUnknown for another
    // root or a text that does not parse (one log line).
    static int GetType(const std::string& text);
    static int GetType(const EventDocument& document);
    // The reader of the kind for kinds 1 to 17; empty for the others.
    static std::shared_ptr<CSTAEvent> NewInstance(const std::string& text);
    static std::shared_ptr<CSTAEvent> NewInstance(const EventDocument& document);
};

}  // namespace conference::csta::ccevents
