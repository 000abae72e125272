#include "conference/csta/ccevents/CSTAEvents.h"

#include <unordered_map>
#include <utility>

#include "../requests/CstaDocuments.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipException.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlQName.h"
#include "zor/webapi/csta/CstaPrivateData.h"

namespace conference::csta::ccevents {

namespace ed5 = requests::detail::ed5;
using requests::detail::Answer;
using requests::detail::Log;
using zor::webapi::XmlElement;

namespace {

bool HasLocalName(const XmlElement* element, const char* name) {
    return element != nullptr && element->m_name && element->m_name->m_localName == name;
}

const XmlElement* ChildNamed(const XmlElement* parent, const char* name) {
    for (const auto& child : parent->m_children) {
        const XmlElement* element = child ? child->asElement() : nullptr;
        if (HasLocalName(element, name)) {
            return element;
        }
    }
    return nullptr;
}

// The first child node, when it is an element of that local name.
const XmlElement* FirstChildNamed(const XmlElement* parent, const char* name) {
    if (parent == nullptr || parent->m_children.empty() || !parent->m_children.front()) {
        return nullptr;
    }
    const XmlElement* first = parent->m_children.front()->asElement();
    return HasLocalName(first, name) ? first : nullptr;
}

bool RootIs(const char* operation, const std::string& text, const char* root) {
    try {
        return Answer(text).RootIs(root);
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to deserialize: %s", operation, e.what());
        return false;
    }
}

// Reads an event of root: empty before the event is made, else the event
// with what fill read before a failure.
template <class Event, class Element, class Fill>
std::shared_ptr<Event> Read(const char* operation, const std::string& text, const char* root,
                            Fill fill) {
    std::shared_ptr<Event> event;
    try {
        const Answer answer(text);
        if (!answer.RootIs(root)) {
            return nullptr;
        }
        const Element element(answer.Root());
        event = std::make_shared<Event>(element.getMonitorCrossRefID());
        fill(element, *event, answer.Root().getElement());
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to deserialize: %s", operation, e.what());
    }
    return event;
}

template <class Element>
void ReadMediaClass(const Element& element, CSTAEventMediaClassEvent& event) {
    const ed5::MediaCallCharacteristics characteristics = element.getMediaCallCharacteristics();
    if (!characteristics.hasContents()) {
        return;
    }
    const ed5::MediaClass media = characteristics.getMediaClass();
    event.voice = media.getVoice();
    event.image = media.getImage();
    event.data = media.getData();
}

// The "private" items of "correlatorData": children in no namespace.
struct PrivateItems {
    const XmlElement* element = nullptr;
    std::string Item(const char* name) const {
        static const zor::webapi::XmlNamespace none("", "");
        const XmlElement* item =
            element != nullptr ? zor::webapi::findChild(element, none, name) : nullptr;
        return item != nullptr ? zor::webapi::getText(item, true) : std::string();
    }
};

PrivateItems PrivateOf(const XmlElement* root) {
    const XmlElement* data = root != nullptr ? ChildNamed(root, "correlatorData") : nullptr;
    return {data != nullptr ? ChildNamed(data, CSTAEvent::EL_PRIVATE) : nullptr};
}

// The text in the document model; null when it is not well-formed.
std::shared_ptr<zor::webapi::XmlDocument> ParseModel(const std::string& text, bool skipWhitespace) {
    zor::webapi::XmlParser parser;
    parser.m_skipWhitespaceText = skipWhitespace;
    parser.m_keepUtf8 = true;
    parser.startParsing();
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    if (parser.m_error || !parser.m_document || !parser.m_document->m_rootElement) {
        return nullptr;
    }
    return parser.m_document;
}

// The block element of the first "extensions" whose first children are
// "privateData", "private" and the block.
class ExtensionBlock {
public:
    ExtensionBlock(const std::string& text, const char* block) {
        m_document = ParseModel(text, true);
        if (!m_document) {
            return;
        }
        const XmlElement* root = m_document->m_rootElement->asElement();
        for (const auto& child : root->m_children) {
            const XmlElement* extensions = child ? child->asElement() : nullptr;
            if (!HasLocalName(extensions, CSTAEvent::EL_EXTENSIONS)) {
                continue;
            }
            const XmlElement* found = FirstChildNamed(
                FirstChildNamed(FirstChildNamed(extensions, CSTAEvent::EL_PRIVATE_DATA),
                                CSTAEvent::EL_PRIVATE),
                block);
            if (found != nullptr) {
                m_block = found;
                return;
            }
        }
    }

    const XmlElement* get() const noexcept { return m_block; }

    // Each child element with its local name and text.
    template <class Visit>
    void ForEachChild(Visit visit) const {
        for (const auto& child : m_block->m_children) {
            if (const XmlElement* element = child ? child->asElement() : nullptr) {
                visit(element->m_name ? element->m_name->m_localName : std::string(),
                      zor::webapi::getText(element, false));
            }
        }
    }

private:
    std::shared_ptr<zor::webapi::XmlDocument> m_document;
    const XmlElement* m_block = nullptr;
};

KDMediaMode Both(bool on) {
    return on ? KDMM_SENDRECV : KDMM_INACTIVE;
}

bool Entry(const std::map<std::string, bool>& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->second;
}

}  // namespace

CSTAEvent::CSTAEvent(std::string monitorCrossRefId) : CSTAEvent(std::move(monitorCrossRefId), 0) {}

CSTAEvent::CSTAEvent(std::string monitorCrossRefId, int kind)
    : monitorCrossRefId(std::move(monitorCrossRefId)), kind(kind) {}

CSTAEvent::~CSTAEvent() = default;

std::string CSTAEvent::GetURL(const std::string& text, bool normalise) {
    if (text.empty()) {
        return std::string();
    }
    std::string uri;
    try {
        SipURL url;
        if (url.FromString(text)) {
            uri = url.ToString();
        } else {
            const zor::sip::SipAddressParser parser(text);
            const SipURLBase* address = parser.GetAddress().GetURL();
            if (address == nullptr) {
                Log().Error("%s. Sip address parsing error", "GetURL");
                return std::string();
            }
            uri = address->ToString();
        }
    } catch (const SipException&) {
        Log().Error("%s. Sip address parsing error", "GetURL");
        return std::string();
    }
    return normalise ? SipUtils::NormalizeUri(uri) : uri;
}

std::string CSTAEvent::GetDisplayName(const std::string& text) {
    if (text.empty()) {
        return std::string();
    }
    try {
        const zor::sip::SipAddressParser parser(text);
        return parser.GetAddress().GetDisplayName();
    } catch (const SipException&) {
        Log().Error("%s. Sip address parsing error", "GetDisplayName");
        return std::string();
    }
}

bool CSTAEvent::to_bool(const std::string& text) {
    static constexpr char kTrue[] = "true";
    if (text.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != kTrue[i]) {
            return false;
        }
    }
    return true;
}

CSTAEventMediaClassEvent::CSTAEventMediaClassEvent(std::string monitorCrossRefId, int kind)
    : CSTAEvent(std::move(monitorCrossRefId), kind) {}

KDMediaMode CSTAEventMediaClassEvent::GetAudioMode() const {
    return Both(mediaStreams.empty() ? voice : Entry(mediaStreams, HAS_VOICE_KEY));
}

KDMediaMode CSTAEventMediaClassEvent::GetVideoMode() const {
    return Both(mediaStreams.empty() ? image : Entry(mediaStreams, HAS_PRIMARY_VIDEO_KEY));
}

KDMediaMode CSTAEventMediaClassEvent::GetPresentationMode() const {
    if (!Entry(mediaStreams, HAS_SECONDARY_VIDEO_KEY)) {
        return KDMM_INACTIVE;
    }
    return Entry(mediaStreams, OWNER_OF_SECONDARY_VIDEO_KEY) ? KDMM_SENDONLY : KDMM_RECVONLY;
}

bool CSTAEventMediaClassEvent::try_parse_media_streams_description(
    const std::string& text, std::map<std::string, bool>& map) {
    const ExtensionBlock block(text, "MediaStreamsEx");
    if (block.get() == nullptr) {
        return false;
    }
    block.ForEachChild([&map](const std::string& name, const std::string& value) {
        map[name] = value == "true";
    });
    return true;
}

bool SpeakerMuteEvent::try_parse_muted_except(const std::string& text, SpeakerMuteEvent& event) {
    const ExtensionBlock block(text, "MutedExcept");
    if (block.get() == nullptr) {
        return false;
    }
    block.ForEachChild([&event](const std::string&, const std::string& value) {
        if (!value.empty()) {
            event.mutedExcept.push_back(value);
        }
    });
    return true;
}

bool SpeakerMuteEvent::try_parse_mute_type(const std::string& text, SpeakerMuteEvent& event) {
    const ExtensionBlock block(text, "AudioMuteType");
    if (block.get() == nullptr) {
        return false;
    }
    block.ForEachChild([&event](const std::string& name, const std::string& value) {
        if (value.empty()) {
            return;
        }
        if (name == "mutedViaFocus") {
            event.mutedViaFocus = to_bool(value);
        } else if (name == "selfMute") {
            event.selfMute = to_bool(value);
        } else if (name == "remoteMute") {
            event.remoteMute = to_bool(value);
        }
    });
    return true;
}

#define CONFERENCE_CSTA_EVENT_CONSTRUCTOR(Class, Base, Kind) \
    Class::Class(std::string monitorCrossRefId) : Base(std::move(monitorCrossRefId), Kind) {}

CONFERENCE_CSTA_EVENT_CONSTRUCTOR(PartiallyInServiceEvent, CSTAEvent, kPartiallyInService)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(BackInServiceEvent, CSTAEvent, kBackInService)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(ServiceInitiatedEvent, CSTAEvent, kServiceInitiated)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(CallInformationEvent, CSTAEvent, kCallInformation)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(OriginatedEvent, CSTAEvent, kOriginated)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(DeliveredEvent, CSTAEventMediaClassEvent, kDelivered)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(NetworkCapabilitiesChangedEvent, CSTAEvent,
                                  kNetworkCapabilitiesChanged)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(EstablishedEvent, CSTAEventMediaClassEvent, kEstablished)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(ConnectionClearedEvent, CSTAEventMediaClassEvent,
                                  kConnectionCleared)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(HeldEvent, CSTAEvent, kHeld)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(RetrievedEvent, CSTAEvent, kRetrieved)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(MediaAttachedEvent, CSTAEventMediaClassEvent, kMediaAttached)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(MediaDetachedEvent, CSTAEventMediaClassEvent, kMediaDetached)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(SpeakerMuteEvent, CSTAEvent, kSpeakerMute)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(DoNotDisturbEvent, CSTAEvent, kDoNotDisturb)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(PrivateEvent, CSTAEvent, kPrivate)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(FailedEvent, CSTAEvent, kFailed)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(RecordEvent, CSTAEvent, kRecord)
CONFERENCE_CSTA_EVENT_CONSTRUCTOR(DtmfDetectedEvent, CSTAEvent, kDtmfDetected)

// The active-speaker report keeps the kind of the plain event.
ActiveSpeakerEvent::ActiveSpeakerEvent(std::string monitorCrossRefId)
    : CSTAEvent(std::move(monitorCrossRefId), kUnknown) {}

#undef CONFERENCE_CSTA_EVENT_CONSTRUCTOR

#define CONFERENCE_CSTA_EVENT_IS(Class, Root)                          \
    bool Class::Factory::Is(const std::string& text) {                 \
        return RootIs("Is", text, Root);                               \
    }

CONFERENCE_CSTA_EVENT_IS(PartiallyInServiceEvent, "PartiallyInServiceEvent")
CONFERENCE_CSTA_EVENT_IS(BackInServiceEvent, "BackInServiceEvent")
CONFERENCE_CSTA_EVENT_IS(ServiceInitiatedEvent, "ServiceInitiatedEvent")
CONFERENCE_CSTA_EVENT_IS(CallInformationEvent, "CallInformationEvent")
CONFERENCE_CSTA_EVENT_IS(OriginatedEvent, "OriginatedEvent")
CONFERENCE_CSTA_EVENT_IS(DeliveredEvent, "DeliveredEvent")
CONFERENCE_CSTA_EVENT_IS(NetworkCapabilitiesChangedEvent, "NetworkCapabilitiesChangedEvent")
CONFERENCE_CSTA_EVENT_IS(EstablishedEvent, "EstablishedEvent")
CONFERENCE_CSTA_EVENT_IS(ConnectionClearedEvent, "ConnectionClearedEvent")
CONFERENCE_CSTA_EVENT_IS(HeldEvent, "HeldEvent")
CONFERENCE_CSTA_EVENT_IS(RetrievedEvent, "RetrievedEvent")
CONFERENCE_CSTA_EVENT_IS(MediaAttachedEvent, "MediaAttachedEvent")
CONFERENCE_CSTA_EVENT_IS(MediaDetachedEvent, "MediaDetachedEvent")
CONFERENCE_CSTA_EVENT_IS(SpeakerMuteEvent, "SpeakerMuteEvent")
CONFERENCE_CSTA_EVENT_IS(DoNotDisturbEvent, "DoNotDisturbEvent")
CONFERENCE_CSTA_EVENT_IS(PrivateEvent, "PrivateEvent")
CONFERENCE_CSTA_EVENT_IS(FailedEvent, "FailedEvent")

#undef CONFERENCE_CSTA_EVENT_IS

bool RecordEvent::Factory::is(const std::string& text) {
    return RootIs("is", text, "RecordEvent");
}

bool DtmfDetectedEvent::Factory::is(const std::string& text) {
    return RootIs("is", text, "DtmfDetectedEvent");
}

std::shared_ptr<PartiallyInServiceEvent> PartiallyInServiceEvent::Factory::NewInstance(
    const std::string& text) {
    return Read<PartiallyInServiceEvent, ed5::PartiallyInServiceEventDocument_PartiallyInServiceEvent>(
        "NewInstance", text, "PartiallyInServiceEvent",
        [](const auto& element, auto& event, const XmlElement*) { event.cause = element.getCause(); });
}

std::shared_ptr<BackInServiceEvent> BackInServiceEvent::Factory::NewInstance(
    const std::string& text) {
    return Read<BackInServiceEvent, ed5::BackInServiceEventDocument_BackInServiceEvent>(
        "NewInstance", text, "BackInServiceEvent",
        [](const auto& element, auto& event, const XmlElement*) { event.cause = element.getCause(); });
}

std::shared_ptr<ServiceInitiatedEvent> ServiceInitiatedEvent::Factory::NewInstance(
    const std::string& text) {
    return Read<ServiceInitiatedEvent, ed5::ServiceInitiatedEventDocument_ServiceInitiatedEvent>(
        "NewInstance", text, "ServiceInitiatedEvent",
        [](const auto&, auto&, const XmlElement*) {});
}

std::shared_ptr<CallInformationEvent> CallInformationEvent::Factory::NewInstance(
    const std::string& text) {
    return Read<CallInformationEvent, ed5::CallInformationEventDocument_CallInformationEvent>(
        "NewInstance", text, "CallInformationEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            const ed5::ConnectionID connection = element.getConnection();
            event.callId = connection.getCallID();
            event.deviceId = connection.getDeviceID();
        });
}

std::shared_ptr<OriginatedEvent> OriginatedEvent::Factory::NewInstance(const std::string& text) {
    return Read<OriginatedEvent, ed5::OriginatedEventDocument_OriginatedEvent>(
        "NewInstance", text, "OriginatedEvent",
        [](const auto& element, auto& event, const XmlElement* root) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            event.originatedCallId = element.getOriginatedConnection().getCallID();
            event.calledDevice = GetURL(element.getCalledDevice().getDeviceIdentifier(), false);
            event.callingDevice = GetURL(element.getCallingDevice().getDeviceIdentifier(), false);
            const ed5::ServicesPermitted permitted = element.getServicesPermitted();
            const ed5::CallControlServices services = permitted.getCallControlServices();
            if (services.hasContents()) {
                event.clearConnection = services.getClearConnection();
                event.holdCall = services.getHoldCall();
                event.makeCall = services.getMakeCall();
                event.retrieveCall = services.getRetrieveCall();
            }
            const PrivateItems items = PrivateOf(root);
            if (items.element != nullptr && !items.element->m_children.empty()) {
                event.participantId = items.Item("ParticipantID");
            }
        });
}

std::shared_ptr<DeliveredEvent> DeliveredEvent::Factory::NewInstance(const std::string& text) {
    return Read<DeliveredEvent, ed5::DeliveredEventDocument_DeliveredEvent>(
        "NewInstance", text, "DeliveredEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            event.calledDevice = GetURL(element.getCalledDevice().getDeviceIdentifier(), true);
            event.callingDevice = GetURL(element.getCallingDevice().getDeviceIdentifier(), true);
            ReadMediaClass(element, event);
        });
}

std::shared_ptr<NetworkCapabilitiesChangedEvent>
NetworkCapabilitiesChangedEvent::Factory::NewInstance(const std::string& text) {
    return Read<NetworkCapabilitiesChangedEvent,
                ed5::NetworkCapabilitiesChangedEventDocument_NetworkCapabilitiesChangedEvent>(
        "NewInstance", text, "NetworkCapabilitiesChangedEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            event.calledDevice = GetURL(element.getCalledDevice().getDeviceIdentifier(), false);
            event.networkInterface =
                GetURL(element.getNetworkInterfaceUsed().getDeviceIdentifier(), false);
        });
}

std::shared_ptr<EstablishedEvent> EstablishedEvent::Factory::NewInstance(const std::string& text) {
    return Read<EstablishedEvent, ed5::EstablishedEventDocument_EstablishedEvent>(
        "NewInstance", text, "EstablishedEvent",
        [&text](const auto& element, auto& event, const XmlElement*) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            const std::string called = element.getCalledDevice().getDeviceIdentifier();
            event.calledDevice = GetURL(called, true);
            event.calledDisplayName = GetDisplayName(called);
            const std::string calling = element.getCallingDevice().getDeviceIdentifier();
            event.callingDevice = GetURL(calling, true);
            event.callingDisplayName = GetDisplayName(calling);
            event.establishedCallId = element.getEstablishedConnection().getCallID();
            ReadMediaClass(element, event);
            const ed5::CallCharacteristics characteristics = element.getCallCharacteristics();
            if (characteristics.hasContents()) {
                event.maintenanceCall = characteristics.getMaintainanceCall();
                event.highPriorityCall = characteristics.getHighPriorityCall();
            }
            try_parse_media_streams_description(text, event.mediaStreams);
        });
}

std::shared_ptr<ConnectionClearedEvent> ConnectionClearedEvent::Factory::NewInstance(
    const std::string& text) {
    return Read<ConnectionClearedEvent, ed5::ConnectionClearedEventDocument_ConnectionClearedEvent>(
        "NewInstance", text, "ConnectionClearedEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            event.cause = element.getCause();
            event.droppedCallId = element.getDroppedConnection().getCallID();
            ReadMediaClass(element, event);
        });
}

std::shared_ptr<HeldEvent> HeldEvent::Factory::NewInstance(const std::string& text) {
    return Read<HeldEvent, ed5::HeldEventDocument_HeldEvent>(
        "NewInstance", text, "HeldEvent", [](const auto& element, auto& event, const XmlElement*) {
            event.heldCallId = element.getHeldConnection().getCallID();
        });
}

std::shared_ptr<RetrievedEvent> RetrievedEvent::Factory::NewInstance(const std::string& text) {
    return Read<RetrievedEvent, ed5::RetrievedEventDocument_RetrievedEvent>(
        "NewInstance", text, "RetrievedEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            event.retrievedCallId = element.getRetrievedConnection().getCallID();
        });
}

namespace {

template <class Event, class Element>
std::shared_ptr<Event> ReadMedia(const std::string& text, const char* root) {
    return Read<Event, Element>("NewInstance", text, root,
                                [&text](const auto& element, auto& event, const XmlElement*) {
                                    const ed5::ConnectionID connection =
                                        element.getMediaConnection();
                                    event.mediaDevice =
                                        CSTAEvent::GetURL(connection.getDeviceID(), true);
                                    event.mediaCallId = connection.getCallID();
                                    ReadMediaClass(element, event);
                                    CSTAEventMediaClassEvent::try_parse_media_streams_description(
                                        text, event.mediaStreams);
                                });
}

}  // namespace

std::shared_ptr<MediaAttachedEvent> MediaAttachedEvent::Factory::NewInstance(
    const std::string& text) {
    return ReadMedia<MediaAttachedEvent, ed5::MediaAttachedEventDocument_MediaAttachedEvent>(
        text, "MediaAttachedEvent");
}

std::shared_ptr<MediaDetachedEvent> MediaDetachedEvent::Factory::NewInstance(
    const std::string& text) {
    return ReadMedia<MediaDetachedEvent, ed5::MediaDetachedEventDocument_MediaDetachedEvent>(
        text, "MediaDetachedEvent");
}

std::shared_ptr<SpeakerMuteEvent> SpeakerMuteEvent::Factory::NewInstance(const std::string& text) {
    return Read<SpeakerMuteEvent, ed5::SpeakerMuteEventDocument_SpeakerMuteEvent>(
        "NewInstance", text, "SpeakerMuteEvent",
        [&text](const auto& element, auto& event, const XmlElement*) {
            event.auditoryApparatus = element.getAuditoryApparatus();
            event.speakerMuteOn = element.getSpeakerMuteOn();
            if (event.auditoryApparatus == "0") {
                try_parse_muted_except(text, event);
            } else if (event.speakerMuteOn) {
                try_parse_mute_type(text, event);
            }
        });
}

std::shared_ptr<DoNotDisturbEvent> DoNotDisturbEvent::Factory::NewInstance(
    const std::string& text) {
    return Read<DoNotDisturbEvent, ed5::DoNotDisturbEventDocument_DoNotDisturbEvent>(
        "NewInstance", text, "DoNotDisturbEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            event.device = element.getDevice().getDeviceIdentifier();
            event.doNotDisturbOn = element.getDoNotDisturbOn();
        });
}

std::shared_ptr<PrivateEvent> PrivateEvent::Factory::NewInstance(const std::string& text) {
    return Read<PrivateEvent, ed5::PrivateEventDocument_PrivateEvent>(
        "NewInstance", text, "PrivateEvent",
        [&text](const auto&, auto& event, const XmlElement*) { event.text = text; });
}

const std::string& ActiveSpeakerEvent::Factory::EVENT_NS() {
    static const std::string ns = "http://www.zelvane.com/conference/csta-ext/2010/namespace";
    return ns;
}

namespace {

// The report element, parsed once more with the document model.
struct ActiveSpeakerReport {
    explicit ActiveSpeakerReport(const std::string& text) {
        if (!PrivateEvent::Factory::Is(text)) {
            return;
        }
        document = ParseModel(text, false);
        if (!document) {
            return;
        }
        report = zor::webapi::findChildRecursive(
            document->m_rootElement->asElement(),
            zor::webapi::XmlNamespace("", ActiveSpeakerEvent::Factory::EVENT_NS()),
            "ActiveSpeakerEvent");
    }
    std::string Child(const char* name) const {
        const XmlElement* child = zor::webapi::findChild(
            report, zor::webapi::XmlNamespace("", ActiveSpeakerEvent::Factory::EVENT_NS()), name);
        return child != nullptr ? zor::webapi::getText(child, false) : std::string();
    }

    std::shared_ptr<zor::webapi::XmlDocument> document;
    const XmlElement* report = nullptr;
};

}  // namespace

bool ActiveSpeakerEvent::Factory::Is(const std::string& text) {
    return ActiveSpeakerReport(text).report != nullptr;
}

std::shared_ptr<ActiveSpeakerEvent> ActiveSpeakerEvent::Factory::NewInstance(
    const std::string& text) {
    const ActiveSpeakerReport report(text);
    if (report.report == nullptr) {
        return nullptr;
    }
    auto event = std::make_shared<ActiveSpeakerEvent>(std::string());
    event->conferenceId = report.Child("conferenceID");
    event->activeSpeaker = report.Child("activeSpeaker");
    event->previousActiveSpeakerId = report.Child("previousActiveSpeakerId");
    return event;
}

std::shared_ptr<FailedEvent> FailedEvent::Factory::NewInstance(const std::string& text) {
    return Read<FailedEvent, ed5::FailedEventDocument_FailedEvent>(
        "NewInstance", text, "FailedEvent",
        [](const auto& element, auto& event, const XmlElement* root) {
            event.cause = element.getCause();
            event.failingDevice = GetURL(element.getFailingDevice().getDeviceIdentifier(), true);
            event.failedCallId = element.getFailedConnection().getCallID();
            const PrivateItems items = PrivateOf(root);
            event.actionInitiator = items.Item("ConferenceEngineActionInitiator");
            const std::string action = items.Item("ConferenceEngineAction");
            if (!action.empty()) {
                event.action = ed5::ConferenceEngineAction::Enum::forString(action);
            }
        });
}

KDParticipantReasonCode FailedEvent::ToKDPRC(int cause) {
    return cause == EV_BUSY ? KDPRC_Busy : KDPRC_Err;
}

std::shared_ptr<RecordEvent> RecordEvent::Factory::new_instance(const std::string& text) {
    return Read<RecordEvent, ed5::RecordEventDocument_RecordEvent>(
        "new_instance", text, "RecordEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            const ed5::ConnectionID connection = element.getConnection();
            event.callId = connection.getCallID();
            event.deviceId = connection.getDeviceID();
            event.cause = element.getCause();
        });
}

std::string RecordEvent::Factory::make_document(const std::string& callId, int cause) {
    try {
        ed5::RecordEventDocument_RecordEvent event;
        event.setConnection(ed5::ConnectionID().setCallID(callId)).setCause(cause);
        ed5::RecordEventDocument document;
        document.setRecordEvent(event);
        std::string text;
        document.serialize(text);
        return text;
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to serialize: %s", "make_document", e.what());
        return std::string();
    }
}

std::shared_ptr<DtmfDetectedEvent> DtmfDetectedEvent::Factory::new_instance(
    const std::string& text) {
    return Read<DtmfDetectedEvent, ed5::DtmfDetectedEventDocument_DtmfDetectedEvent>(
        "new_instance", text, "DtmfDetectedEvent",
        [](const auto& element, auto& event, const XmlElement*) {
            const ed5::ConnectionID connection = element.getOverConnection();
            event.callId = connection.getCallID();
            event.deviceId = connection.getDeviceID();
            event.cause = element.getCause();
            event.dtmfChar = element.getDtmfChar();
        });
}

int Factory::GetType(const std::string& text) {
    static const std::unordered_map<std::string, int> kinds = {
        {"PartiallyInServiceEvent", kPartiallyInService},
        {"BackInServiceEvent", kBackInService},
        {"ServiceInitiatedEvent", kServiceInitiated},
        {"OriginatedEvent", kOriginated},
        {"DeliveredEvent", kDelivered},
        {"EstablishedEvent", kEstablished},
        {"CallInformationEvent", kCallInformation},
        {"ConnectionClearedEvent", kConnectionCleared},
        {"HeldEvent", kHeld},
        {"RetrievedEvent", kRetrieved},
        {"MediaAttachedEvent", kMediaAttached},
        {"MediaDetachedEvent", kMediaDetached},
        {"SpeakerMuteEvent", kSpeakerMute},
        {"DoNotDisturbEvent", kDoNotDisturb},
        // An active-speaker report travels in a private event: kind 16.
        {"PrivateEvent", kPrivate},
        {"FailedEvent", kFailed},
        {"NetworkCapabilitiesChangedEvent", kNetworkCapabilitiesChanged},
        {"RecordEvent", kRecord},
        {"DtmfDetectedEvent", kDtmfDetected},
    };
    try {
        const Answer answer(text);
        const XmlElement* root = answer.Root().getElement();
        const auto it = root && root->m_name ? kinds.find(root->m_name->m_localName) : kinds.end();
        return it != kinds.end() ? it->second : kUnknown;
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to deserialize: %s", "GetType", e.what());
        return kUnknown;
    }
}

std::shared_ptr<CSTAEvent> Factory::NewInstance(const std::string& text) {
    switch (GetType(text)) {
        case kPartiallyInService: return PartiallyInServiceEvent::Factory::NewInstance(text);
        case kBackInService: return BackInServiceEvent::Factory::NewInstance(text);
        case kServiceInitiated: return ServiceInitiatedEvent::Factory::NewInstance(text);
        case kCallInformation: return CallInformationEvent::Factory::NewInstance(text);
        case kOriginated: return OriginatedEvent::Factory::NewInstance(text);
        case kDelivered: return DeliveredEvent::Factory::NewInstance(text);
        case kNetworkCapabilitiesChanged:
            return NetworkCapabilitiesChangedEvent::Factory::NewInstance(text);
        case kEstablished: return EstablishedEvent::Factory::NewInstance(text);
        case kConnectionCleared: return ConnectionClearedEvent::Factory::NewInstance(text);
        case kHeld: return HeldEvent::Factory::NewInstance(text);
        case kRetrieved: return RetrievedEvent::Factory::NewInstance(text);
        case kMediaAttached: return MediaAttachedEvent::Factory::NewInstance(text);
        case kMediaDetached: return MediaDetachedEvent::Factory::NewInstance(text);
        case kSpeakerMute: return SpeakerMuteEvent::Factory::NewInstance(text);
        case kDoNotDisturb: return DoNotDisturbEvent::Factory::NewInstance(text);
        case kPrivate: return PrivateEvent::Factory::NewInstance(text);
        default: return nullptr;
    }
}

}  // namespace conference::csta::ccevents
