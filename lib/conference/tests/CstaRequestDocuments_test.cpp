// The CSTA request documents as a conference engine reads them: checked
// with xmllint (well-formed, namespaces and child order by XPath, canonical
// form against goldens) rather than by our own parser.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "XmlLint.h"
#include "conference/csta/requests/ControlRequests.h"
#include "conference/csta/requests/NotificationRequests.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/csta/requests/ProvisionRequests.h"

namespace {

using namespace conference::csta::requests;

// These names are compared byte for byte, by namespace-uri() in XPath and by the goldens once
// Shorten has run, so a change of one character here has to go together with the same change in
// the request writers.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
const std::string k2014 = "http://www.zelvane.com/conference/csta-ext/2014/namespace";
const std::string k2015 = "http://www.zelvane.com/conference/csta-ext/2015/namespace";
const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";
// The attribute value carries the ECMA namespace name as plain text after the @, not as a binding.
// It is defined after kEd5 because strings in one source file are initialised in the order they
// are written.
const std::string kMediaClass = "notKnown@" + kEd5;

using Lint = conference::test::XmlLint;

// The canonical form with the namespace names shortened to $ed5, $2014,
// $2015 and $2016.
std::string Shorten(std::string text) {
    // Each pair deduces to a string and a const char*, which the braced list needs, as all its
    // elements must have one type. None of the four names is contained in another, so the order of
    // the replacements does not matter.
    for (const auto& [name, token] : {std::pair{kEd5, "$ed5"}, std::pair{k2014, "$2014"},
                                      std::pair{k2015, "$2015"}, std::pair{k2016, "$2016"}}) {
        // The search resumes where the token was just put. No token contains a namespace name, so
        // the loop moves forward and ends. Occurrences inside attribute values are replaced too,
        // which is how the mediaClass value becomes notKnown@$ed5 in the goldens.
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            text.replace(at, name.size(), token);
        }
    }
    return text;
}

// One row of the table: how to build a request and what its document must look like. The name has
// two uses, as the trace in a failure message and as the key of the golden in kCanonical, so it
// must be unique and spelled the same in both places.
struct Case {
    const char* name;
    // A factory rather than a finished object, so the table can be copied from its initializer
    // list although a unique_ptr can not. The derived request is handed out as its base, and the
    // test writes it through that base.
    std::function<std::unique_ptr<CSTARequest>()> make;
    std::string rootNamespace;
    // The direct children of the root in document order, in the form that E and P build. Deeper
    // elements, such as the items under private, are left to the goldens. An empty list means that
    // the root has no child elements.
    std::vector<std::string> children;
};

// Gives the form in which a child is expected: E("device") is "device{" followed by the ECMA name
// and "}". With the namespace in the string, a child of the right name in the wrong namespace
// fails the comparison.
std::string E(const char* name) {
    return std::string(name) + "{" + kEd5 + "}";
}
// The same form for a namespace of choice, used by the extension requests, whose children share
// the namespace of their root.
std::string P(const char* name, const std::string& ns) {
    return std::string(name) + "{" + ns + "}";
}

// The goldens repeat this address and the next one literally, so changing a value here means
// changing it in kCanonical as well.
const std::string kConf = "sip:conf-1@engine.example.com";
const std::string kMe = "sip:alice@example.com";

// Requests with optional parts have a row without them and a row with them, since an absent part
// must leave out its element instead of writing an empty one. A new row needs a golden under the
// same name, or the lookup in the test throws.
std::vector<Case> Cases() {
    return {
        {"SystemStatus", [] { return std::make_unique<SystemStatusRequest>(); }, kEd5, {}},
        {"CSTAFeatures", [] { return std::make_unique<CSTAFeaturesRequest>(); }, kEd5, {}},
        {"MakeConnection",
         [] { return std::make_unique<MakeConnectionRequest>("sip:engine@example.com", kMe, 3); },
         kEd5,
         {E("initiatingDevice"), E("correlatorData"), E("autoOriginate"), E("maxDevices")}},
        {"MonitorStart", [] { return std::make_unique<MonitorStartRequest>(kConf); }, kEd5,
         {E("monitorObject")}},
        {"MonitorStop", [] { return std::make_unique<MonitorStopRequest>("mon-7"); }, kEd5,
         {E("monitorCrossRefID")}},
        {"MakeCall",
         [] {
             // The called party has a display name in quotes and an address in angle brackets. In
             // the canonical form the quotes stay as they are in text, while the brackets become
             // &lt; and &gt;. The golden also fixes where the arguments go: the third is the
             // initiator and the fourth the ParticipantID.
             return std::make_unique<MakeCallRequest>(kConf, "\"Bob\" <sip:bob@example.com>", kMe,
                                                      "p-42");
         },
         kEd5,
         {E("correlatorData"), E("callingDevice"), E("calledDirectoryNumber"),
          E("autoOriginate")}},
        {"ClearConnection",
         [] { return std::make_unique<ClearConnectionRequest>(kConf, "call-9", kMe); }, kEd5,
         {E("connectionToBeCleared"), E("correlatorData")}},
        {"HoldCall", [] { return std::make_unique<HoldCallRequest>(kConf, "call-9"); }, kEd5,
         {E("callToBeHeld")}},
        {"RetrieveCall", [] { return std::make_unique<RetrieveCallRequest>(kConf, "call-9"); },
         kEd5, {E("callToBeRetrieved")}},
        {"SetSpeakerMute",
         [] { return std::make_unique<SetSpeakerMuteRequest>(kConf, "call-9", true); }, kEd5,
         {E("device"), E("auditoryApparatus"), E("speakerMuteOn")}},
        {"SetDoNotDisturb", [] { return std::make_unique<SetDoNotDisturbRequest>(kConf, false); },
         kEd5, {E("device"), E("doNotDisturbOn")}},
        {"SetDisplay",
         [] { return std::make_unique<SetDisplayRequest>(kConf, "call-9", "AUTO"); }, kEd5,
         {E("contentsOfDisplay"), E("device"), E("display")}},
        {"SetDisplayWithOffset",
         [] { return std::make_unique<SetDisplayRequest>(kConf, "call-9", 2, "2x2"); }, kEd5,
         {E("contentsOfDisplay"), E("device"), E("offset"), E("display")}},
        {"GetDisplay", [] { return std::make_unique<GetDisplayRequest>(kConf); }, kEd5,
         {E("device"), E("display")}},
        {"HideSelf", [] { return std::make_unique<HideSelfRequest>(kConf, "call-9", true); },
         k2014, {P("conferenceId", k2014), P("callId", k2014), P("hideSelf", k2014)}},
        {"StartVideoBroadcast",
         [] { return std::make_unique<StartVideoBroadcastRequest>(kConf, "call-9"); }, k2014,
         {P("conferenceId", k2014), P("callId", k2014)}},
        {"StopVideoBroadcast", [] { return std::make_unique<StopVideoBroadcastRequest>(kConf); },
         k2014, {P("conferenceId", k2014)}},
        {"MuteNotificationAudioOnly",
         [] {
             // With nullopt for the video state the document has no videoMute element at all. That
             // differs from false, which would tell the engine a state; the next row passes both
             // values and expects both elements.
             return std::make_unique<MuteNotificationRequest>(kConf, "call-9", true, std::nullopt);
         },
         k2015, {P("conferenceId", k2015), P("callId", k2015), P("audioMute", k2015)}},
        {"MuteNotificationBoth",
         [] { return std::make_unique<MuteNotificationRequest>(kConf, "call-9", false, true); },
         k2015,
         {P("conferenceId", k2015), P("callId", k2015), P("audioMute", k2015),
          P("videoMute", k2015)}},
        {"LocalRecordingNotification",
         [] { return std::make_unique<LocalRecordingNotificationRequest>(kConf, "call-9", true); },
         k2016, {P("conferenceId", k2016), P("callId", k2016), P("active", k2016)}},
        {"ParticipantTagging",
         [] { return std::make_unique<ParticipantTaggingRequest>(kConf, "call-9", false); },
         k2015, {P("conferenceId", k2015), P("callId", k2015), P("enable", k2015)}},
        {"SpeakerHighlighting",
         [] { return std::make_unique<SpeakerHighlightingRequest>(kConf, "call-9", true); },
         k2016, {P("conferenceId", k2016), P("callId", k2016), P("enable", k2016)}},
        {"Click",
         [] {
             // The last argument is 2^64 - 1, the largest unsigned 64-bit value. The golden
             // expects all twenty digits, so a writer that narrowed the value to 32 bits or went
             // through a signed type, giving -1, would be noticed.
             return std::make_unique<ClickRequest>(kConf, "call-9", 640, 360, 1280,
                                                   18446744073709551615ull);
         },
         k2015,
         {P("conferenceId", k2015), P("callId", k2015), P("x", k2015), P("y", k2015),
          P("windowWidth", k2015), P("windowHeight", k2015)}},
        {"GetLayout", [] { return std::make_unique<GetLayoutRequest>(kConf, "call-9", true); },
         k2016, {P("conferenceId", k2016), P("callId", k2016), P("disableAutoLayout", k2016)}},
        {"SetLanguageTranscriptionOnly",
         [] {
             // The three languages are independent options in the order speaking, translate,
             // transcription. Two are absent here, so transcription follows callId directly, which
             // shows that a gap does not shift the value into another element.
             return std::make_unique<SetLanguageRequest>(kConf, "call-9", std::nullopt,
                                                         std::nullopt, "de-DE");
         },
         k2016, {P("conferenceId", k2016), P("callId", k2016), P("transcription", k2016)}},
        {"SetLanguageAll",
         [] { return std::make_unique<SetLanguageRequest>(kConf, "call-9", "en", "fr", "de"); },
         k2016,
         {P("conferenceId", k2016), P("callId", k2016), P("speaking", k2016),
          P("translate", k2016), P("transcription", k2016)}},
    };
}

// The canonical forms (xmllint --c14n), by case.
const std::map<std::string, std::string> kCanonical = {
    {"SystemStatus",
     R"(<RequestSystemStatus xmlns="$ed5"></RequestSystemStatus>)"},
    {"CSTAFeatures",
     R"(<GetCSTAFeatures xmlns="$ed5"></GetCSTAFeatures>)"},
    {"MakeConnection",
     R"(<MakeConnection xmlns="$ed5">
    <initiatingDevice mediaClass="notKnown@$ed5">sip:engine@example.com</initiatingDevice>
    <correlatorData>
        <private>
            <ConferenceEngineActionInitiator>sip:alice@example.com</ConferenceEngineActionInitiator>
        </private>
    </correlatorData>
    <autoOriginate>doNotPrompt</autoOriginate>
    <maxDevices>3</maxDevices>
</MakeConnection>)"},
    {"MonitorStart",
     R"(<MonitorStart xmlns="$ed5">
    <monitorObject>
        <deviceObject mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</deviceObject>
    </monitorObject>
</MonitorStart>)"},
    {"MonitorStop",
     R"(<MonitorStop xmlns="$ed5">
    <monitorCrossRefID>mon-7</monitorCrossRefID>
</MonitorStop>)"},
    {"MakeCall",
     R"(<MakeCall xmlns="$ed5">
    <correlatorData>
        <private>
            <ConferenceEngineActionInitiator>sip:alice@example.com</ConferenceEngineActionInitiator>
            <ConferenceEngineAction>InviteParticipant</ConferenceEngineAction>
            <ParticipantID>p-42</ParticipantID>
        </private>
    </correlatorData>
    <callingDevice mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</callingDevice>
    <calledDirectoryNumber mediaClass="notKnown@$ed5">"Bob" &lt;sip:bob@example.com&gt;</calledDirectoryNumber>
    <autoOriginate>doNotPrompt</autoOriginate>
</MakeCall>)"},
    {"ClearConnection",
     R"(<ClearConnection xmlns="$ed5">
    <connectionToBeCleared>
        <callID>call-9</callID>
    </connectionToBeCleared>
    <correlatorData>
        <private>
            <ConferenceEngineActionInitiator>sip:alice@example.com</ConferenceEngineActionInitiator>
            <ConferenceEngineAction>HangupParticipant</ConferenceEngineAction>
        </private>
    </correlatorData>
</ClearConnection>)"},
    {"HoldCall",
     R"(<HoldCall xmlns="$ed5">
    <callToBeHeld>
        <callID>call-9</callID>
    </callToBeHeld>
</HoldCall>)"},
    {"RetrieveCall",
     R"(<RetrieveCall xmlns="$ed5">
    <callToBeRetrieved>
        <callID>call-9</callID>
    </callToBeRetrieved>
</RetrieveCall>)"},
    {"SetSpeakerMute",
     R"(<SetSpeakerMute xmlns="$ed5">
    <device mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</device>
    <auditoryApparatus>call-9</auditoryApparatus>
    <speakerMuteOn>true</speakerMuteOn>
</SetSpeakerMute>)"},
    {"SetDoNotDisturb",
     R"(<SetDoNotDisturb xmlns="$ed5">
    <device mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</device>
    <doNotDisturbOn>false</doNotDisturbOn>
</SetDoNotDisturb>)"},
    {"SetDisplay",
     R"(<SetDisplay xmlns="$ed5">
    <contentsOfDisplay>call-9</contentsOfDisplay>
    <device mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</device>
    <display>AUTO</display>
</SetDisplay>)"},
    {"SetDisplayWithOffset",
     R"(<SetDisplay xmlns="$ed5">
    <contentsOfDisplay>call-9</contentsOfDisplay>
    <device mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</device>
    <offset>2</offset>
    <display>2x2</display>
</SetDisplay>)"},
    {"GetDisplay",
     R"(<GetDisplay xmlns="$ed5">
    <device mediaClass="notKnown@$ed5">sip:conf-1@engine.example.com</device>
    <display>COMPACT_MODE</display>
</GetDisplay>)"},
    {"HideSelf",
     R"(<HideSelfRequest xmlns="$2014">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <hideSelf>true</hideSelf>
</HideSelfRequest>)"},
    {"StartVideoBroadcast",
     R"(<StartVideoBroadcastRequest xmlns="$2014">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
</StartVideoBroadcastRequest>)"},
    {"StopVideoBroadcast",
     R"(<StopVideoBroadcastRequest xmlns="$2014">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
</StopVideoBroadcastRequest>)"},
    {"MuteNotificationAudioOnly",
     R"(<MuteNotification xmlns="$2015">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <audioMute>true</audioMute>
</MuteNotification>)"},
    {"MuteNotificationBoth",
     R"(<MuteNotification xmlns="$2015">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <audioMute>false</audioMute>
    <videoMute>true</videoMute>
</MuteNotification>)"},
    {"LocalRecordingNotification",
     R"(<LocalRecordingNotification xmlns="$2016">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <active>true</active>
</LocalRecordingNotification>)"},
    {"ParticipantTagging",
     R"(<ParticipantTaggingRequest xmlns="$2015">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <enable>false</enable>
</ParticipantTaggingRequest>)"},
    {"SpeakerHighlighting",
     R"(<ActiveSpeakerHighlightRequest xmlns="$2016">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <enable>true</enable>
</ActiveSpeakerHighlightRequest>)"},
    {"Click",
     R"(<ClickRequest xmlns="$2015">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <x>640</x>
    <y>360</y>
    <windowWidth>1280</windowWidth>
    <windowHeight>18446744073709551615</windowHeight>
</ClickRequest>)"},
    {"GetLayout",
     R"(<GetLayout xmlns="$2016">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <disableAutoLayout>true</disableAutoLayout>
</GetLayout>)"},
    {"SetLanguageTranscriptionOnly",
     R"(<SetLanguage xmlns="$2016">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <transcription>de-DE</transcription>
</SetLanguage>)"},
    {"SetLanguageAll",
     R"(<SetLanguage xmlns="$2016">
    <conferenceId>sip:conf-1@engine.example.com</conferenceId>
    <callId>call-9</callId>
    <speaking>en</speaking>
    <translate>fr</translate>
    <transcription>de</transcription>
</SetLanguage>)"},
};

// Takes every row of Cases through xmllint. The checks in the loop are EXPECTs, so one wrong
// document does not hide the results of the rows after it, and SCOPED_TRACE names the row that
// failed.
TEST(CstaRequestDocumentsTest, EveryRequestIsWellFormedInItsNamespacesAndOrder) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The request is a temporary that is gone after this line. The text is kept as a string of
        // its own, for xmllint and for the failure messages.
        const std::string text = c.make()->ToString();
        const Lint lint(text);
        // With --noout xmllint parses the document but does not print it, so the output holds just
        // the diagnostics and a zero status means that the text is well-formed.
        const zor::test::ToolResult check = lint.Run("--noout");
        EXPECT_EQ(check.status, 0) << check.output << text;
        EXPECT_EQ(lint.XPath("namespace-uri(/*)"), c.rootNamespace);
        EXPECT_EQ(lint.Children(), c.children) << text;
        // Canonical XML writes an empty element as a start and an end tag, hence the two goldens
        // with nothing between their tags. It keeps prefixes and the white space between elements,
        // so the goldens fix the indentation and the use of a default namespace too, which the
        // namespace checks above can not see. A row without a golden makes at() throw, which ends
        // the test.
        EXPECT_EQ(Shorten(lint.Run("--c14n").output), kCanonical.at(c.name)) << text;
    }
}

}  // namespace

namespace {

TEST(CstaRequestDocumentsTest, PrivateItemsAndDevicesUseTheEcmaNamespaceAndAnUnqualifiedMediaClass) {
    MakeCallRequest request(kConf, "sip:bob@example.com", kMe, "p-42");
    const Lint lint(request.ToString());
    // XPath 1.0 takes a name without a prefix as one in no namespace, so a plain
    // /MakeCall/correlatorData would match nothing here. The path therefore goes by local-name()
    // and leaves the namespace to a check of its own.
    const std::string items = "/*/*[local-name()='correlatorData']/*[local-name()='private']/*";
    // The three items are the initiator, the action and the participant. Counting them first
    // without and then with the namespace condition shows that none of them is outside the ECMA
    // namespace; the second count alone would not reveal an extra item from elsewhere.
    EXPECT_EQ(lint.XPath("count(" + items + ")"), "3");
    EXPECT_EQ(lint.XPath("count(" + items + "[namespace-uri()='" + kEd5 + "'])"), "3");
    EXPECT_EQ(lint.XPath("local-name(/*/*[1])"), "correlatorData");
    // Namespace declarations are no attributes in the XPath model, so xmlns is not counted. What
    // remains is one mediaClass on each of the two device elements.
    EXPECT_EQ(lint.XPath("count(//@*)"), "2");
    // A default namespace does not reach attributes, so a mediaClass without a prefix has no
    // namespace although its element is in the ECMA one. A prefixed attribute would lower this
    // count while the one above stayed at 2.
    EXPECT_EQ(lint.XPath("count(//@*[local-name()='mediaClass' and namespace-uri()=''])"), "2");
    EXPECT_EQ(lint.XPath("/*/*[local-name()='callingDevice']/@mediaClass"), kMediaClass);
    EXPECT_EQ(lint.XPath("/*/*[local-name()='calledDirectoryNumber']/@mediaClass"), kMediaClass);
}

TEST(CstaRequestDocumentsTest, MarkupInAddressesAndNamesIsEscaped) {
    // Each text has a character sequence that breaks a document when copied as it is. The second
    // already contains &amp; and must come back with those five characters, so its ampersand has
    // to be escaped again. The sequence ]]> is not allowed literally in XML text, which is why the
    // greater-than sign needs escaping as well.
    const std::string nasty[] = {
        "\"A <&]]> B\" <h323:gw&1@example.com>",
        "h323:<x>&amp;]]>@10.0.0.1",
        "]]>",
    };
    for (const std::string& text : nasty) {
        SCOPED_TRACE(text);
        // The same text goes in as the address, the initiator and the participant, so the nested
        // private items are tried together with the device elements.
        MakeCallRequest call(kConf, text, text, text);
        const Lint callLint(call.ToString());
        EXPECT_EQ(callLint.Run("--noout").status, 0) << call.ToString();
        // XPath returns the text with its entities resolved, so equality with the input shows that
        // escaping happened exactly once. Escaping twice would still be well-formed, but would
        // give back &lt; in place of the bracket.
        EXPECT_EQ(callLint.XPath("/*/*[local-name()='calledDirectoryNumber']"), text);
        EXPECT_EQ(callLint.XPath("//*[local-name()='ParticipantID']"), text);

        // An extension request is tried as well, because its elements are in another namespace and
        // hold plain text without a device element around it.
        HideSelfRequest hide(text, text, false);
        const Lint hideLint(hide.ToString());
        EXPECT_EQ(hideLint.Run("--noout").status, 0) << hide.ToString();
        EXPECT_EQ(hideLint.XPath("/*/*[local-name()='conferenceId']"), text);

        SetDisplayRequest display(text, text, text);
        EXPECT_EQ(Lint(display.ToString()).XPath("/*/*[local-name()='display']"), text);
    }
}

// Guards against a request that collects its document in a member and appends to it: the second
// call would then return the text twice or give a second root. Resending a request relies on both
// calls giving the same text.
TEST(CstaRequestDocumentsTest, EachToStringWritesTheWholeDocumentAgain) {
    SetSpeakerMuteRequest request(kConf, "0", false);
    const std::string first = request.ToString();
    EXPECT_EQ(request.ToString(), first);
    // The base type is concrete, so it can be made and written without a derived request.
    EXPECT_EQ(CSTARequest().ToString(), "");
}

}  // namespace
