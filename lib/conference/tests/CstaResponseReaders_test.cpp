// The readers of the conference engine's CSTA answers, over hand-written
// answers: recognition, the error mappings, system status, features, the
// display list and the values read out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RootCapture.h"
#include "conference/csta/requests/ControlRequests.h"
#include "conference/csta/requests/ErrorCodeResponse.h"
#include "conference/csta/requests/NotificationRequests.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/csta/requests/ProvisionRequests.h"
#include "conference/csta/requests/SetMicrophoneMuteRequest.h"

namespace {

using namespace conference::csta::requests;
using conference::csta::responses::SupportedFeatures;

// The namespace Doc uses when a test names none. It also stands in for the null namespace in
// kPlainReaders rows.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";

// Builds a whole document: XML declaration, the root with its default namespace, the body, the
// closing tag. Child elements inherit the namespace. The body goes in as it is, without escaping,
// so callers must pass well-formed markup or the readers will see a parse failure instead of the
// case they meant to test.
std::string Doc(const std::string& root, const std::string& body = "",
                const std::string& ns = kEd5) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + ns + "\">" + body +
           "</" + root + ">";
}

// An error answer is recognised by its CSTAErrorCode root alone. The body supplies the failure
// element, so an empty body still counts as an error answer, with no cause to map.
std::string Error(const std::string& body) {
    return Doc("CSTAErrorCode", body);
}

// Keeps the lines that contain the part anywhere, in logged order and with duplicates. Tests rely
// on that order when they index the result, and on the size when they count how often a reader
// logged.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// The root is never closed, so the parse fails as a whole. The text still holds the error root's
// name and an operation with a code of its own, so a reader that searched the text instead of
// parsing it would return 411, 405 or 402 and fail the tests.
const char* const kMalformed = "<CSTAErrorCode><operation>invalidCallID</operation>";

// An operation element decides the result as soon as it is present, even when its value maps to
// the generic error. The row with operation generic and state invalidDeviceState therefore expects
// 1, 1, 1, while the same state without an operation gives 408, 402, 400.
TEST(CstaResponseReadersTest, ErrorAnswersMapByOperationThenStateIncompatibility) {
    const struct {
        std::string body;
        // The three converters number the same cause differently: invalidCallID is 411 for
        // ToKDCCRC, 405 for ToKDPRC and 402 for ToKDCCLRC. They share only the generic 1. In the
        // first family invalidParameterValue has no code of its own and also yields 1.
        int kdccrc, kdprc, kdcclrc;
    } rows[] = {
        {"<operation>invalidParameterValue</operation>", 1, 409, 408},
        {"<operation>invalidMonitorCrossRefID</operation>", 410, 404, 405},
        {"<operation>invalidCallID</operation>", 411, 405, 402},
        {"<operation>invalidDeviceID</operation>", 407, 401, 401},
        {"<operation>invalidCalledDeviceID</operation>", 412, 406, 403},
        {"<operation>invalidCallingDeviceID</operation>", 413, 407, 404},
        {"<operation>privilegeViolationSpecifiedDevice</operation>", 409, 403, 407},
        {"<operation>serviceNotSupported</operation>", 406, 400, 406},
        {"<stateIncompatibility>invalidDeviceState</stateIncompatibility>", 408, 402, 400},
        // Another value of a list is that list's generic error.
        {"<operation>generic</operation>", 1, 1, 1},
        {"<operation>generic</operation><stateIncompatibility>invalidDeviceState"
         "</stateIncompatibility>",
         1, 1, 1},
        {"<stateIncompatibility>invalidObjectState</stateIncompatibility>", 1, 1, 1},
        {"<security>requestIncompatibleWithObject</security>", 1, 1, 1},
        {"", 1, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const std::string text = Error(row.body);
        // Recognition holds for each row, the empty body included, so it does not depend on the
        // failure being known.
        EXPECT_TRUE(ErrorCodeResponse::Is(text));
        EXPECT_EQ(ErrorCodeResponse::ToKDCCRC(text), row.kdccrc);
        EXPECT_EQ(ErrorCodeResponse::ToKDPRC(text), row.kdprc);
        EXPECT_EQ(ErrorCodeResponse::ToKDCCLRC(text), row.kdcclrc);
    }
}

// The converters take the position of a value in its list, not its text. The first eight positions
// carry the same triples as the eight named operations of the test above, in the same order: 4
// pairs with invalidParameterValue, 152 with serviceNotSupported. A changed code must be changed
// in both tables.
TEST(CstaResponseReadersTest, ConvertersMapSchemaPositionsAndNothingElse) {
    const struct {
        // The last four rows probe what has no mapping: 0, an unmapped 2, the negative -1, and
        // 153, one past the highest mapped position. They must fall to 1 and not to a neighbour's
        // code.
        int operation;
        int kdccrc, kdprc, kdcclrc;
    } rows[] = {
        {4, 1, 409, 408},    {39, 410, 404, 405}, {70, 411, 405, 402}, {76, 407, 401, 401},
        {78, 412, 406, 403}, {79, 413, 407, 404}, {125, 409, 403, 407}, {152, 406, 400, 406},
        {0, 1, 1, 1},        {2, 1, 1, 1},        {-1, 1, 1, 1},       {153, 1, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(ErrorCodeResponse::operation_errors_to_KDCCRC(row.operation), row.kdccrc);
        EXPECT_EQ(ErrorCodeResponse::operation_errors_to_KDPRC(row.operation), row.kdprc);
        EXPECT_EQ(ErrorCodeResponse::operation_errors_to_KDCCLRC(row.operation), row.kdcclrc);
    }
    // Position 2 is the one state with its own codes. Its neighbours 1 and 3, the first position 0
    // and the negative -1 must stay generic, which catches a mapping that is off by one.
    for (const int state : {-1, 0, 1, 3}) {
        EXPECT_EQ(ErrorCodeResponse::state_incompatibility_errors_to_KDCCRC(state), 1);
        EXPECT_EQ(ErrorCodeResponse::state_incompatibility_errors_to_KDPRC(state), 1);
        EXPECT_EQ(ErrorCodeResponse::state_incompatibility_errors_to_KDCCLRC(state), 1);
    }
    // These are the codes invalidDeviceState gets when it is read from text.
    EXPECT_EQ(ErrorCodeResponse::state_incompatibility_errors_to_KDCCRC(2), 408);
    EXPECT_EQ(ErrorCodeResponse::state_incompatibility_errors_to_KDPRC(2), 402);
    EXPECT_EQ(ErrorCodeResponse::state_incompatibility_errors_to_KDCCLRC(2), 400);
}

TEST(CstaResponseReadersTest, UndefinedErrorValuesAreLoggedOnTheWayToTheGenericError) {
    // The capture has to exist before the reader runs, because the lines checked below are logged
    // during the call.
    zor::log::test::RootCapture capture("csta-errors");
    // A security failure has neither an operation nor a state, so the reader tries both, logs one
    // line for each and only then settles on 1.
    EXPECT_EQ(ErrorCodeResponse::ToKDPRC(Error("<security>generic</security>")), 1);
    const std::vector<std::string> lines = capture.Messages();
    // This has to be an ASSERT: the checks below index elements 0 and 1, which would be out of
    // range if fewer lines were found.
    ASSERT_EQ(Matching(lines, "undefined").size(), 2u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the line begins with this text. What follows the bracket is left open. The operation line
    // must come before the state line.
    EXPECT_EQ(Matching(lines, "undefined")[0].rfind(
                  "ToKDPRC: Value of UniversalFailure.operation is undefined [", 0),
              0u);
    EXPECT_EQ(Matching(lines, "undefined")[1].rfind(
                  "ToKDPRC: Value of UniversalFailure.stateIncompatibility is undefined [", 0),
              0u);
}

TEST(CstaResponseReadersTest, ErrorRecognitionTestsTheRootOnly) {
    // The error's name occurs in the text of a child here, which a plain substring search would
    // take for an error answer.
    EXPECT_FALSE(ErrorCodeResponse::Is(Doc("HoldCallResponse", "<x>CSTAErrorCode</x>")));
    EXPECT_FALSE(ErrorCodeResponse::Is(kMalformed));
    EXPECT_FALSE(ErrorCodeResponse::Is(""));
    // A foreign namespace does not hide an error answer, as only the root's local name counts.
    EXPECT_TRUE(ErrorCodeResponse::Is(Doc("CSTAErrorCode", "", "urn:other")));
    // Another root is no error answer: the generic error, nothing read.
    EXPECT_EQ(ErrorCodeResponse::ToKDCCRC(Doc("HoldCallResponse")), 1);
    zor::log::test::RootCapture capture("csta-error-parse");
    EXPECT_EQ(ErrorCodeResponse::ToKDCCLRC(kMalformed), 1);
    // One line in total under this converter's name: a failed parse is logged once and is not
    // followed by the two lines about undefined values.
    EXPECT_EQ(Matching(capture.Messages(), "ToKDCCLRC: ").size(), 1u);
}

// A reader of an answer that carries nothing but its root.
struct PlainReader {
    // Used only to label failures in the trace.
    const char* name;
    // A plain function pointer returning int, so readers with different return types and
    // differently spelled names fit into one table.
    int (*read)(const std::string&);
    // The root that counts as success, which need not resemble the request's name: GetLayout is
    // answered by SetLayout, and SpeakerHighlighting by ActiveSpeakerHighlightResponse.
    const char* root;
    // Null selects kEd5; the extension answers name their own namespace.
    const char* ns;
    // Expected codes for an invalidCallID error answer, for a well-formed answer with another
    // root, and for text that does not parse.
    int error, other, malformed;
};

// Wraps a static reader in a lambda without captures, which converts to the function pointer in
// PlainReader. The cast evens out the return types. The function is a parameter because the
// spelling varies between ToKDPRC and to_KDPRC, and because the conference control rows pass
// ToKDCCLRC.
#define PRC(Class, fn) [](const std::string& t) { return static_cast<int>(Class::Response::fn(t)); }

const char* const k2014 = "http://www.zelvane.com/conference/csta-ext/2014/namespace";
const char* const k2015 = "http://www.zelvane.com/conference/csta-ext/2015/namespace";
const char* const k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";

// The error column follows from the mapping of invalidCallID: 405 for the KDPRC readers, 402 for
// the KDCCLRC ones. Another answer gives 3 or 2 in the same way. A failed parse gives 1 in the
// control rows, but mostly a code specific to the request in the participant rows, such as 7 for
// HoldCall and 8 for RetrieveCall. Requests with both kinds of reader have two rows.
const PlainReader kPlainReaders[] = {
    {"MakeCall", PRC(MakeCallRequest, ToKDPRC), "MakeCallResponse", nullptr, 405, 3, 2},
    {"ClearConnection", PRC(ClearConnectionRequest, ToKDPRC), "ClearConnectionResponse", nullptr,
     405, 3, 6},
    {"HoldCall", PRC(HoldCallRequest, ToKDPRC), "HoldCallResponse", nullptr, 405, 3, 7},
    {"RetrieveCall", PRC(RetrieveCallRequest, ToKDPRC), "RetrieveCallResponse", nullptr, 405, 3,
     8},
    {"SetSpeakerMute", PRC(SetSpeakerMuteRequest, ToKDPRC), "SetSpeakerMuteResponse", nullptr,
     405, 3, 9},
    {"HideSelf", PRC(HideSelfRequest, ToKDPRC), "HideSelfResponse", k2014, 405, 3, 14},
    {"StartVideoBroadcast", PRC(StartVideoBroadcastRequest, ToKDPRC),
     "StartVideoBroadcastResponse", k2014, 405, 3, 16},
    {"StopVideoBroadcast", PRC(StopVideoBroadcastRequest, ToKDPRC), "StopVideoBroadcastResponse",
     k2014, 405, 3, 17},
    {"SetDisplay", PRC(SetDisplayRequest, ToKDPRC), "SetDisplayResponse", nullptr, 405, 3, 18},
    {"MuteNotification", PRC(MuteNotificationRequest, ToKDPRC), "MuteNotificationResponse", k2015,
     405, 3, 20},
    {"LocalRecordingNotification", PRC(LocalRecordingNotificationRequest, to_KDPRC),
     "LocalRecordingNotificationResponse", k2016, 405, 3, 24},
    {"SetLanguage", PRC(SetLanguageRequest, to_KDPRC), "SetLanguageResponse", k2016, 405, 3, 25},
    {"ParticipantTagging", PRC(ParticipantTaggingRequest, ToKDPRC), "ParticipantTaggingResponse",
     k2015, 405, 3, 1},
    {"SpeakerHighlighting", PRC(SpeakerHighlightingRequest, ToKDPRC),
     "ActiveSpeakerHighlightResponse", k2016, 405, 3, 1},
    {"Click", PRC(ClickRequest, ToKDPRC), "ClickResponse", k2015, 405, 3, 1},
    // Conference control.
    {"SetSpeakerMute control", PRC(SetSpeakerMuteRequest, ToKDCCLRC), "SetSpeakerMuteResponse",
     nullptr, 402, 2, 1},
    {"SetDoNotDisturb", PRC(SetDoNotDisturbRequest, ToKDCCLRC), "SetDoNotDisturbResponse", nullptr,
     402, 2, 1},
    {"SetDisplay control", PRC(SetDisplayRequest, ToKDCCLRC), "SetDisplayResponse", nullptr, 402,
     2, 1},
    {"GetDisplay", PRC(GetDisplayRequest, ToKDCCLRC), "GetDisplayResponse", nullptr, 402, 2, 1},
    {"MuteNotification control", PRC(MuteNotificationRequest, ToKDCCLRC),
     "MuteNotificationResponse", k2015, 402, 2, 1},
    {"LocalRecordingNotification control", PRC(LocalRecordingNotificationRequest, to_KDCCLRC),
     "LocalRecordingNotificationResponse", k2016, 402, 2, 1},
    {"ParticipantTagging control", PRC(ParticipantTaggingRequest, ToKDCCLRC),
     "ParticipantTaggingResponse", k2015, 402, 2, 1},
    {"SpeakerHighlighting control", PRC(SpeakerHighlightingRequest, ToKDCCLRC),
     "ActiveSpeakerHighlightResponse", k2016, 402, 2, 1},
    {"Click control", PRC(ClickRequest, ToKDCCLRC), "ClickResponse", k2015, 402, 2, 1},
    {"GetLayout", PRC(GetLayoutRequest, ToKDCCLRC), "SetLayout", k2016, 402, 2, 1},
};

TEST(CstaResponseReadersTest, EveryReaderTellsItsAnswerAnErrorAnotherAnswerAndNoDocument) {
    for (const PlainReader& r : kPlainReaders) {
        SCOPED_TRACE(r.name);
        const std::string ns = r.ns != nullptr ? r.ns : kEd5;
        EXPECT_EQ(r.read(Doc(r.root, "", ns)), 0);
        // The namespace of the answer is not compared.
        EXPECT_EQ(r.read(Doc(r.root, "", "urn:elsewhere")), 0);
        EXPECT_EQ(r.read(Error("<operation>invalidCallID</operation>")), r.error);
        // The foreign answer is ClickResponse, except for the Click readers, where that is the
        // success root and HoldCallResponse takes its place. The comparison needs a std::string,
        // since two character pointers would be compared by address.
        EXPECT_EQ(r.read(Doc("ClickResponse" == std::string(r.root) ? "HoldCallResponse"
                                                                     : "ClickResponse")),
                  r.other);
        // The error's name in another answer's text is no error answer.
        EXPECT_EQ(r.read(Doc("MonitorStopResponse", "<note>CSTAErrorCode</note>")), r.other);

        // A fresh capture for each row keeps the count at the two failed reads below instead of
        // growing over the table.
        zor::log::test::RootCapture capture("csta-readers");
        EXPECT_EQ(r.read(kMalformed), r.malformed);
        // Empty text is treated like broken text: the same code and one more logged line.
        EXPECT_EQ(r.read(""), r.malformed);
        EXPECT_EQ(Matching(capture.Messages(), ": Failed to deserialize: ").size(), 2u);
    }
}

// Only the root decides. The extension answers are wrapped in the default namespace here, not
// their own, and must still be recognised.
TEST(CstaResponseReadersTest, IsAnswersByTheRootAndFalseForNoDocument) {
    const struct {
        bool (*is)(const std::string&);
        const char* root;
    } cases[] = {
        {&SystemStatusRequest::Response::Is, "RequestSystemStatusResponse"},
        {&CSTAFeaturesRequest::Response::Is, "GetCSTAFeaturesResponse"},
        {&MakeConnectionRequest::Response::Is, "MakeConnectionResponse"},
        {&MonitorStartRequest::Response::Is, "MonitorStartResponse"},
        {&MonitorStopRequest::Response::Is, "MonitorStopResponse"},
        {&MakeCallRequest::Response::Is, "MakeCallResponse"},
        {&ClearConnectionRequest::Response::Is, "ClearConnectionResponse"},
        {&HoldCallRequest::Response::Is, "HoldCallResponse"},
        {&RetrieveCallRequest::Response::Is, "RetrieveCallResponse"},
        {&SetSpeakerMuteRequest::Response::Is, "SetSpeakerMuteResponse"},
        {&SetDoNotDisturbRequest::Response::Is, "SetDoNotDisturbResponse"},
        {&SetDisplayRequest::Response::Is, "SetDisplayResponse"},
        {&GetDisplayRequest::Response::Is, "GetDisplayResponse"},
        {&HideSelfRequest::Response::Is, "HideSelfResponse"},
        {&StartVideoBroadcastRequest::Response::Is, "StartVideoBroadcastResponse"},
        {&StopVideoBroadcastRequest::Response::Is, "StopVideoBroadcastResponse"},
        {&MuteNotificationRequest::Response::Is, "MuteNotificationResponse"},
        {&LocalRecordingNotificationRequest::Response::is, "LocalRecordingNotificationResponse"},
        {&ParticipantTaggingRequest::Response::Is, "ParticipantTaggingResponse"},
        {&SpeakerHighlightingRequest::Response::Is, "ActiveSpeakerHighlightResponse"},
        {&ClickRequest::Response::Is, "ClickResponse"},
        {&GetLayoutRequest::Response::Is, "SetLayout"},
        {&SetLanguageRequest::Response::is, "SetLanguageResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_TRUE(c.is(Doc(c.root)));
        EXPECT_TRUE(c.is(Doc(c.root, "", "urn:any")));
        // One extra letter after the right name must be refused, so a comparison by prefix would
        // fail here.
        EXPECT_FALSE(c.is(Doc(std::string(c.root) + "X")));
        EXPECT_FALSE(c.is(Error("<operation>invalidCallID</operation>")));
        EXPECT_FALSE(c.is(kMalformed));
        EXPECT_FALSE(c.is(""));
    }
    // The request's own name is not its answer: this reader accepts SetLayout.
    EXPECT_FALSE(GetLayoutRequest::Response::Is(Doc("GetLayout", "", k2016)));
}

// The statuses enabled, normal and overloadRelieved all mean success, 0 in both families. The
// others have a code of their own, except shuttingDown, whose 1 and 8 are also what a missing
// status or a failed parse returns.
TEST(CstaResponseReadersTest, SystemStatusByValueAndOther) {
    const struct {
        const char* status;
        int kdccrc, kdncarc;
    } rows[] = {
        {"disabled", 400, 9},          {"partiallyDisabled", 401, 10}, {"enabled", 0, 0},
        {"initializing", 402, 11},     {"messagesLost", 403, 12},      {"normal", 0, 0},
        {"overloadImminent", 404, 13}, {"overloadReached", 405, 14},   {"overloadRelieved", 0, 0},
        {"shuttingDown", 1, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        const std::string text =
            Doc("RequestSystemStatusResponse",
                std::string("<systemStatus>") + row.status + "</systemStatus>");
        EXPECT_EQ(SystemStatusRequest::Response::ToKDCCRC(text), row.kdccrc);
        EXPECT_EQ(SystemStatusRequest::Response::ToKDNCARC(text), row.kdncarc);
    }
    // Not the answer (an error answer included), no status, no document.
    for (const std::string& text : {Doc("GetCSTAFeaturesResponse"),
                                    Error("<operation>serviceNotSupported</operation>")}) {
        // An error answer is not mapped by its operation here. It gets the same 19 and 15 as any
        // foreign answer, whereas GetSupportedFeatures turns the same serviceNotSupported error
        // into 406.
        EXPECT_EQ(SystemStatusRequest::Response::ToKDCCRC(text), 19);
        EXPECT_EQ(SystemStatusRequest::Response::ToKDNCARC(text), 15);
    }
    zor::log::test::RootCapture capture("csta-status");
    // The explicit std::string gives both list elements one type, which the braced list needs for
    // its type to be deduced.
    for (const std::string& text : {Doc("RequestSystemStatusResponse"), std::string(kMalformed)}) {
        EXPECT_EQ(SystemStatusRequest::Response::ToKDCCRC(text), 1);
        EXPECT_EQ(SystemStatusRequest::Response::ToKDNCARC(text), 8);
    }
    // Two lines for each reader, one per text: an answer without a status is logged as a failed
    // read too, although its XML is well formed.
    EXPECT_EQ(Matching(capture.Messages(), "ToKDCCRC: Failed to deserialize: ").size(), 2u);
    EXPECT_EQ(Matching(capture.Messages(), "ToKDNCARC: Failed to deserialize: ").size(), 2u);
}

// Takes the service lists as markup. The tests choose the list a service stands in, because that
// decides whether it counts.
std::string Features(const std::string& services) {
    return Doc("GetCSTAFeaturesResponse", "<supportedServices>" + services + "</supportedServices>");
}

// Expected flags in the order mute one, unmute one, mute all, unmute all. The rows fill it by
// position, so the order matters.
struct Mute {
    bool one, unmuteOne, all, unmuteAll;
};

// N reads three children as base 3 digits: ackModelMultiStep times 9, privateDataInAck times 3,
// privateData times 1. A digit is 0 when the child is absent or empty, 1 for false and 2 for true.
// All false gives 9 + 3 + 1 = 13, and a true ackModelMultiStep alone gives 18. The text 0 counts
// as false and TRUE as true, whatever the case.
TEST(CstaResponseReadersTest, MuteFeaturesFollowTheDigitsOfSetMicrophoneMute) {
    const struct {
        const char* name;
        std::string physDev;
        // N 0 grants all four flags, and so does setSpeakerMute without setMicrophoneMute. With
        // neither service, none is granted.
        Mute expected;
    } rows[] = {
        {"no digits: N 0", "<setMicrophoneMute/>", {true, true, true, true}},
        {"empty digits: N 0",
         "<setMicrophoneMute><ackModelMultiStep/><privateDataInAck/><privateData/>"
         "</setMicrophoneMute>",
         {true, true, true, true}},
        {"privateData true: N 2",
         "<setMicrophoneMute><privateData>true</privateData></setMicrophoneMute>",
         {true, false, true, true}},
        {"1,1,1: N 13",
         "<setMicrophoneMute><ackModelMultiStep>false</ackModelMultiStep>"
         "<privateDataInAck>false</privateDataInAck><privateData>false</privateData>"
         "</setMicrophoneMute>",
         {false, true, false, false}},
        {"2,0,0: N 18",
         "<setMicrophoneMute><ackModelMultiStep>TRUE</ackModelMultiStep></setMicrophoneMute>",
         {true, false, true, true}},
        {"0,1,0: N 3", "<setMicrophoneMute><privateDataInAck>0</privateDataInAck></setMicrophoneMute>",
         {false, false, true, true}},
        {"speaker mute alone", "<setSpeakerMute/>", {true, true, true, true}},
        {"neither", "<getDisplay/>", {false, false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so a flag set by one row cannot satisfy the next.
        SupportedFeatures features;
        ASSERT_EQ(CSTAFeaturesRequest::Response::GetSupportedFeatures(
                      Features("<physDevServList>" + row.physDev + "</physDevServList>"), features),
                  0);
        EXPECT_EQ(features.muteParticipant, row.expected.one);
        EXPECT_EQ(features.unmuteParticipant, row.expected.unmuteOne);
        EXPECT_EQ(features.muteAll, row.expected.all);
        EXPECT_EQ(features.unmuteAll, row.expected.unmuteAll);
    }
}

// Presence alone counts: retrieveCall holds the text x here and is still a supported service.
TEST(CstaResponseReadersTest, FeaturesListServicesByPresence) {
    SupportedFeatures all;
    ASSERT_EQ(CSTAFeaturesRequest::Response::GetSupportedFeatures(
                  Features("<callControlServList><clearConnection/><holdCall/><makeCall/>"
                           "<retrieveCall>x</retrieveCall></callControlServList>"
                           "<monitoringServList><monitorStop/></monitoringServList>"
                           "<physDevServList><getDisplay/><setDisplay/><setSpeakerMute/>"
                           "</physDevServList>"
                           "<logicalServList><setDoNotDisturb/></logicalServList>"),
                  all),
              0);
    // The flags are not one to one with the services. setSpeakerMute brings the four mute flags,
    // setDoNotDisturb gives conferenceLock, and getDisplay together with setDisplay gives both
    // layout flags. Comparing whole objects also catches a flag that was set without being
    // expected.
    SupportedFeatures expected;
    expected.holdCall = expected.retrieveCall = expected.clearConnection = true;
    expected.muteParticipant = expected.unmuteParticipant = expected.muteAll =
        expected.unmuteAll = true;
    expected.monitorStop = expected.conferenceLock = expected.makeCall = true;
    expected.videoLayout = expected.videoLayoutPane = true;
    EXPECT_EQ(all, expected);

    // The layout needs both display services; services in the wrong list do
    // not count.
    SupportedFeatures some;
    ASSERT_EQ(CSTAFeaturesRequest::Response::GetSupportedFeatures(
                  Features("<callControlServList><monitorStop/></callControlServList>"
                           "<physDevServList><getDisplay/><holdCall/></physDevServList>"),
                  some),
              0);
    // Reading still succeeds with 0 when no service counts; the result then equals a default
    // object.
    EXPECT_EQ(some, SupportedFeatures());

    // One object passes through three failures: another answer (19), an error mapped by its
    // operation (406) and a failed parse (1). None of them may set a flag.
    SupportedFeatures untouched;
    EXPECT_EQ(CSTAFeaturesRequest::Response::GetSupportedFeatures(Doc("MakeCallResponse"),
                                                                  untouched),
              19);
    EXPECT_EQ(CSTAFeaturesRequest::Response::GetSupportedFeatures(
                  Error("<operation>serviceNotSupported</operation>"), untouched),
              406);
    EXPECT_EQ(CSTAFeaturesRequest::Response::GetSupportedFeatures(kMalformed, untouched), 1);
    EXPECT_EQ(untouched, SupportedFeatures());
}

// A single item with logicalColumns 0 packs the whole list into its displayID, separated by
// commas. An empty part in the middle is kept, so a,b,,d gives four entries, but one at the end is
// dropped, so a,b, gives two. With other columns, or with more than one item, each displayID is
// taken whole, commas included.
TEST(CstaResponseReadersTest, DisplayListSplitsOneCompactItem) {
    const auto item = [](const std::string& id, const std::string& columns) {
        return "<displayListItem><displayID>" + id + "</displayID><logicalColumns>" + columns +
               "</logicalColumns></displayListItem>";
    };
    const struct {
        std::string body;
        std::vector<std::string> expected;
    } rows[] = {
        {"<displayList>" + item("a,b,,d", "0") + "</displayList>", {"a", "b", "", "d"}},
        {"<displayList>" + item("a,b,", "0") + "</displayList>", {"a", "b"}},
        {"<displayList>" + item("a,b,,d", "2") + "</displayList>", {"a,b,,d"}},
        {"<displayList>" + item("1x1", "1") + item("2x2,x", "0") + "</displayList>",
         {"1x1", "2x2,x"}},
        {"<displayList/>", {}},
        {"", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        // The old entry shows that success replaces the caller's list instead of adding to it, and
        // that an answer without items empties it.
        std::vector<std::string> list = {"stale"};
        EXPECT_EQ(GetDisplayRequest::Response::GetDisplayList(Doc("GetDisplayResponse", row.body),
                                                              list),
                  0);
        EXPECT_EQ(list, row.expected);
    }
    // On failure the list keeps its content. The codes are those of the control family: 2 for
    // another answer, 401 for invalidDeviceID, 1 for a failed parse.
    std::vector<std::string> kept = {"kept"};
    EXPECT_EQ(GetDisplayRequest::Response::GetDisplayList(Doc("SetDisplayResponse"), kept), 2);
    EXPECT_EQ(GetDisplayRequest::Response::GetDisplayList(
                  Error("<operation>invalidDeviceID</operation>"), kept),
              401);
    EXPECT_EQ(GetDisplayRequest::Response::GetDisplayList(kMalformed, kept), 1);
    EXPECT_EQ(kept, std::vector<std::string>{"kept"});
}

TEST(CstaResponseReadersTest, FocusUriAndMonitorIdentifierAreWrittenOnlyOnSuccess) {
    std::string uri = "before";
    EXPECT_EQ(MakeConnectionRequest::Response::GetFocusURI(
                  Doc("MakeConnectionResponse",
                      "<initiatingDevice><callID>c1</callID><deviceID>sip:focus@engine;pw=1"
                      "</deviceID></initiatingDevice>"),
                  uri),
              0);
    // The URI comes from deviceID, not from the callID beside it, and keeps its parameter after
    // the semicolon.
    EXPECT_EQ(uri, "sip:focus@engine;pw=1");
    std::string id = "before";
    EXPECT_EQ(MonitorStartRequest::Response::GetMonitorCrossRefID(
                  Doc("MonitorStartResponse", "<monitorCrossRefID>mon-3</monitorCrossRefID>"), id),
              0);
    EXPECT_EQ(id, "mon-3");

    // MonitorStopResponse is the answer to neither reader, so one table of texts and codes serves
    // both. The pairs must have the same type, hence the std::string around kMalformed.
    for (const auto& [text, code] : {std::pair{Doc("MonitorStopResponse"), 19},
                                     std::pair{Error("<operation>invalidCallingDeviceID</operation>"),
                                               413},
                                     std::pair{std::string(kMalformed), 1}}) {
        // Set anew for each text, so each failure is checked on its own for leaving the output
        // alone.
        std::string keptUri = "kept";
        std::string keptId = "kept";
        EXPECT_EQ(MakeConnectionRequest::Response::GetFocusURI(text, keptUri), code);
        EXPECT_EQ(MonitorStartRequest::Response::GetMonitorCrossRefID(text, keptId), code);
        EXPECT_EQ(keptUri, "kept");
        EXPECT_EQ(keptId, "kept");
    }
    EXPECT_EQ(MonitorStopRequest::Response::ToKDCCRC(Doc("MonitorStopResponse")), 0);
    EXPECT_EQ(MonitorStopRequest::Response::ToKDCCRC(
                  Error("<operation>invalidMonitorCrossRefID</operation>")),
              410);
    // MonitorStartResponse is a close neighbour of the expected root and still counts as another
    // answer.
    EXPECT_EQ(MonitorStopRequest::Response::ToKDCCRC(Doc("MonitorStartResponse")), 19);
    EXPECT_EQ(MonitorStopRequest::Response::ToKDCCRC(kMalformed), 1);
}

// This document is a request arriving from the engine, not an answer, so a factory first
// recognises it by its root and then builds an object from it.
TEST(CstaResponseReadersTest, TheEngineSetMicrophoneMuteIsRecognisedAndRead) {
    // The attribute on device must not disturb the reading of its text, and the boolean is
    // accepted in capitals.
    const std::string text =
        Doc("SetMicrophoneMute",
            "<device mediaClass=\"x\">sip:alice@example.com</device>"
            "<auditoryApparatus>call-2</auditoryApparatus><microphoneMuteOn>TRUE</microphoneMuteOn>");
    ASSERT_TRUE(SetMicrophoneMuteRequest::Factory::is(text));
    const auto request = SetMicrophoneMuteRequest::Factory::new_instance(text);
    // Stops the test on null, since the lines below dereference the pointer.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetDevice(), "sip:alice@example.com");
    EXPECT_EQ(request->GetAuditoryApparatus(), "call-2");
    EXPECT_TRUE(request->GetMicrophoneMuteOn());
    // An instance read from text does not give that text back: its ToString is empty.
    EXPECT_EQ(request->ToString(), "");

    EXPECT_FALSE(SetMicrophoneMuteRequest::Factory::is(Doc("SetSpeakerMute")));
    // A wrong root yields null rather than an object with empty fields, so callers can test the
    // pointer alone.
    EXPECT_EQ(SetMicrophoneMuteRequest::Factory::new_instance(Doc("SetSpeakerMute")), nullptr);
    zor::log::test::RootCapture capture("csta-mic");
    EXPECT_FALSE(SetMicrophoneMuteRequest::Factory::is(kMalformed));
    EXPECT_EQ(SetMicrophoneMuteRequest::Factory::new_instance(kMalformed), nullptr);
    // Each function logs its own failure exactly once under its own name; new_instance does not
    // add a second line from is.
    EXPECT_EQ(Matching(capture.Messages(), "is: Failed to deserialize: ").size(), 1u);
    EXPECT_EQ(Matching(capture.Messages(), "new_instance: Failed to deserialize: ").size(), 1u);
}

}  // namespace
