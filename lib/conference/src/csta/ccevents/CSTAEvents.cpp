/*
 * Turns CSTA event XML into typed event objects. An EventDocument parses its text once and keeps
 * the text, the parse and any error, so a caller can ask for the kind and then read the event
 * without parsing again. Factory::GetType maps the root element's name to a kind, and
 * Factory::NewInstance passes the document to the matching class's factory. Those factories mostly
 * share the Read template and supply a small function that copies their fields. ExtensionBlock and
 * PrivateItems reach content that is read from the element tree directly. Unreadable documents are
 * logged and give null, false or kUnknown.
 */
#include "conference/csta/ccevents/CSTAEvents.h"

#include <algorithm>
#include <optional>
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

namespace detail {

// The text with its one parse, or the parser's message.
struct ParsedEvent {
    // A BeansException does not leave the constructor: it is kept as text, so that each reader can
    // log it under its own operation name. When the parse fails, answer stays empty, and that is
    // the sign of failure.
    explicit ParsedEvent(std::string source) : text(std::move(source)) {
        try {
            answer.emplace(text);
        } catch (const xmlbeansxx::BeansException& e) {
            error = e.what();
        }
    }

    std::string text;
    // Must be tested before use; AnswerOf does this for the readers.
    std::optional<requests::detail::Answer> answer;
    // Filled only when the parse failed.
    std::string error;
};

}  // namespace detail

namespace ed5 = requests::detail::ed5;
using requests::detail::Answer;
using requests::detail::Log;
using zor::webapi::XmlElement;

namespace {

// Compares the local name alone, so prefix and namespace make no difference. A null element or one
// without a name matches nothing, which lets callers pass the result of a failed search.
bool HasLocalName(const XmlElement* element, const char* name) {
    return element != nullptr && element->m_name && element->m_name->m_localName == name;
}

// Looks at direct children only and takes the first match. The parent must not be null, unlike in
// FirstChildNamed.
const XmlElement* ChildNamed(const XmlElement* parent, const char* name) {
    for (const auto& child : parent->m_children) {
        const XmlElement* element = child ? child->asElement() : nullptr;
        if (HasLocalName(element, name)) {
            return element;
        }
    }
    return nullptr;
}

bool IsXmlWhitespace(char c) {
    // Accepts the form feed besides the four characters that XML itself counts as white space.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Character data of white space only, which the blocks below pass over.
bool IsBlank(const zor::webapi::XmlNode* node) {
    const zor::webapi::XmlText* text = node != nullptr ? node->asText() : nullptr;
    // Empty text counts as blank too, since all_of is true for an empty range. Elements and null
    // nodes are not blank.
    return text != nullptr && std::all_of(text->m_text.begin(), text->m_text.end(), IsXmlWhitespace);
}

// The first child node that is not blank, when it is an element of that
// local name.
const XmlElement* FirstChildNamed(const XmlElement* parent, const char* name) {
    // Allows calls to be nested: a step that finds nothing hands null to the next one, and the
    // whole chain ends in null.
    if (parent == nullptr) {
        return nullptr;
    }
    for (const auto& child : parent->m_children) {
        if (!IsBlank(child.get())) {
            const XmlElement* first = child ? child->asElement() : nullptr;
            // The first child that is not blank settles the answer, and no later sibling is tried.
            // When "private" holds another element before the block, the block is not found.
            return HasLocalName(first, name) ? first : nullptr;
        }
    }
    return nullptr;
}

// The text children that are not blank, joined.
std::string TextOf(const XmlElement* element) {
    std::string result;
    for (const auto& child : element->m_children) {
        const zor::webapi::XmlText* text = child ? child->asText() : nullptr;
        // Only whole pieces of white space are dropped. Spaces inside a piece stay, so " true " is
        // returned as it is and does not equal "true".
        if (text != nullptr && !IsBlank(text)) {
            result += text->m_text;
        }
    }
    return result;
}

// The pointer leads into the document and is valid only as long as the document lives. A failed
// parse is logged at each call, under the name of the operation that asked.
const Answer* AnswerOf(const char* operation, const EventDocument& document) {
    const detail::ParsedEvent& parsed = document.parsed();
    if (!parsed.answer) {
        Log().Error("%s: Failed to deserialize: %s", operation, parsed.error.c_str());
        return nullptr;
    }
    return &*parsed.answer;
}

// A readable document with another root is an ordinary false and is not logged; only a failed
// parse is.
bool RootIs(const char* operation, const EventDocument& document, const char* root) {
    const Answer* answer = AnswerOf(operation, document);
    return answer != nullptr && answer->RootIs(root);
}

// Reads an event of root: empty before the event is made, else the event
// with what fill read before a failure. fill gets the root element and the
// text besides the bound element.
template <class Event, class Element, class Fill>
std::shared_ptr<Event> Read(const char* operation, const EventDocument& document,
                            const char* root, Fill fill) {
    const Answer* answer = AnswerOf(operation, document);
    if (answer == nullptr || !answer->RootIs(root)) {
        return nullptr;
    }
    // Declared outside the try block, so that an exception thrown while filling does not discard
    // the event already made.
    std::shared_ptr<Event> event;
    try {
        const Element element(answer->Root());
        // Reading the cross reference ID is part of making the event: if it throws, there is no
        // event and null is returned.
        event = std::make_shared<Event>(element.getMonitorCrossRefID());
        // The order of reads inside a fill function matters. If one of them throws, the fields
        // before it are set and the later ones keep their defaults, yet the caller still gets the
        // event.
        fill(element, *event, answer->Root().getElement(), document.text());
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Failed to deserialize: %s", operation, e.what());
    }
    return event;
}

// A template because each event has its own bound element type; it needs only
// getMediaCallCharacteristics from it.
template <class Element>
void ReadMediaClass(const Element& element, CSTAEventMediaClassEvent& event) {
    const ed5::MediaCallCharacteristics characteristics = element.getMediaCallCharacteristics();
    // Without contents the three flags keep the values the event was made with.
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
    // A missing item and an empty one both come back as empty text. It may be called with no
    // element found, which also gives empty text.
    std::string Item(const char* name) const {
        // The empty namespace restricts the search to children in no namespace; an item of the
        // same name in another namespace is not taken.
        static const zor::webapi::XmlNamespace none("", "");
        const XmlElement* item =
            element != nullptr ? zor::webapi::findChild(element, none, name) : nullptr;
        return item != nullptr ? zor::webapi::getText(item, true) : std::string();
    }
};

// Follows the first "correlatorData" under the root and the first "private" in it. When a step
// fails the result holds null, which Item accepts.
PrivateItems PrivateOf(const XmlElement* root) {
    const XmlElement* data = root != nullptr ? ChildNamed(root, "correlatorData") : nullptr;
    return {data != nullptr ? ChildNamed(data, CSTAEvent::EL_PRIVATE) : nullptr};
}

// The text in the document model; null when it is not well-formed.
std::shared_ptr<zor::webapi::XmlDocument> ParseModel(const std::string& text) {
    zor::webapi::XmlParser parser;
    parser.m_keepUtf8 = true;
    parser.startParsing();
    // The whole text is handed over in one piece, so the error flag and the root are checked only
    // after stopParsing.
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    // The root is checked here because ExtensionBlock dereferences it without another test.
    if (parser.m_error || !parser.m_document || !parser.m_document->m_rootElement) {
        return nullptr;
    }
    return parser.m_document;
}

// The block element of the first "extensions" whose first children are
// "privateData", "private" and the block (blank text passed over).
class ExtensionBlock {
public:
    // In a document of its own.
    ExtensionBlock(const std::string& text, const char* block) : m_document(ParseModel(text)) {
        if (m_document) {
            Find(m_document->m_rootElement->asElement(), block);
        }
    }
    // In a parsed document the caller keeps.
    ExtensionBlock(const XmlElement* root, const char* block) {
        if (root != nullptr) {
            Find(root, block);
        }
    }

    // Null when the block was not found; test it before calling ForEachChild, which dereferences
    // the block.
    const XmlElement* get() const noexcept { return m_block; }

    // Each child element with its local name and text.
    template <class Visit>
    void ForEachChild(Visit visit) const {
        for (const auto& child : m_block->m_children) {
            if (const XmlElement* element = child ? child->asElement() : nullptr) {
                // An element without a name is still visited, with an empty name.
                visit(element->m_name ? element->m_name->m_localName : std::string(),
                      TextOf(element));
            }
        }
    }

private:
    // Searches only the root's direct children. An "extensions" element that lacks the expected
    // path does not end the search; the next one is tried.
    void Find(const XmlElement* root, const char* block) {
        for (const auto& child : root->m_children) {
            const XmlElement* extensions = child ? child->asElement() : nullptr;
            if (!HasLocalName(extensions, CSTAEvent::EL_EXTENSIONS)) {
                continue;
            }
            // Read from the inside out: extensions, privateData, private, then the block. At each
            // step the element must be the first child that is not blank.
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

    // Holds the tree that m_block points into; it stays null when the caller supplied the tree.
    std::shared_ptr<zor::webapi::XmlDocument> m_document;
    const XmlElement* m_block = nullptr;
};

// A single flag says nothing about direction, so it becomes either both directions or none.
KDMediaMode Both(bool on) {
    return on ? KDMM_SENDRECV : KDMM_INACTIVE;
}

// Uses find because operator[] would insert missing keys and cannot be used on a const map. A
// missing key counts as false.
bool Entry(const std::map<std::string, bool>& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->second;
}

}  // namespace

// Events made this way have kind 0; the typed events pass their own kind through the second
// constructor.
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
        // A name-addr holds "<", which no URI does: the address parser reads
        // it without a failing URI parse first.
        if (text.find('<') == std::string::npos && url.FromString(text)) {
            // A text without "<" that does not read as a URI is not given up; it goes on to the
            // address parser below.
            uri = url.ToString();
        } else {
            const zor::sip::SipAddressParser parser(text);
            // Null when the parsed address holds no URI; this is treated like a parse failure.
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
    // Callers choose: Originated events keep the URI as read, while Delivered and Established
    // events ask for the normalised form, which suits comparison.
    return normalise ? SipUtils::NormalizeUri(uri) : uri;
}

// Always uses the address parser, since a bare URI parse gives no display name. A failed parse
// gives empty text, as an empty input does, but is logged.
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

// Accepts "true" in any mix of ASCII case, independent of the locale; other texts, "1" included,
// are false. In "TRUE" the 'T' is 84, and adding 32 gives 116, which is 't'.
bool CSTAEvent::to_bool(const std::string& text) {
    static constexpr char kTrue[] = "true";
    // The length test makes the fixed loop below stay inside the text.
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

// The stream map takes precedence once it has any entry: a missing voice key then means inactive,
// even if the voice flag is set. The flag counts only when the map is empty.
KDMediaMode CSTAEventMediaClassEvent::GetAudioMode() const {
    return Both(mediaStreams.empty() ? voice : Entry(mediaStreams, HAS_VOICE_KEY));
}

// Follows the audio rule, with the primary video key and the image flag.
KDMediaMode CSTAEventMediaClassEvent::GetVideoMode() const {
    return Both(mediaStreams.empty() ? image : Entry(mediaStreams, HAS_PRIMARY_VIDEO_KEY));
}

// There is no flag to fall back on, so an empty map means inactive. With a secondary video stream
// the owner sends and the others receive; both directions at once never occurs here.
KDMediaMode CSTAEventMediaClassEvent::GetPresentationMode() const {
    if (!Entry(mediaStreams, HAS_SECONDARY_VIDEO_KEY)) {
        return KDMM_INACTIVE;
    }
    return Entry(mediaStreams, OWNER_OF_SECONDARY_VIDEO_KEY) ? KDMM_SENDONLY : KDMM_RECVONLY;
}

namespace {

bool MediaStreamsFrom(const ExtensionBlock& block, std::map<std::string, bool>& map) {
    // Leaves the map untouched when the block is absent, so a caller can tell "no block" from
    // "block without streams" by the return value.
    if (block.get() == nullptr) {
        return false;
    }
    block.ForEachChild([&map](const std::string& name, const std::string& value) {
        // The value must be exactly "true"; unlike to_bool, "True" counts as false here. A name
        // that appears twice keeps its last value.
        map[name] = value == "true";
    });
    return true;
}

bool MutedExceptFrom(const ExtensionBlock& block, SpeakerMuteEvent& event) {
    if (block.get() == nullptr) {
        return false;
    }
    // Element names are ignored: each child's text that is not empty becomes an entry, in document
    // order. Entries already in the list stay.
    block.ForEachChild([&event](const std::string&, const std::string& value) {
        if (!value.empty()) {
            event.mutedExcept.push_back(value);
        }
    });
    return true;
}

bool MuteTypeFrom(const ExtensionBlock& block, SpeakerMuteEvent& event) {
    if (block.get() == nullptr) {
        return false;
    }
    block.ForEachChild([&event](const std::string& name, const std::string& value) {
        // An empty value leaves the field at its default instead of setting it to false.
        if (value.empty()) {
            return;
        }
        // Names other than these three are passed over without an error.
        if (name == "mutedViaFocus") {
            event.mutedViaFocus = CSTAEvent::to_bool(value);
        } else if (name == "selfMute") {
            event.selfMute = CSTAEvent::to_bool(value);
        } else if (name == "remoteMute") {
            event.remoteMute = CSTAEvent::to_bool(value);
        }
    });
    return true;
}

}  // namespace

bool CSTAEventMediaClassEvent::try_parse_media_streams_description(
    const std::string& text, std::map<std::string, bool>& map) {
    // The temporary block owns its parsed document and lives until the call has returned, so the
    // tree stays valid while it is read.
    return MediaStreamsFrom(ExtensionBlock(text, "MediaStreamsEx"), map);
}

// The text form of what NewInstance does on its own tree. It parses the text anew, so use it only
// when no EventDocument exists.
bool SpeakerMuteEvent::try_parse_muted_except(const std::string& text, SpeakerMuteEvent& event) {
    return MutedExceptFrom(ExtensionBlock(text, "MutedExcept"), event);
}

// Fills only the fields whose elements are present and not empty, and returns false without
// touching the event when the block is missing.
bool SpeakerMuteEvent::try_parse_mute_type(const std::string& text, SpeakerMuteEvent& event) {
    return MuteTypeFrom(ExtensionBlock(text, "AudioMuteType"), event);
}

// Parsing happens here, once. The result is held as const, so later readers share it and cannot
// change it.
EventDocument::EventDocument(std::string text)
    : m_parsed(std::make_unique<const detail::ParsedEvent>(std::move(text))) {}

// Defined here because unique_ptr can delete ParsedEvent only where that type is complete.
EventDocument::~EventDocument() = default;

// The reference is valid as long as the document lives.
const std::string& EventDocument::text() const noexcept {
    return m_parsed->text;
}

// Tells only that the parse succeeded; the root may still be one that no event class here reads.
bool EventDocument::IsWellFormed() const noexcept {
    return m_parsed->answer.has_value();
}

// Produces a one-argument constructor that fixes the kind for the class. Base must be CSTAEvent or
// a class with the same two-argument constructor.
#define CONFERENCE_CSTA_EVENT_CONSTRUCTOR(Class, Base, Kind) \
    Class::Class(std::string monitorCrossRefId) : Base(std::move(monitorCrossRefId), Kind) {}

// The base decides whether an event has media flags and streams. The kind must agree with the one
// GetType gives for the class's root element, or an event's own kind would differ from its
// document's.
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

// Defines both tests for a class. The document form reuses the parse, while the text form parses
// on each call; to try several classes on one text, make one EventDocument and pass it along.
#define CONFERENCE_CSTA_EVENT_IS(Class, Root)                          \
    bool Class::Factory::Is(const EventDocument& document) {           \
        return RootIs("Is", document, Root);                           \
    }                                                                  \
    bool Class::Factory::Is(const std::string& text) {                 \
        return Is(EventDocument(text));                                \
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

bool RecordEvent::Factory::is(const EventDocument& document) {
    // Written out because the macro above defines "Is", while this factory declares the lower-case
    // "is". The operation name is passed on, so the log shows the same spelling.
    return RootIs("is", document, "RecordEvent");
}

bool RecordEvent::Factory::is(const std::string& text) {
    return is(EventDocument(text));
}

bool DtmfDetectedEvent::Factory::is(const EventDocument& document) {
    // Also written by hand for its lower-case name; the text form below parses first and then
    // calls this one.
    return RootIs("is", document, "DtmfDetectedEvent");
}

bool DtmfDetectedEvent::Factory::is(const std::string& text) {
    return is(EventDocument(text));
}

std::shared_ptr<PartiallyInServiceEvent> PartiallyInServiceEvent::Factory::NewInstance(
    const EventDocument& document) {
    return Read<PartiallyInServiceEvent, ed5::PartiallyInServiceEventDocument_PartiallyInServiceEvent>(
        "NewInstance", document, "PartiallyInServiceEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) { event.cause = element.getCause(); });
}

std::shared_ptr<BackInServiceEvent> BackInServiceEvent::Factory::NewInstance(
    const EventDocument& document) {
    return Read<BackInServiceEvent, ed5::BackInServiceEventDocument_BackInServiceEvent>(
        "NewInstance", document, "BackInServiceEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) { event.cause = element.getCause(); });
}

std::shared_ptr<ServiceInitiatedEvent> ServiceInitiatedEvent::Factory::NewInstance(
    const EventDocument& document) {
    // The fill function is empty on purpose of the template's shape: Read already stores the cross
    // reference ID, and nothing further is taken from this event.
    return Read<ServiceInitiatedEvent, ed5::ServiceInitiatedEventDocument_ServiceInitiatedEvent>(
        "NewInstance", document, "ServiceInitiatedEvent",
        [](const auto&, auto&, const XmlElement*, const std::string&) {});
}

std::shared_ptr<CallInformationEvent> CallInformationEvent::Factory::NewInstance(
    const EventDocument& document) {
    return Read<CallInformationEvent, ed5::CallInformationEventDocument_CallInformationEvent>(
        "NewInstance", document, "CallInformationEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            // Both IDs are taken from one connection element, so they describe the same call leg.
            const ed5::ConnectionID connection = element.getConnection();
            event.callId = connection.getCallID();
            event.deviceId = connection.getDeviceID();
        });
}

std::shared_ptr<OriginatedEvent> OriginatedEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<OriginatedEvent, ed5::OriginatedEventDocument_OriginatedEvent>(
        "NewInstance", document, "OriginatedEvent",
        [](const auto& element, auto& event, const XmlElement* root, const std::string&) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            event.originatedCallId = element.getOriginatedConnection().getCallID();
            // Passes false, so both device URIs keep their form as read and are not normalised.
            event.calledDevice = GetURL(element.getCalledDevice().getDeviceIdentifier(), false);
            event.callingDevice = GetURL(element.getCallingDevice().getDeviceIdentifier(), false);
            const ed5::ServicesPermitted permitted = element.getServicesPermitted();
            const ed5::CallControlServices services = permitted.getCallControlServices();
            // Permissions are overwritten only when the service list has contents; an absent or
            // empty list leaves the event's defaults.
            if (services.hasContents()) {
                event.clearConnection = services.getClearConnection();
                event.holdCall = services.getHoldCall();
                event.makeCall = services.getMakeCall();
                event.retrieveCall = services.getRetrieveCall();
            }
            const PrivateItems items = PrivateOf(root);
            // Looks the item up only when there is a private element with children; otherwise
            // participantId keeps its default.
            if (items.element != nullptr && !items.element->m_children.empty()) {
                event.participantId = items.Item("ParticipantID");
            }
        });
}

std::shared_ptr<DeliveredEvent> DeliveredEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<DeliveredEvent, ed5::DeliveredEventDocument_DeliveredEvent>(
        "NewInstance", document, "DeliveredEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            // Normalised here, in contrast to the Originated event, so the two events may show the
            // same device in different spellings.
            event.calledDevice = GetURL(element.getCalledDevice().getDeviceIdentifier(), true);
            event.callingDevice = GetURL(element.getCallingDevice().getDeviceIdentifier(), true);
            ReadMediaClass(element, event);
        });
}

std::shared_ptr<NetworkCapabilitiesChangedEvent>
NetworkCapabilitiesChangedEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<NetworkCapabilitiesChangedEvent,
                ed5::NetworkCapabilitiesChangedEventDocument_NetworkCapabilitiesChangedEvent>(
        "NewInstance", document, "NetworkCapabilitiesChangedEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            event.calledDevice = GetURL(element.getCalledDevice().getDeviceIdentifier(), false);
            // The network interface is given as a device identifier too, so it goes through the
            // same URI reading, without normalising.
            event.networkInterface =
                GetURL(element.getNetworkInterfaceUsed().getDeviceIdentifier(), false);
        });
}

namespace {

// GetURL(text, true) into uri and GetDisplayName(text) into name, their log
// lines included, with one address parse for a name-addr.
void ReadDevice(const std::string& text, std::string& uri, std::string& name) {
    // Without "<" nothing is saved by sharing a parse, because GetURL tries the plain URI reader
    // first. The two functions are then simply called in turn, which covers empty text as well.
    if (text.find('<') == std::string::npos) {
        uri = CSTAEvent::GetURL(text, true);
        name = CSTAEvent::GetDisplayName(text);
        return;
    }
    // An optional, so that the parser can be constructed inside the try block and still be used
    // after it.
    std::optional<zor::sip::SipAddressParser> parser;
    try {
        parser.emplace(text);
    } catch (const SipException&) {
        // One failed parse stands for two failed reads, so both log lines are written, as two
        // separate calls would have done.
        Log().Error("%s. Sip address parsing error", "GetURL");
        Log().Error("%s. Sip address parsing error", "GetDisplayName");
        uri.clear();
        name.clear();
        return;
    }
    std::string read;
    // Kept apart from the text itself, so that only an address that was really read is normalised
    // and a failed one gives empty text.
    bool readable = false;
    try {
        const SipURLBase* address = parser->GetAddress().GetURL();
        if (address == nullptr) {
            Log().Error("%s. Sip address parsing error", "GetURL");
        } else {
            read = address->ToString();
            readable = true;
        }
    } catch (const SipException&) {
        Log().Error("%s. Sip address parsing error", "GetURL");
    }
    uri = readable ? SipUtils::NormalizeUri(read) : std::string();
    // A try block of its own: a failure in reading the URI does not cost the display name, nor the
    // other way round.
    try {
        name = parser->GetAddress().GetDisplayName();
    } catch (const SipException&) {
        Log().Error("%s. Sip address parsing error", "GetDisplayName");
        name.clear();
    }
}

}  // namespace

std::shared_ptr<EstablishedEvent> EstablishedEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<EstablishedEvent, ed5::EstablishedEventDocument_EstablishedEvent>(
        "NewInstance", document, "EstablishedEvent",
        [](const auto& element, auto& event, const XmlElement* root, const std::string&) {
            event.cause = element.getCause();
            event.localConnectionState = element.getLocalConnectionInfo();
            // Fills the URI and the display name of the called device together, from one
            // identifier.
            ReadDevice(element.getCalledDevice().getDeviceIdentifier(), event.calledDevice,
                       event.calledDisplayName);
            ReadDevice(element.getCallingDevice().getDeviceIdentifier(), event.callingDevice,
                       event.callingDisplayName);
            event.establishedCallId = element.getEstablishedConnection().getCallID();
            ReadMediaClass(element, event);
            const ed5::CallCharacteristics characteristics = element.getCallCharacteristics();
            // Both call flags keep their defaults when the characteristics are missing or empty.
            if (characteristics.hasContents()) {
                event.maintenanceCall = characteristics.getMaintainanceCall();
                event.highPriorityCall = characteristics.getHighPriorityCall();
            }
            // Searches the tree already parsed. The return value is not needed: without the block
            // the map stays empty, and GetAudioMode and GetVideoMode then fall back on the flags
            // from ReadMediaClass.
            MediaStreamsFrom(ExtensionBlock(root, "MediaStreamsEx"), event.mediaStreams);
        });
}

std::shared_ptr<ConnectionClearedEvent> ConnectionClearedEvent::Factory::NewInstance(
    const EventDocument& document) {
    return Read<ConnectionClearedEvent, ed5::ConnectionClearedEventDocument_ConnectionClearedEvent>(
        "NewInstance", document, "ConnectionClearedEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            event.cause = element.getCause();
            // The call ID of the connection that ended, which tells whose leg was cleared.
            event.droppedCallId = element.getDroppedConnection().getCallID();
            ReadMediaClass(element, event);
        });
}

std::shared_ptr<HeldEvent> HeldEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<HeldEvent, ed5::HeldEventDocument_HeldEvent>(
        "NewInstance", document, "HeldEvent", [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            event.heldCallId = element.getHeldConnection().getCallID();
        });
}

std::shared_ptr<RetrievedEvent> RetrievedEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<RetrievedEvent, ed5::RetrievedEventDocument_RetrievedEvent>(
        "NewInstance", document, "RetrievedEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            event.retrievedCallId = element.getRetrievedConnection().getCallID();
        });
}

namespace {

// Attach and detach events carry the same fields, so one reader serves both; they differ in their
// types and in the root name passed in.
template <class Event, class Element>
std::shared_ptr<Event> ReadMedia(const EventDocument& document, const char* rootName) {
    return Read<Event, Element>("NewInstance", document, rootName,
                                [](const auto& element, auto& event, const XmlElement* root, const std::string&) {
                                    const ed5::ConnectionID connection =
                                        element.getMediaConnection();
                                    // Qualified by class because this is a free function; the
                                    // factories can use the plain name, being nested in event
                                    // classes.
                                    event.mediaDevice =
                                        CSTAEvent::GetURL(connection.getDeviceID(), true);
                                    event.mediaCallId = connection.getCallID();
                                    ReadMediaClass(element, event);
                                    // As for Established events, a missing block leaves the stream
                                    // map empty and the media class flags in force.
                                    MediaStreamsFrom(ExtensionBlock(root, "MediaStreamsEx"),
                                                     event.mediaStreams);
                                });
}

}  // namespace

std::shared_ptr<MediaAttachedEvent> MediaAttachedEvent::Factory::NewInstance(
    const EventDocument& document) {
    return ReadMedia<MediaAttachedEvent, ed5::MediaAttachedEventDocument_MediaAttachedEvent>(
        document, "MediaAttachedEvent");
}

std::shared_ptr<MediaDetachedEvent> MediaDetachedEvent::Factory::NewInstance(
    const EventDocument& document) {
    return ReadMedia<MediaDetachedEvent, ed5::MediaDetachedEventDocument_MediaDetachedEvent>(
        document, "MediaDetachedEvent");
}

std::shared_ptr<SpeakerMuteEvent> SpeakerMuteEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<SpeakerMuteEvent, ed5::SpeakerMuteEventDocument_SpeakerMuteEvent>(
        "NewInstance", document, "SpeakerMuteEvent",
        [](const auto& element, auto& event, const XmlElement* root, const std::string&) {
            event.auditoryApparatus = element.getAuditoryApparatus();
            event.speakerMuteOn = element.getSpeakerMuteOn();
            // The apparatus is compared as text. For "0" the list of exceptions is read, whether
            // mute is on or off. For another value the mute type is read, and only while mute is
            // on, so after an unmute the three type fields keep their defaults.
            if (event.auditoryApparatus == "0") {
                MutedExceptFrom(ExtensionBlock(root, "MutedExcept"), event);
            } else if (event.speakerMuteOn) {
                MuteTypeFrom(ExtensionBlock(root, "AudioMuteType"), event);
            }
        });
}

std::shared_ptr<DoNotDisturbEvent> DoNotDisturbEvent::Factory::NewInstance(
    const EventDocument& document) {
    return Read<DoNotDisturbEvent, ed5::DoNotDisturbEventDocument_DoNotDisturbEvent>(
        "NewInstance", document, "DoNotDisturbEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            // Stored as received; unlike the device fields of the call events it does not pass
            // through GetURL, so it may still be a full address with a display name.
            event.device = element.getDevice().getDeviceIdentifier();
            event.doNotDisturbOn = element.getDoNotDisturbOn();
        });
}

std::shared_ptr<PrivateEvent> PrivateEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<PrivateEvent, ed5::PrivateEventDocument_PrivateEvent>(
        "NewInstance", document, "PrivateEvent",
        [](const auto&, auto& event, const XmlElement*, const std::string& text) { event.text = text; });
}

// Elements of the active-speaker report are matched by this namespace as well as by name. The
// string is built on first use, so it is ready whatever the order of static initialisation.
const std::string& ActiveSpeakerEvent::Factory::EVENT_NS() {
    static const std::string ns = "http://www.zelvane.com/conference/csta-ext/2010/namespace";
    return ns;
}

namespace {

// The report element in the private event's document.
struct ActiveSpeakerReport {
    explicit ActiveSpeakerReport(const EventDocument& document) {
        // Doubles as the guard for the next step: a true result implies that the parse succeeded,
        // so the answer can be dereferenced.
        if (!PrivateEvent::Factory::Is(document)) {
            return;
        }
        // Searches at any depth, so the wrapping elements inside the private event do not matter.
        // The pointer leads into the document, which must outlive this object.
        report = zor::webapi::findChildRecursive(
            document.parsed().answer->Root().getElement(),
            zor::webapi::XmlNamespace("", ActiveSpeakerEvent::Factory::EVENT_NS()),
            "ActiveSpeakerEvent");
    }
    // Call it only after report was found to be set. A missing child gives empty text, the same as
    // an empty one.
    std::string Child(const char* name) const {
        const XmlElement* child = zor::webapi::findChild(
            report, zor::webapi::XmlNamespace("", ActiveSpeakerEvent::Factory::EVENT_NS()), name);
        return child != nullptr ? zor::webapi::getText(child, false) : std::string();
    }

    const XmlElement* report = nullptr;
};

}  // namespace

// True only for a private event that contains the report. PrivateEvent::Factory::Is is true for
// the same document, so test for this one first where the difference matters.
bool ActiveSpeakerEvent::Factory::Is(const EventDocument& document) {
    return ActiveSpeakerReport(document).report != nullptr;
}

bool ActiveSpeakerEvent::Factory::Is(const std::string& text) {
    return Is(EventDocument(text));
}

std::shared_ptr<ActiveSpeakerEvent> ActiveSpeakerEvent::Factory::NewInstance(
    const EventDocument& document) {
    const ActiveSpeakerReport report(document);
    if (report.report == nullptr) {
        return nullptr;
    }
    // Made with an empty cross reference ID: this reader does not go through Read, which fills it
    // for the other events.
    auto event = std::make_shared<ActiveSpeakerEvent>(std::string());
    event->conferenceId = report.Child("conferenceID");
    event->activeSpeaker = report.Child("activeSpeaker");
    event->previousActiveSpeakerId = report.Child("previousActiveSpeakerId");
    return event;
}

std::shared_ptr<ActiveSpeakerEvent> ActiveSpeakerEvent::Factory::NewInstance(
    const std::string& text) {
    return NewInstance(EventDocument(text));
}

std::shared_ptr<FailedEvent> FailedEvent::Factory::NewInstance(const EventDocument& document) {
    return Read<FailedEvent, ed5::FailedEventDocument_FailedEvent>(
        "NewInstance", document, "FailedEvent",
        [](const auto& element, auto& event, const XmlElement* root, const std::string&) {
            event.cause = element.getCause();
            // The failing device's URI is normalised; when it cannot be read the field is empty
            // and the reads below still run.
            event.failingDevice = GetURL(element.getFailingDevice().getDeviceIdentifier(), true);
            event.failedCallId = element.getFailedConnection().getCallID();
            const PrivateItems items = PrivateOf(root);
            event.actionInitiator = items.Item("ConferenceEngineActionInitiator");
            const std::string action = items.Item("ConferenceEngineAction");
            // The conversion is tried only on text that is not empty, so an event without the item
            // keeps its default action.
            if (!action.empty()) {
                event.action = ed5::ConferenceEngineAction::Enum::forString(action);
            }
        });
}

// Busy is the only cause with a reason of its own; all others become the general error.
KDParticipantReasonCode FailedEvent::ToKDPRC(int cause) {
    return cause == EV_BUSY ? KDPRC_Busy : KDPRC_Err;
}

std::shared_ptr<RecordEvent> RecordEvent::Factory::new_instance(const EventDocument& document) {
    return Read<RecordEvent, ed5::RecordEventDocument_RecordEvent>(
        "new_instance", document, "RecordEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            const ed5::ConnectionID connection = element.getConnection();
            event.callId = connection.getCallID();
            event.deviceId = connection.getDeviceID();
            event.cause = element.getCause();
        });
}

// The reverse of reading: builds the XML of a record event from a call ID and a cause. No device
// ID is set. A failure is logged and gives empty text, so callers should test for that before
// using the result.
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
    const EventDocument& document) {
    return Read<DtmfDetectedEvent, ed5::DtmfDetectedEventDocument_DtmfDetectedEvent>(
        "new_instance", document, "DtmfDetectedEvent",
        [](const auto& element, auto& event, const XmlElement*, const std::string&) {
            // This event names its connection "over connection"; the IDs are otherwise read as in
            // the record event.
            const ed5::ConnectionID connection = element.getOverConnection();
            event.callId = connection.getCallID();
            event.deviceId = connection.getDeviceID();
            event.cause = element.getCause();
            event.dtmfChar = element.getDtmfChar();
        });
}

int Factory::GetType(const EventDocument& document) {
    // Built on the first call and never changed afterwards, so lookups from several threads do not
    // disturb one another.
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
    // A document that could not be parsed is logged here and counts as kUnknown, the same answer
    // as for a root name not in the table.
    const Answer* answer = AnswerOf("GetType", document);
    if (answer == nullptr) {
        return kUnknown;
    }
    const XmlElement* root = answer->Root().getElement();
    // Matches the local name only, whatever its prefix. The test for a missing root or name keeps
    // the lookup from dereferencing null.
    const auto it = root && root->m_name ? kinds.find(root->m_name->m_localName) : kinds.end();
    return it != kinds.end() ? it->second : kUnknown;
}

int Factory::GetType(const std::string& text) {
    return GetType(EventDocument(text));
}

// Parses once and passes the document on, so finding the kind and reading the event share one
// parse.
std::shared_ptr<CSTAEvent> Factory::NewInstance(const std::string& text) {
    return NewInstance(EventDocument(text));
}

// The chosen factory checks the root name again on the same parse, which costs little and lets
// each factory also be called on its own. Null can mean an unreadable document, a kind without a
// case here, or a failure before the event was made.
std::shared_ptr<CSTAEvent> Factory::NewInstance(const EventDocument& document) {
    switch (GetType(document)) {
        case kPartiallyInService: return PartiallyInServiceEvent::Factory::NewInstance(document);
        case kBackInService: return BackInServiceEvent::Factory::NewInstance(document);
        case kServiceInitiated: return ServiceInitiatedEvent::Factory::NewInstance(document);
        case kCallInformation: return CallInformationEvent::Factory::NewInstance(document);
        case kOriginated: return OriginatedEvent::Factory::NewInstance(document);
        case kDelivered: return DeliveredEvent::Factory::NewInstance(document);
        case kNetworkCapabilitiesChanged:
            return NetworkCapabilitiesChangedEvent::Factory::NewInstance(document);
        case kEstablished: return EstablishedEvent::Factory::NewInstance(document);
        case kConnectionCleared: return ConnectionClearedEvent::Factory::NewInstance(document);
        case kHeld: return HeldEvent::Factory::NewInstance(document);
        case kRetrieved: return RetrievedEvent::Factory::NewInstance(document);
        case kMediaAttached: return MediaAttachedEvent::Factory::NewInstance(document);
        case kMediaDetached: return MediaDetachedEvent::Factory::NewInstance(document);
        case kSpeakerMute: return SpeakerMuteEvent::Factory::NewInstance(document);
        case kDoNotDisturb: return DoNotDisturbEvent::Factory::NewInstance(document);
        // An active-speaker report also comes back as a plain PrivateEvent; callers that want its
        // fields must ask ActiveSpeakerEvent::Factory.
        case kPrivate: return PrivateEvent::Factory::NewInstance(document);
        // Reached for kUnknown and for any other kind without a case above.
        default: return nullptr;
    }
}

// The text forms parse the text into a document of their own.
#define CONFERENCE_CSTA_EVENT_TEXT_READER(Class, Name)                              \
    std::shared_ptr<Class> Class::Factory::Name(const std::string& text) {         \
        return Name(EventDocument(text));                                          \
    }

// The second argument is the reader's name, because the record and DTMF factories spell it
// new_instance. The temporary document lives until the reader has returned.
CONFERENCE_CSTA_EVENT_TEXT_READER(PartiallyInServiceEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(BackInServiceEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(ServiceInitiatedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(CallInformationEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(OriginatedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(DeliveredEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(NetworkCapabilitiesChangedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(EstablishedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(ConnectionClearedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(HeldEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(RetrievedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(MediaAttachedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(MediaDetachedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(SpeakerMuteEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(DoNotDisturbEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(PrivateEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(FailedEvent, NewInstance)
CONFERENCE_CSTA_EVENT_TEXT_READER(RecordEvent, new_instance)
CONFERENCE_CSTA_EVENT_TEXT_READER(DtmfDetectedEvent, new_instance)

#undef CONFERENCE_CSTA_EVENT_TEXT_READER

}  // namespace conference::csta::ccevents
