// The readers of the conference engine's CSTA events, over hand-written
// event documents.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RootCapture.h"
#include "conference/csta/ccevents/CSTAEvents.h"
#include "conference/csta/ccevents/RecordEventCodec.h"

namespace {

using namespace conference::csta::ccevents;

// The default namespace of the documents built here. Event declares it on the root without a
// prefix, so child elements inherit it unless they carry an xmlns of their own. Several tests
// depend on that difference.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
const std::string k2010 = "http://www.zelvane.com/conference/csta-ext/2010/namespace";

// The body goes in unescaped, so a caller must pass well-formed XML and write < and > in text as
// entities. The monitorCrossRefID comes first in each document, which is why tests can expect
// "mon-1" without supplying it.
std::string Event(const std::string& root, const std::string& body,
                  const std::string& ns = kEd5) {
    return "<" + root + " xmlns=\"" + ns + "\"><monitorCrossRefID>mon-1</monitorCrossRefID>" +
           body + "</" + root + ">";
}

// The block lands directly inside private with nothing before it. The media stream and mute tests
// rely on this, since text or another element put in front of the block changes what is read.
std::string Extensions(const std::string& block) {
    return "<extensions><privateData><private>" + block + "</private></privateData></extensions>";
}

// Counts lines, not occurrences: a line holding the part twice adds one. Tests match on a fixed
// part of the message, so the rest of the log line may vary.
std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : lines) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Built at start-up from kEd5, k2010 and Event, so it has to stay below both strings: globals in
// one source file are initialised in the order they are defined. The blanks around c-1 are
// deliberate, as a later test expects them to survive reading.
const std::string kActiveSpeaker =
    Event("PrivateEvent", "<privateData><private><ActiveSpeakerEvent xmlns=\"" + k2010 +
                              "\"><conferenceID> c-1 </conferenceID><activeSpeaker>call-2"
                              "</activeSpeaker><previousActiveSpeakerId>call-1"
                              "</previousActiveSpeakerId></ActiveSpeakerEvent></private>"
                              "</privateData>");

// The kinds are written as plain numbers, so renumbering the enum fails here even if its names
// stay the same. HeldEvent gives 10 in either namespace, so the root's namespace does not decide
// the kind. An ActiveSpeakerEvent as root gives 0, because that report counts only inside a
// private event. No row yields 17.
TEST(CstaEventReadersTest, GetTypeClassifiesByTheRootsLocalName) {
    const struct {
        std::string text;
        int kind;
    } rows[] = {
        {Event("PartiallyInServiceEvent", ""), 1},
        {Event("BackInServiceEvent", ""), 2},
        {Event("ServiceInitiatedEvent", ""), 3},
        {Event("CallInformationEvent", ""), 4},
        {Event("OriginatedEvent", ""), 5},
        {Event("DeliveredEvent", ""), 6},
        {Event("NetworkCapabilitiesChangedEvent", ""), 7},
        {Event("EstablishedEvent", ""), 8},
        {Event("ConnectionClearedEvent", ""), 9},
        {Event("HeldEvent", ""), 10},
        {Event("HeldEvent", "", "urn:not-csta"), 10},
        {Event("RetrievedEvent", ""), 11},
        {Event("MediaAttachedEvent", ""), 12},
        {Event("MediaDetachedEvent", ""), 13},
        {Event("SpeakerMuteEvent", ""), 14},
        {Event("DoNotDisturbEvent", ""), 15},
        {Event("PrivateEvent", ""), 16},
        // A private event with an active-speaker report stays a private event.
        {kActiveSpeaker, 16},
        {Event("FailedEvent", ""), 18},
        {Event("RecordEvent", ""), 19},
        {Event("DtmfDetectedEvent", ""), 20},
        {Event("ActiveSpeakerEvent", "", k2010), 0},
        {Event("QueuedEvent", ""), 0},
        {Event("CSTAErrorCode", ""), 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Factory::GetType(row.text), row.kind) << row.text;
    }
    // The capture starts after the table has run, so the single line counted belongs to the
    // malformed text, in which neither element is closed. Such a text gives 0, the same result as
    // a well-formed event of an unlisted type, and only the log tells them apart.
    zor::log::test::RootCapture capture("csta-gettype");
    EXPECT_EQ(Factory::GetType("<HeldEvent><monitorCrossRefID>"), 0);
    EXPECT_EQ(Count(capture.Messages(), "GetType: Failed to deserialize: "), 1u);
}

// The general factory and the factories of the single event types differ in reach. Kinds 18 to 20
// are recognised by GetType, yet the general factory returns null for them, and a caller has to go
// to the type's own factory.
TEST(CstaEventReadersTest, NewInstanceReadsKindsOneToSixteenOnly) {
    const auto held = Factory::NewInstance(
        Event("HeldEvent", "<heldConnection><callID>call-4</callID></heldConnection>"));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->kind, kHeld);
    EXPECT_EQ(held->monitorCrossRefId, "mon-1");
    // static_pointer_cast makes no check at run time, so this line depends on kind kHeld meaning
    // that the object really is a HeldEvent.
    EXPECT_EQ(std::static_pointer_cast<HeldEvent>(held)->heldCallId, "call-4");
    EXPECT_EQ(Factory::NewInstance(kActiveSpeaker)->kind, kPrivate);

    // The same three texts are given to both routes. Since the types' own factories read them, the
    // null from the general factory comes from the kind and not from a defect in the text.
    const std::string failed = Event("FailedEvent", "<cause>busy</cause>");
    const std::string record = Event("RecordEvent", "<cause>activation</cause>");
    const std::string dtmf = Event("DtmfDetectedEvent", "<cause>normal</cause>");
    EXPECT_EQ(Factory::NewInstance(failed), nullptr);
    EXPECT_EQ(Factory::NewInstance(record), nullptr);
    EXPECT_EQ(Factory::NewInstance(dtmf), nullptr);
    EXPECT_NE(FailedEvent::Factory::NewInstance(failed), nullptr);
    EXPECT_NE(RecordEvent::Factory::new_instance(record), nullptr);
    EXPECT_NE(DtmfDetectedEvent::Factory::new_instance(dtmf), nullptr);
}

// What the readers take from a text, as one line to compare.
std::string Summary(const std::shared_ptr<CSTAEvent>& event) {
    // A null result becomes a word, so two failed reads compare equal and a failure on one side
    // only shows up as a difference. The FailedEvent row below takes this path.
    if (!event) {
        return "none";
    }
    std::string line = std::to_string(event->kind) + " " + event->monitorCrossRefId;
    // The casts are separate tests rather than a chain of alternatives, so an event that matches
    // the media class type and also a type further down adds to the line twice.
    if (const auto media = std::dynamic_pointer_cast<CSTAEventMediaClassEvent>(event)) {
        line += " modes " + std::to_string(media->GetAudioMode()) +
                std::to_string(media->GetVideoMode()) +
                std::to_string(media->GetPresentationMode());
    }
    if (const auto established = std::dynamic_pointer_cast<EstablishedEvent>(event)) {
        line += " " + established->establishedCallId + " " + established->callingDevice + " " +
                established->callingDisplayName;
    }
    if (const auto mute = std::dynamic_pointer_cast<SpeakerMuteEvent>(event)) {
        // The calls are added in the order the reader stored them, so two reads that find the same
        // calls in a different order do not compare equal.
        for (const std::string& call : mute->mutedExcept) {
            line += " " + call;
        }
        line += mute->selfMute ? " self" : "";
    }
    if (const auto held = std::dynamic_pointer_cast<HeldEvent>(event)) {
        line += " " + held->heldCallId;
    }
    // The length stands in for the private event's text to keep the line short. The text itself is
    // compared in the active speaker test.
    if (const auto other = std::dynamic_pointer_cast<PrivateEvent>(event)) {
        line += " " + std::to_string(other->text.size());
    }
    return line;
}

// Each text is read twice, once as a string and once through an EventDocument, and the two must
// agree. The rows mix indented and compact layouts, since blank text between elements must not
// change the outcome, and include types the general factory does not read.
TEST(CstaEventReadersTest, OneParsedDocumentServesClassifyingAndReadingAsTheTextDoes) {
    const std::string rows[] = {
        Event("EstablishedEvent",
              "\n <establishedConnection><callID>call-7</callID></establishedConnection>\n"
              " <callingDevice><deviceIdentifier>\"Ann\" &lt;sip:ann@example.com;gr=1&gt;"
              "</deviceIdentifier></callingDevice>\n"
              " <calledDevice><deviceIdentifier>sip:conf@example.com</deviceIdentifier>"
              "</calledDevice>\n <localConnectionInfo>connected</localConnectionInfo>\n"
              " <cause>newCall</cause>\n <mediaCallCharacteristics><mediaClass><voice>true</voice></mediaClass>"
              "</mediaCallCharacteristics>\n <extensions>\n  <privateData>\n   <private>\n"
              "    <MediaStreamsEx>\n     <hasVoice>false</hasVoice>\n"
              "     <hasPrimaryVideo>true</hasPrimaryVideo>\n    </MediaStreamsEx>\n"
              "   </private>\n  </privateData>\n </extensions>\n"),
        Event("SpeakerMuteEvent",
              "<auditoryApparatus>0</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>\n" +
                  Extensions("\n<MutedExcept>\n<callId>call-3</callId>\n</MutedExcept>\n")),
        Event("SpeakerMuteEvent",
              "<auditoryApparatus>call-3</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>" +
                  Extensions(" <AudioMuteType> <selfMute>true</selfMute> </AudioMuteType> ")),
        Event("HeldEvent", "<heldConnection><callID>call-4</callID></heldConnection>"),
        kActiveSpeaker,
        Event("FailedEvent", "<cause>busy</cause>"),
        Event("QueuedEvent", ""),
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        // One document serves all the calls in this pass, so a reader that altered it would upset
        // those that follow. text() must give back the input exactly, blanks and line breaks
        // included.
        const EventDocument document(text);
        EXPECT_TRUE(document.IsWellFormed());
        EXPECT_EQ(document.text(), text);
        EXPECT_EQ(Factory::GetType(document), Factory::GetType(text));
        EXPECT_EQ(Summary(Factory::NewInstance(document)), Summary(Factory::NewInstance(text)));
        EXPECT_EQ(ActiveSpeakerEvent::Factory::Is(document), ActiveSpeakerEvent::Factory::Is(text));
        EXPECT_EQ(FailedEvent::Factory::Is(document), FailedEvent::Factory::Is(text));
    }
    // Agreement alone would also hold if both routes were wrong in the same way, so the values are
    // now checked against fixed results. These belong to the EstablishedEvent text, which
    // therefore has to remain the first row.
    const EventDocument established(rows[0]);
    const auto event = EstablishedEvent::Factory::NewInstance(established);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->establishedCallId, "call-7");
    EXPECT_EQ(event->callingDevice, "sip:ann@example.com");
    EXPECT_EQ(event->callingDisplayName, "Ann");
    // The media class says voice is true, but the stream description says hasVoice is false, and
    // the description wins: audio is inactive. hasPrimaryVideo is true, so video is send and
    // receive.
    EXPECT_EQ(event->GetAudioMode(), KDMM_INACTIVE);
    EXPECT_EQ(event->GetVideoMode(), KDMM_SENDRECV);
    // The static parser, given the raw text, must fill the same map that the event took from the
    // parsed document. Otherwise callers of the two routes would derive different modes.
    std::map<std::string, bool> streams;
    EXPECT_TRUE(CSTAEventMediaClassEvent::try_parse_media_streams_description(rows[0], streams));
    EXPECT_EQ(streams, event->mediaStreams);
    // The document is a temporary and is gone when this statement ends, while the report is still
    // read below. The report must not depend on the document's lifetime.
    const auto report = ActiveSpeakerEvent::Factory::NewInstance(EventDocument(kActiveSpeaker));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->activeSpeaker, "call-2");

    // A malformed text is parsed once; each use logs its own line.
    zor::log::test::RootCapture capture("csta-document");
    // Construction does not fail on a malformed text; the state is asked for with IsWellFormed.
    // GetType then answers kUnknown and the reader null, and the counts below require exactly one
    // line from each of these two calls.
    const EventDocument broken("<HeldEvent><monitorCrossRefID>");
    EXPECT_FALSE(broken.IsWellFormed());
    EXPECT_EQ(Factory::GetType(broken), kUnknown);
    EXPECT_EQ(HeldEvent::Factory::NewInstance(broken), nullptr);
    EXPECT_EQ(Count(capture.Messages(), "GetType: Failed to deserialize: "), 1u);
    EXPECT_EQ(Count(capture.Messages(), "NewInstance: Failed to deserialize: "), 1u);
}

TEST(CstaEventReadersTest, GetURLReadsAUriOrTheUriOfAnAddress) {
    const struct {
        std::string text;
        std::string uri, normalised, displayName;
    } rows[] = {
        {"sip:bob@example.com;transport=tls", "sip:bob@example.com;transport=tls",
         "sip:bob@example.com", ""},
        {"\"Bob B\" <sip:bob@example.com;transport=tls>", "sip:bob@example.com;transport=tls",
         "sip:bob@example.com", "Bob B"},
        {"<sip:bob@example.com>", "sip:bob@example.com", "sip:bob@example.com", ""},
        {"Bob <sips:bob@example.com:5061;gr=1>", "sips:bob@example.com:5061;gr=1",
         "sips:bob@example.com:5061", "Bob"},
        {"", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CSTAEvent::GetURL(row.text, false), row.uri);
        EXPECT_EQ(CSTAEvent::GetURL(row.text, true), row.normalised);
        EXPECT_EQ(CSTAEvent::GetDisplayName(row.text), row.displayName);
    }
    // An opening bracket without a closing one is an error: the result is empty and one line is
    // logged. An empty input also gives an empty result, so the return value does not separate the
    // two.
    zor::log::test::RootCapture capture("csta-geturl");
    EXPECT_EQ(CSTAEvent::GetURL("no address <at all", true), "");
    EXPECT_EQ(Count(capture.Messages(), "GetURL. Sip address parsing error"), 1u);
}

// The reader must produce the same URI, name and log lines as separate calls to GetURL and
// GetDisplayName would. This protects callers if the reader obtains both values in another way,
// for instance from a single parse of the address.
TEST(CstaEventReadersTest, EstablishedEventReadsEachDeviceAsGetURLAndGetDisplayNameDo) {
    // The brackets are written as entities because these strings are placed inside an XML
    // document. The plain double quotes need no escaping in element text.
    const std::string devices[] = {
        "\"Bob B\" &lt;sip:bob@example.com;transport=tls&gt;",
        "&lt;sip:bob@example.com&gt;",
        "sip:bob@example.com;transport=tls",
        "no address &lt;at all",
        "&lt;&gt;",
        "\"unclosed &lt;sip:bob@example.com&gt;",
        "",
    };
    // Turns a row back into the text the XML parser hands to the reader, so that the separate
    // calls see the same input. For example, "&lt;&gt;" becomes "<>".
    const auto unescape = [](std::string text) {
        // The first entry spells out std::pair so that the type of the list can be deduced; the
        // second can then use bare braces.
        for (const auto& [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}}) {
            // Each search starts again from the beginning of the text. The loop ends because every
            // replacement removes one entity and puts in a single character that cannot form
            // another.
            for (std::size_t at; (at = text.find(from)) != std::string::npos;) {
                text.replace(at, std::string(from).size(), to);
            }
        }
        return text;
    };
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        const std::string text = unescape(device);
        std::string uri;
        std::string name;
        std::vector<std::string> expected;
        {
            // The inner block ends this capture before the next one begins, so the lines of the
            // separate calls and those of the reader are not mixed.
            zor::log::test::RootCapture separately("csta-device-apart");
            // The order of these two calls matters: the messages are later compared as a sequence,
            // so the URI's lines are expected before those of the display name.
            uri = CSTAEvent::GetURL(text, true);
            name = CSTAEvent::GetDisplayName(text);
            expected = separately.Messages();
        }
        zor::log::test::RootCapture capture("csta-device");
        // Cause and connection state are supplied so that the device text is what varies. The
        // called device is left out, and since the messages are compared exactly, its absence must
        // not log anything.
        const auto event = EstablishedEvent::Factory::NewInstance(Event(
            "EstablishedEvent", "<callingDevice><deviceIdentifier>" + device +
                                    "</deviceIdentifier></callingDevice><localConnectionInfo>"
                                    "connected</localConnectionInfo><cause>newCall</cause>"));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->callingDevice, uri);
        EXPECT_EQ(event->callingDisplayName, name);
        EXPECT_EQ(capture.Messages(), expected);
    }
}

// Cause 3 is written as the word "activation" and must read back as 3. The number itself does not
// appear in the cause element, so the writing and reading tables have to stay in step.
TEST(CstaEventReadersTest, RecordEventRoundTrip) {
    const std::string text = RecordEvent::Factory::make_document("abc", 3);
    // The search begins at the closing bracket of the start tag, so attributes on the cause
    // element would not matter.
    EXPECT_NE(text.find(">activation</cause>"), std::string::npos) << text;
    ASSERT_TRUE(RecordEvent::Factory::is(text));
    const auto event = RecordEvent::Factory::new_instance(text);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->callId, "abc");
    EXPECT_EQ(event->cause, 3);
    EXPECT_EQ(event->deviceId, "");
    // Writing is more lenient than one might expect, but not without limits. Cause 40 is accepted
    // and reads back as EV_EARLY_STOP, whereas -1 below cannot be written: the result is an empty
    // string and one logged line, not an exception.
    EXPECT_EQ(RecordEvent::Factory::new_instance(RecordEvent::Factory::make_document("x", 40))
                  ->cause,
              EV_EARLY_STOP);
    zor::log::test::RootCapture capture("csta-record");
    EXPECT_EQ(RecordEvent::Factory::make_document("x", -1), "");
    EXPECT_EQ(Count(capture.Messages(), "make_document: Failed to serialize: "), 1u);
}

// Only busy has a reason of its own among the causes tried, 408; normal and other both map to 1.
TEST(CstaEventReadersTest, FailedEventReasonAndEngineAction) {
    EXPECT_EQ(FailedEvent::ToKDPRC(EV_BUSY), 408);
    EXPECT_EQ(FailedEvent::ToKDPRC(EV_NORMAL), 1);
    EXPECT_EQ(FailedEvent::ToKDPRC(EV_OTHER_CAUSE), 1);

    // The private element resets the namespace with xmlns="", so the two engine elements are in no
    // namespace. The initiator has a blank before it and a line break after it, and both are
    // trimmed. The failing device loses its user parameter.
    const auto failed = FailedEvent::Factory::NewInstance(Event(
        "FailedEvent",
        "<failingDevice><deviceIdentifier>sip:bob@example.com;user=phone</deviceIdentifier>"
        "</failingDevice><failedConnection><callID>call-7</callID></failedConnection>"
        "<cause>busy</cause><correlatorData><private xmlns=\"\">"
        "<ConferenceEngineActionInitiator> sip:alice@example.com\n</ConferenceEngineActionInitiator>"
        "<ConferenceEngineAction>InviteParticipant</ConferenceEngineAction></private>"
        "</correlatorData>"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->cause, EV_BUSY);
    EXPECT_EQ(failed->failingDevice, "sip:bob@example.com");
    EXPECT_EQ(failed->failedCallId, "call-7");
    EXPECT_EQ(failed->actionInitiator, "sip:alice@example.com");
    EXPECT_EQ(failed->action, EV_INVITE_PARTICIPANT);

    // A cause text that is not recognised reads as EV_OTHER_CAUSE instead of failing the read. The
    // device, connection and correlator data are absent as well, and the event is still returned,
    // with EV_NONE as its action.
    const auto plain = FailedEvent::Factory::NewInstance(Event("FailedEvent", "<cause>x</cause>"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->cause, EV_OTHER_CAUSE);
    EXPECT_EQ(plain->action, EV_NONE);
}

// Permissions start out as granted and are restricted only when callControlServices is present. In
// the "call control" row, holdCall and makeCall are listed as true and 1, so both hold, while
// clear and retrieve are not listed and become false. An empty servicesPermitted restricts
// nothing. ParticipantID counts only in no namespace, and " p-9\t" is trimmed to "p-9".
TEST(CstaEventReadersTest, OriginatedEventPermissionsPrivateDataAndPartialReads) {
    const struct {
        const char* name;
        std::string body;
        bool clear, hold, make, retrieve;
        std::string participant;
    } rows[] = {
        {"no services list", "<cause>newCall</cause><localConnectionInfo>connected"
                             "</localConnectionInfo>",
         true, true, true, true, ""},
        {"list without call control",
         "<cause>newCall</cause><localConnectionInfo>connected</localConnectionInfo>"
         "<servicesPermitted/>",
         true, true, true, true, ""},
        {"call control", "<cause>newCall</cause><localConnectionInfo>connected"
                         "</localConnectionInfo><servicesPermitted><callControlServices>"
                         "<holdCall>true</holdCall><makeCall>1</makeCall></callControlServices>"
                         "</servicesPermitted>",
         false, true, true, false, ""},
        {"participant in no namespace",
         "<cause>newCall</cause><localConnectionInfo>connected</localConnectionInfo>"
         "<correlatorData><private><ParticipantID xmlns=\"\"> p-9\t</ParticipantID></private>"
         "</correlatorData>",
         true, true, true, true, "p-9"},
        {"participant in the CSTA namespace is not it",
         "<cause>newCall</cause><localConnectionInfo>connected</localConnectionInfo>"
         "<correlatorData><private><ParticipantID>p-9</ParticipantID></private>"
         "</correlatorData>",
         true, true, true, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto event = OriginatedEvent::Factory::NewInstance(Event("OriginatedEvent", row.body));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->cause, EV_NEW_CALL);
        // The text "connected" maps to state 3. The partial reads below compare with 0, the value
        // left when the state has not been read.
        EXPECT_EQ(event->localConnectionState, 3);
        EXPECT_EQ(event->clearConnection, row.clear);
        EXPECT_EQ(event->holdCall, row.hold);
        EXPECT_EQ(event->makeCall, row.make);
        EXPECT_EQ(event->retrieveCall, row.retrieve);
        EXPECT_EQ(event->participantId, row.participant);
    }

    // An absent cause or state stops the read part way, but the event is still returned with what
    // was read up to then. Without a cause, the state stays 0 although the text says connected.
    // Without a state, the cause is kept but the call ID stays empty although the text has one.
    // Callers therefore cannot take a non-null event as a complete one.
    zor::log::test::RootCapture capture("csta-originated");
    const auto noCause = OriginatedEvent::Factory::NewInstance(
        Event("OriginatedEvent", "<localConnectionInfo>connected</localConnectionInfo>"));
    ASSERT_NE(noCause, nullptr);
    EXPECT_EQ(noCause->monitorCrossRefId, "mon-1");
    EXPECT_EQ(noCause->localConnectionState, 0);
    const auto noState = OriginatedEvent::Factory::NewInstance(Event(
        "OriginatedEvent",
        "<cause>normal</cause><originatedConnection><callID>c</callID></originatedConnection>"));
    ASSERT_NE(noState, nullptr);
    EXPECT_EQ(noState->cause, EV_NORMAL);
    EXPECT_EQ(noState->originatedCallId, "");
    EXPECT_EQ(Count(capture.Messages(), "NewInstance: Failed to deserialize: "), 2u);
}

// The called device is not an address, so it reads as empty and accounts for the one GetURL line
// counted below; the rest of the event is still read. Flags are accepted as TRUE and as 1 here.
TEST(CstaEventReadersTest, EstablishedEventDevicesNamesAndCharacteristics) {
    zor::log::test::RootCapture capture("csta-established");
    const auto event = EstablishedEvent::Factory::NewInstance(Event(
        "EstablishedEvent",
        "<establishedConnection><callID>call-3</callID></establishedConnection>"
        "<callingDevice><deviceIdentifier>\"Alice A\" &lt;sip:alice@example.com;transport=tls&gt;"
        "</deviceIdentifier></callingDevice>"
        "<calledDevice><deviceIdentifier>no address at all</deviceIdentifier></calledDevice>"
        "<localConnectionInfo>connected</localConnectionInfo><cause>newCall</cause>"
        "<callCharacteristics><maintainanceCall>false</maintainanceCall>"
        "<highPriorityCall>TRUE</highPriorityCall></callCharacteristics>"
        "<mediaCallCharacteristics><mediaClass><voice>true</voice><image>1</image>"
        "</mediaClass></mediaCallCharacteristics>"));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->callingDevice, "sip:alice@example.com");
    EXPECT_EQ(event->callingDisplayName, "Alice A");
    EXPECT_EQ(event->calledDevice, "");
    EXPECT_EQ(event->establishedCallId, "call-3");
    EXPECT_FALSE(event->maintenanceCall);
    EXPECT_TRUE(event->highPriorityCall);
    EXPECT_TRUE(event->voice);
    EXPECT_TRUE(event->image);
    EXPECT_FALSE(event->data);
    // With no stream description the modes come from the media class: voice makes audio two-way
    // and image makes video two-way. Nothing in this event grants a presentation, so that mode is
    // inactive.
    EXPECT_EQ(event->GetAudioMode(), KDMM_SENDRECV);
    EXPECT_EQ(event->GetVideoMode(), KDMM_SENDRECV);
    EXPECT_EQ(event->GetPresentationMode(), KDMM_INACTIVE);
    EXPECT_EQ(Count(capture.Messages(), "GetURL. Sip address parsing error"), 1u);

    // Plain readers keep the URI parameters.
    const auto network = NetworkCapabilitiesChangedEvent::Factory::NewInstance(Event(
        "NetworkCapabilitiesChangedEvent",
        "<calledDevice><deviceIdentifier>sip:bob@example.com;user=phone</deviceIdentifier>"
        "</calledDevice><networkInterfaceUsed><deviceIdentifier>sip:gw@example.com"
        "</deviceIdentifier></networkInterfaceUsed><localConnectionInfo>hold"
        "</localConnectionInfo><cause>normal</cause>"));
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->calledDevice, "sip:bob@example.com;user=phone");
    EXPECT_EQ(network->networkInterface, "sip:gw@example.com");
}

// A description that names at least one stream replaces the media class entirely. In the owner row
// image is true, yet video is inactive because hasPrimaryVideo is not listed. For secondary video,
// the owner sends only and others receive only. An empty description, or a block that is not
// found, leaves the media class in charge.
TEST(CstaEventReadersTest, MediaStreamsGiveTheModes) {
    const struct {
        const char* name;
        std::string extensions;
        // Becomes the image flag of the media class. Where a row's description is to be ignored it
        // is set to false, so a wrongly read hasVoice would stand out as the only active stream.
        bool image;
        KDMediaMode audio, video, presentation;
    } rows[] = {
        {"no description: the media class", "", true, KDMM_INACTIVE, KDMM_SENDRECV,
         KDMM_INACTIVE},
        {"owner of the presentation",
         Extensions("<MediaStreamsEx><hasVoice>true</hasVoice><hasSecondaryVideo>true"
                    "</hasSecondaryVideo><ownerOfSecondaryVideo>true</ownerOfSecondaryVideo>"
                    "</MediaStreamsEx>"),
         true, KDMM_SENDRECV, KDMM_INACTIVE, KDMM_SENDONLY},
        {"viewer of the presentation, True is not true",
         Extensions("<MediaStreamsEx><hasVoice>True</hasVoice><hasPrimaryVideo>true"
                    "</hasPrimaryVideo><hasSecondaryVideo>true</hasSecondaryVideo>"
                    "</MediaStreamsEx>"),
         false, KDMM_INACTIVE, KDMM_SENDRECV, KDMM_RECVONLY},
        {"empty description", Extensions("<MediaStreamsEx/>"), true, KDMM_INACTIVE,
         KDMM_SENDRECV, KDMM_INACTIVE},
        {"not the first child of private",
         Extensions("<other/><MediaStreamsEx><hasVoice>true</hasVoice></MediaStreamsEx>"), false,
         KDMM_INACTIVE, KDMM_INACTIVE, KDMM_INACTIVE},
        {"the second extensions",
         "<extensions><privateData/></extensions>" +
             Extensions("<MediaStreamsEx><hasVoice>true</hasVoice></MediaStreamsEx>"),
         false, KDMM_SENDRECV, KDMM_INACTIVE, KDMM_INACTIVE},
        {"indented: blank text is passed over",
         "\n  <extensions>\n    <privateData>\n      <private>\n        <MediaStreamsEx>\n"
         "          <hasVoice>true</hasVoice>\n          <hasPrimaryVideo> </hasPrimaryVideo>\n"
         "          <hasSecondaryVideo>true</hasSecondaryVideo>\n        </MediaStreamsEx>\n"
         "      </private>\n    </privateData>\n  </extensions>\n",
         true, KDMM_SENDRECV, KDMM_INACTIVE, KDMM_RECVONLY},
        {"text before the block is not blank",
         Extensions("x<MediaStreamsEx><hasVoice>true</hasVoice></MediaStreamsEx>"), false,
         KDMM_INACTIVE, KDMM_INACTIVE, KDMM_INACTIVE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The leading literal is wrapped in std::string because the operand after it is a plain
        // character pointer, and two pointers cannot be joined with +. The device "sip:x@y;a=b" is
        // expected without its parameter, as "sip:x@y".
        const auto event = MediaAttachedEvent::Factory::NewInstance(Event(
            "MediaAttachedEvent",
            std::string("<mediaConnection><callID>call-5</callID><deviceID>sip:x@y;a=b</deviceID>"
                        "</mediaConnection><mediaCallCharacteristics><mediaClass><image>") +
                (row.image ? "true" : "false") + "</image></mediaClass></mediaCallCharacteristics>" +
                row.extensions));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->mediaCallId, "call-5");
        EXPECT_EQ(event->mediaDevice, "sip:x@y");
        EXPECT_EQ(event->GetAudioMode(), row.audio);
        EXPECT_EQ(event->GetVideoMode(), row.video);
        EXPECT_EQ(event->GetPresentationMode(), row.presentation);
    }
}

// The apparatus selects the block. Exactly "0" reads the MutedExcept list, whether mute is on or
// off. Another value reads AudioMuteType, and only while mute is on. "00" is not "0", so with mute
// off that row reads neither block although both are present.
TEST(CstaEventReadersTest, SpeakerMuteReadsTheBlockTheApparatusCallsFor) {
    // The empty callId is skipped and the element named x still counts, so the list is made from
    // the text of the children whatever their names: call-1 and call-2.
    const std::string except =
        Extensions("<MutedExcept><callId>call-1</callId><callId/><x>call-2</x></MutedExcept>");
    // TRUE is accepted regardless of case, while "yes" is not a true value. This is why remoteMute
    // is expected to be false even in the row that reads this block.
    const std::string type = Extensions(
        "<AudioMuteType><mutedViaFocus>false</mutedViaFocus><selfMute>TRUE</selfMute>"
        "<remoteMute>yes</remoteMute></AudioMuteType>");
    const struct {
        const char* name;
        std::string apparatus;
        bool on;
        std::string extensions;
        std::vector<std::string> mutedExcept;
        bool selfMute;
    } rows[] = {
        {"all, off", "0", false, except, {"call-1", "call-2"}, false},
        {"all, on", "0", true, except, {"call-1", "call-2"}, false},
        {"two zeros, off", "00", false, except + type, {}, false},
        {"one, on", "call-9", true, type, {}, true},
        {"one, off", "call-9", false, type, {}, false},
        {"all, indented, a blank entry left out", "0", true,
         "\n<extensions>\n <privateData>\n  <private>\n   <MutedExcept>\n"
         "    <callId>call-1</callId>\n    <callId> </callId>\n   </MutedExcept>\n"
         "  </private>\n </privateData>\n</extensions>\n",
         {"call-1"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto event = SpeakerMuteEvent::Factory::NewInstance(
            Event("SpeakerMuteEvent", "<auditoryApparatus>" + row.apparatus +
                                          "</auditoryApparatus><speakerMuteOn>" +
                                          (row.on ? "true" : "false") + "</speakerMuteOn>" +
                                          row.extensions));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->auditoryApparatus, row.apparatus);
        EXPECT_EQ(event->speakerMuteOn, row.on);
        EXPECT_EQ(event->mutedExcept, row.mutedExcept);
        EXPECT_EQ(event->selfMute, row.selfMute);
        EXPECT_FALSE(event->mutedViaFocus);
        EXPECT_FALSE(event->remoteMute);
    }
}

// The report is accepted only when both conditions hold: its own element is in the k2010 namespace
// and the root is a private event. Each condition is broken in turn below while the other is left
// intact.
TEST(CstaEventReadersTest, ActiveSpeakerReportOnlyInItsNamespaceInsideAPrivateEvent) {
    ASSERT_TRUE(ActiveSpeakerEvent::Factory::Is(kActiveSpeaker));
    const auto report = ActiveSpeakerEvent::Factory::NewInstance(kActiveSpeaker);
    ASSERT_NE(report, nullptr);
    // The conference ID keeps its surrounding blanks, unlike the trimmed participant and initiator
    // values of other events, so code comparing it has to allow for them.
    EXPECT_EQ(report->conferenceId, " c-1 ");
    EXPECT_EQ(report->activeSpeaker, "call-2");
    EXPECT_EQ(report->previousActiveSpeakerId, "call-1");
    // The surrounding private event carries mon-1, but the report does not take it over. A caller
    // needing the cross reference must get it from the private event.
    EXPECT_EQ(report->monitorCrossRefId, "");

    std::string elsewhere = kActiveSpeaker;
    // The first match is the declaration on the inner element, since the root declares kEd5. The
    // root and the remaining content stay as they were.
    elsewhere.replace(elsewhere.find(k2010), k2010.size(), "urn:other");
    EXPECT_FALSE(ActiveSpeakerEvent::Factory::Is(elsewhere));
    EXPECT_EQ(ActiveSpeakerEvent::Factory::NewInstance(elsewhere), nullptr);
    std::string notPrivate = kActiveSpeaker;
    // Position 1 skips the opening bracket, and 12 is the length of "PrivateEvent". The first
    // replacement shortens the text by three characters, so rfind has to run after it to find the
    // right place in the closing tag. C++17 guarantees that order for chained calls; both tags
    // must change or the text would not be well formed.
    notPrivate.replace(1, 12, "HeldEvent").replace(notPrivate.rfind("PrivateEvent"), 12, "HeldEvent");
    EXPECT_FALSE(ActiveSpeakerEvent::Factory::Is(notPrivate));

    // The private event keeps the complete document as its text, so the active speaker report can
    // still be read from it afterwards.
    const auto event = PrivateEvent::Factory::NewInstance(kActiveSpeaker);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->text, kActiveSpeaker);
}

// These readers keep device text as it stands: "d;x=1" and "sip:c@e;x" come back with what follows
// the semicolon. Code that compares such a device with one from an established event must allow
// for the difference.
TEST(CstaEventReadersTest, TheOtherReadersReadTheirFields) {
    const auto info = CallInformationEvent::Factory::NewInstance(Event(
        "CallInformationEvent", "<connection><callID>c-1</callID><deviceID>d;x=1</deviceID>"
                                "</connection>"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->callId, "c-1");
    EXPECT_EQ(info->deviceId, "d;x=1");

    const auto cleared = ConnectionClearedEvent::Factory::NewInstance(
        Event("ConnectionClearedEvent",
              "<droppedConnection><callID>c-2</callID></droppedConnection><cause>normal</cause>"));
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->droppedCallId, "c-2");
    EXPECT_EQ(cleared->cause, EV_NORMAL);

    const auto dnd = DoNotDisturbEvent::Factory::NewInstance(Event(
        "DoNotDisturbEvent", "<device><deviceIdentifier>sip:c@e;x</deviceIdentifier></device>"
                             "<doNotDisturbOn>true</doNotDisturbOn>"));
    ASSERT_NE(dnd, nullptr);
    EXPECT_EQ(dnd->device, "sip:c@e;x");
    EXPECT_TRUE(dnd->doNotDisturbOn);

    // Despite the element's name, its content may be longer than one character and is passed on
    // whole.
    const auto dtmf = DtmfDetectedEvent::Factory::new_instance(Event(
        "DtmfDetectedEvent", "<overConnection><callID>c-3</callID></overConnection>"
                             "<cause>normal</cause><dtmfChar>12#</dtmfChar>"));
    ASSERT_NE(dtmf, nullptr);
    EXPECT_EQ(dtmf->dtmfChar, "12#");
    EXPECT_EQ(dtmf->callId, "c-3");

    const auto back = BackInServiceEvent::Factory::NewInstance(
        Event("BackInServiceEvent", "<cause>aCDBusy</cause>"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->cause, EV_ACD_BUSY);
    EXPECT_EQ(back->kind, kBackInService);
    // A reader given a well-formed event of another type returns null, so callers can try a reader
    // without classifying the text first.
    EXPECT_EQ(RetrievedEvent::Factory::NewInstance(Event("HeldEvent", "")), nullptr);
    // The comparison ignores case but takes the whole text: "1" and "true " with a trailing blank
    // are both false. The permission and media class flags above do accept 1, so they must not be
    // switched to this function without care.
    EXPECT_TRUE(CSTAEvent::to_bool("tRuE"));
    EXPECT_FALSE(CSTAEvent::to_bool("1"));
    EXPECT_FALSE(CSTAEvent::to_bool("true "));
}

}  // namespace

namespace {

TEST(CstaEventReadersTest, RecordEventCodecCarriesTheRecordingNotices) {
    const conference::csta::ccevents::RecordEventCodec codec;
    // The calls go through the recording interface, whose class has the same short name as the
    // codec. Full qualification keeps the two apart, and the test thus covers what a user of the
    // interface sees.
    const recording::RecordEventCodec& notices = codec;
    // Both constants of the interface must survive the trip through the event's cause texts. If
    // their values drifted from those of the event enum, a notice would come back with another
    // cause.
    for (const int cause : {recording::RecordEventCodec::kCauseActivation,
                            recording::RecordEventCodec::kCauseEarlyStop}) {
        const auto data = notices.new_instance(notices.make_document("call-1", cause));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->call_id, "call-1");
        EXPECT_EQ(data->device_id, "");
        EXPECT_EQ(data->cause, cause);
    }
    // Here the text is not of the codec's own making: it carries a device and a cause without a
    // counterpart. The device is passed on unchanged and callPickup becomes EV_OTHER_CAUSE, not an
    // error.
    const auto sent = notices.new_instance(
        Event("RecordEvent", "<connection><callID>c</callID><deviceID>sip:d@e</deviceID>"
                             "</connection><cause>callPickup</cause>"));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->monitor_cross_ref_id, "mon-1");
    EXPECT_EQ(sent->device_id, "sip:d@e");
    EXPECT_EQ(sent->cause, EV_OTHER_CAUSE);
    // Another event type and a text cut off inside its first tag both give null, so a user of the
    // interface cannot tell from the result which of the two occurred.
    EXPECT_EQ(notices.new_instance(Event("HeldEvent", "")), nullptr);
    EXPECT_EQ(notices.new_instance("<RecordEvent"), nullptr);
}

}  // namespace
