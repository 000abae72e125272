// The C3P requests as a focus reads them (checked with xmllint: well-formed,
// namespaces and child order by XPath, canonical form against goldens) and
// the readers of the focus's answers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "XmlLint.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"

namespace {

using namespace conference::lync::requests;
using conference::UniErrorInfo;
using Lint = conference::test::XmlLint;

// These are compared with what XPath reports. The expected documents below spell the same URIs
// out, so a change here needs the same change there.
const std::string kCccp = "urn:ietf:params:xml:ns:cccp";
const std::string kCi = "urn:ietf:params:xml:ns:conference-info";
const std::string kSep = "urn:ietf:params:xml:ns:conference-info-separator";
const std::string kMsci = "http://schemas.microsoft.com/rtc/2005/08/confinfoextensions";
const std::string kMscp = "http://schemas.microsoft.com/rtc/2005/08/cccpextensions";

const std::string kMe = "sip:alice@example.com";
// The "conf:focus:" part matters: requests to a conferencing unit get their address by replacing
// it, which turns this URI into the audio-video one on the next line.
const std::string kFocus = "sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2";
const std::string kMcu = "sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2";
const std::string kBob = "sip:bob@example.com";

// 2027-01-01T10:00:00Z.
constexpr std::time_t kTenOClock = 1798797600;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not expanded again. An empty search text matches at each position and would never end, so it
// leaves the text as it is.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What one built request gives the comparison: its raw text and the values drawn at random, which
// the expected document can only hold as placeholders.
struct Built {
    std::string text;
    std::string requestId;
    std::string endpointEntity;  // dial-out only
};

// The request is built by a function, so it is made only when its row runs. The expected text is
// in canonical XML: attributes are sorted and an empty element is written as a start and an end
// tag.
struct DocumentCase {
    const char* name;
    std::function<Built()> build;
    std::string canonical;  // $ID for the request ID, $EP for a drawn endpoint entity
};

// This relies on the request storing its ID. A request that draws a new one for each ToString
// would return an empty ID here, and the comparison would fail.
template <typename Request>
Built Write(Request& request) {
    Built built;
    built.text = request.ToString();
    built.requestId = request.GetRequestId();
    return built;
}

// Dial-out requests also draw their endpoint entity, so it has to be read back from the request
// that wrote the text.
template <typename Request>
Built WriteDialOut(Request& request) {
    Built built = Write(request);
    built.endpointEntity = request.GetEndpointEntity();
    return built;
}

// The start tag shared by the expected documents, in canonical order: the default namespace, the
// prefixes by name, then the attributes by name. It is left open; whoever uses it appends the body
// and the closing tag.
const std::string kEnvelope =
    R"(<request xmlns="urn:ietf:params:xml:ns:cccp" xmlns:ci="urn:ietf:params:xml:ns:conference-info" xmlns:msci="http://schemas.microsoft.com/rtc/2005/08/confinfoextensions" xmlns:mscp="http://schemas.microsoft.com/rtc/2005/08/cccpextensions" xmlns:sep="urn:ietf:params:xml:ns:conference-info-separator" C3PVersion="1" from="sip:alice@example.com" requestId="$ID" to="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2">)";

// The expected document of the eight media requests made by the macro below. Hold and mute both
// block, but hold also sets the status to "inactive"; mute keeps "sendrecv". Resuming and unmuting
// audio therefore give the same document. The media ID stands both in the keys and on the media
// element and has to agree.
std::string Media(const char* type, const char* status, const char* filter) {
    return kEnvelope +
           R"(<modifyEndpointMedia mscp:mcuUri="sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2"><mediaKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2" endpointEntity="ep-1" mediaId="m-2" userEntity="sip:bob@example.com"></mediaKeys><ci:media id="m-2"><ci:type>)" +
           type + "</ci:type><ci:status>" + status + "</ci:status><msci:media-ingress-filter>" +
           filter + "</msci:media-ingress-filter></ci:media></modifyEndpointMedia></request>";
}

// The expected document for adding a user without dialling out. The tail goes behind the endpoint
// URI, which is where the joining method belongs. The display text is the user's URI, as no name
// is given.
std::string AddUser(const char* role, const std::string& endpointTail) {
    return kEnvelope +
           R"(<addUser><conferenceKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2"></conferenceKeys><ci:user entity="sip:bob@example.com"><ci:display-text>sip:bob@example.com</ci:display-text><ci:roles><ci:entry>)" +
           role +
           R"(</ci:entry></ci:roles><ci:endpoint entity="ep-1"><msci:endpoint-uri>sip:bob@example.com</msci:endpoint-uri>)" +
           endpointTail + "</ci:endpoint></ci:user></addUser></request>";
}

// One row for each kind of request, with the document expected for it. A changed element, order or
// default in a request shows up here as a text difference.
std::vector<DocumentCase> DocumentCases() {
    return {
        {"AddUserWithRole",
         [] {
             // Here the role is an argument. The presenter and attendee requests below fix it
             // themselves and otherwise give the same document.
             AddUserRequest r("ep-1", kMe, kFocus, kBob, "organizer");
             return Write(r);
         },
         AddUser("organizer", "")},
        {"AddPresenter",
         [] {
             AddPresenterRequest r("ep-1", kMe, kFocus, kBob);
             return Write(r);
         },
         AddUser("presenter", "")},
        {"AddAttendee",
         [] {
             AddAttendeeRequest r("ep-1", kMe, kFocus, kBob);
             return Write(r);
         },
         AddUser("attendee", "")},
        {"AddUserDialIn",
         [] {
             // An attendee again, with the joining method as the one addition.
             AddUserDialInRequest r("ep-1", kMe, kFocus, kBob);
             return Write(r);
         },
         AddUser("attendee", "<ci:joining-method>dialed-in</ci:joining-method>")},
        {"AddUserDialOutWithoutCall",
         [] {
             // An empty call ID means there is no call to replace, so the conversation ID, URI and
             // tags are ignored: no refer-to URI, client info or languages, and the endpoint URI
             // is the user's own. "ep-1" is not used either; the request draws an entity of its
             // own.
             AddUserDialOutRequest r("ep-1", kMe, kFocus, kBob, "", "V", "sip:e@x", "F", "T");
             return WriteDialOut(r);
         },
         kEnvelope +
             R"(<addUser mscp:mcuUri="sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2"><conferenceKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2"></conferenceKeys><ci:user entity="sip:bob@example.com"><ci:display-text>sip:bob@example.com</ci:display-text><ci:roles><ci:entry>attendee</ci:entry></ci:roles><ci:endpoint entity="$EP"><msci:endpoint-uri>sip:bob@example.com</msci:endpoint-uri><ci:joining-method>dialed-out</ci:joining-method><ci:media id="audio"><ci:type>audio</ci:type><ci:status>sendrecv</ci:status></ci:media></ci:endpoint></ci:user></addUser></request>)"},
        {"AddUserDialOutReplacingCall",
         [] {
             // With a call ID the endpoint URI becomes the given "sip:e@x", and the refer-to URI
             // names the call to replace. The conversation ID is written as "V" in the client info
             // but as an escaped "V+Q==" in the URI. The "&" between the URI's headers is escaped
             // once more for XML.
             AddUserDialOutRequest r("ep-1", kMe, kFocus, kBob, "C", "V", "sip:e@x", "F", "T");
             return WriteDialOut(r);
         },
         kEnvelope +
             R"(<addUser mscp:mcuUri="sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2"><conferenceKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2"></conferenceKeys><ci:user entity="sip:bob@example.com"><ci:display-text>sip:bob@example.com</ci:display-text><ci:roles><ci:entry>attendee</ci:entry></ci:roles><ci:endpoint entity="$EP"><msci:endpoint-uri>sip:e@x</msci:endpoint-uri><ci:joining-method>dialed-out</ci:joining-method><ci:media id="audio"><ci:type>audio</ci:type><ci:status>sendrecv</ci:status></ci:media><msci:refer-to-uri>sip:e@x?replaces=C%3Bfrom-tag%3DF%3Bto-tag%3DT&amp;ms-conversation-id=V%2BQ%3D%3D</msci:refer-to-uri><msci:clientInfo><msci:conversation-id>V</msci:conversation-id></msci:clientInfo><sep:separator></sep:separator><msci:languages>en-US</msci:languages></ci:endpoint></ci:user></addUser></request>)"},
        {"AddUserDialOutNonAV",
         [] {
             // The same arguments as the first dial-out, but "conf:focus:" becomes "conf:chat:" in
             // the unit's URI, and the media's ID and type are "chat".
             AddUserDialOutNonAVRequest r("ep-1", kMe, kFocus, kBob, "", "V", "sip:e@x", "F", "T");
             return WriteDialOut(r);
         },
         kEnvelope +
             R"(<addUser mscp:mcuUri="sip:alice@example.com;gruu;opaque=app:conf:chat:id:K7Q2"><conferenceKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2"></conferenceKeys><ci:user entity="sip:bob@example.com"><ci:display-text>sip:bob@example.com</ci:display-text><ci:roles><ci:entry>attendee</ci:entry></ci:roles><ci:endpoint entity="$EP"><msci:endpoint-uri>sip:bob@example.com</msci:endpoint-uri><ci:joining-method>dialed-out</ci:joining-method><ci:media id="chat"><ci:type>chat</ci:type><ci:status>sendrecv</ci:status></ci:media></ci:endpoint></ci:user></addUser></request>)"},
        {"DeleteUser",
         [] {
             // The user is named by keys alone, and no unit URI is given.
             DeleteUserRequest r(kMe, kFocus, kBob);
             return Write(r);
         },
         kEnvelope +
             R"(<deleteUser><userKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2" userEntity="sip:bob@example.com"></userKeys></deleteUser></request>)"},
        {"AddConferenceWithPstn",
         [] {
             // The clock has to be set before the text is written, since the expiry time comes
             // from it: 10:00 gives 13:00. No access settings are passed, so the defaults appear.
             AddConferenceRequest r(kMe, kFocus, "K7Q2", true);
             r.SetClock([] { return kTenOClock; });
             return Write(r);
         },
         kEnvelope +
             R"(<addConference><ci:conference-info entity=""><ci:conference-description><msci:conference-id>K7Q2</msci:conference-id><msci:expiry-time>2027-01-01T13:00:00Z</msci:expiry-time><msci:admission-policy>openAuthenticated</msci:admission-policy><sep:separator></sep:separator><msci:pstn-access></msci:pstn-access><sep:separator></sep:separator><msci:autopromote>2147483648</msci:autopromote><msci:pstn-lobby-bypass>false</msci:pstn-lobby-bypass><msci:server-mode>14</msci:server-mode></ci:conference-description><ci:conference-state><ci:locked>false</ci:locked></ci:conference-state><msci:conference-view><msci:entity-view entity="audio-video"></msci:entity-view><msci:entity-view entity="chat"></msci:entity-view></msci:conference-view></ci:conference-info></addConference></request>)"},
        {"AddConferenceWithoutPstn",
         [] {
             // Without PSTN only the access element goes. Both separators stay, so they now follow
             // each other directly. The braces give admission policy, lobby bypass and autopromote
             // in that order.
             AddConferenceRequest r(kMe, kFocus, "K7Q2", false, {"anonymous", true, 7});
             r.SetClock([] { return kTenOClock; });
             return Write(r);
         },
         kEnvelope +
             R"(<addConference><ci:conference-info entity=""><ci:conference-description><msci:conference-id>K7Q2</msci:conference-id><msci:expiry-time>2027-01-01T13:00:00Z</msci:expiry-time><msci:admission-policy>anonymous</msci:admission-policy><sep:separator></sep:separator><sep:separator></sep:separator><msci:autopromote>7</msci:autopromote><msci:pstn-lobby-bypass>true</msci:pstn-lobby-bypass><msci:server-mode>14</msci:server-mode></ci:conference-description><ci:conference-state><ci:locked>false</ci:locked></ci:conference-state><msci:conference-view><msci:entity-view entity="audio-video"></msci:entity-view><msci:entity-view entity="chat"></msci:entity-view></msci:conference-view></ci:conference-info></addConference></request>)"},
        {"LockConference",
         [] {
             // The lock flag is written as the word "true" or "false" in an element of the default
             // namespace.
             ModifyConferenceLockRequest r(kMe, kFocus, true);
             return Write(r);
         },
         kEnvelope +
             R"(<modifyConferenceLock><conferenceKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2"></conferenceKeys><locked>true</locked></modifyConferenceLock></request>)"},
        {"UnlockConference",
         [] {
             ModifyConferenceLockRequest r(kMe, kFocus, false);
             return Write(r);
         },
         kEnvelope +
             R"(<modifyConferenceLock><conferenceKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2"></conferenceKeys><locked>false</locked></modifyConferenceLock></request>)"},
        {"ModifyEndpointMedia",
         [] {
             // The general request writes the media type alone, with no status or filter. The
             // unit's URI is passed in here and not derived from the focus URI.
             ModifyEndpointMediaRequest r(kMe, kFocus, kMcu, kBob, "ep-1", "m-2", "video");
             return Write(r);
         },
         kEnvelope +
             R"(<modifyEndpointMedia mscp:mcuUri="sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2"><mediaKeys confEntity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2" endpointEntity="ep-1" mediaId="m-2" userEntity="sip:bob@example.com"></mediaKeys><ci:media id="m-2"><ci:type>video</ci:type></ci:media></modifyEndpointMedia></request>)"},
#define MEDIA_CASE(Name, type, status, filter)                    \
    {#Name,                                                       \
     [] {                                                         \
         Name##Request r(kMe, kFocus, kMcu, kBob, "ep-1", "m-2"); \
         return Write(r);                                         \
     },                                                           \
     Media(type, status, filter)},
        MEDIA_CASE(MuteAudio, "audio", "sendrecv", "block")
            MEDIA_CASE(UnmuteAudio, "audio", "sendrecv", "unblock")
                MEDIA_CASE(BlockVideo, "video", "sendrecv", "block")
                    MEDIA_CASE(UnblockVideo, "video", "sendrecv", "unblock")
                        MEDIA_CASE(HoldAudio, "audio", "inactive", "block")
                            MEDIA_CASE(ResumeAudio, "audio", "sendrecv", "unblock")
                                MEDIA_CASE(HoldVideo, "video", "inactive", "block")
                                    MEDIA_CASE(ResumeVideo, "video", "sendrecv", "unblock")
#undef MEDIA_CASE
    };
}

// Canonical form removes differences that mean nothing in XML, such as attribute order and
// quoting, so the texts can be compared directly. Child order and content still count.
TEST(LyncC3PRequests, EveryRequestIsWellFormedAndMatchesItsCanonicalForm) {
    for (const DocumentCase& c : DocumentCases()) {
        SCOPED_TRACE(c.name);
        const Built built = c.build();
        // The ID is put into the expected text below, so one of the wrong size ends the test
        // before the comparison.
        ASSERT_EQ(built.requestId.size(), 16u);
        EXPECT_EQ(built.requestId.find_first_not_of("0123456789abcdef"), std::string::npos);
        const Lint lint(built.text);
        const zor::test::ToolResult canonical = lint.Run("--c14n");
        // xmllint fails on text that is not well-formed, so the status is the check for that, and
        // its output then says why.
        ASSERT_EQ(canonical.status, 0) << canonical.output;
        // The placeholder is filled in the expected text instead of blanking the ID in the output.
        // So the comparison also proves that the document carries the ID that GetRequestId
        // returns.
        std::string expected = ReplaceAll(c.canonical, "$ID", built.requestId);
        // Only dial-out rows fill the entity; the other documents have no placeholder for it.
        if (!built.endpointEntity.empty()) {
            EXPECT_EQ(built.endpointEntity.size(), 16u);
            EXPECT_NE(built.endpointEntity, "ep-1");
            expected = ReplaceAll(expected, "$EP", built.endpointEntity);
        }
        EXPECT_EQ(canonical.output, expected);
    }
}

TEST(LyncC3PRequests, TheEnvelopeCarriesTheStoredRequestIdOrAFreshOneEachTime) {
    // With an ID given, the base request writes that ID and has no content: the envelope is closed
    // at once.
    C3PRequest given(kMe, kFocus, "r-9");
    const zor::test::ToolResult canonical = Lint(given.ToString()).Run("--c14n");
    ASSERT_EQ(canonical.status, 0) << canonical.output;
    EXPECT_EQ(canonical.output, ReplaceAll(kEnvelope, "$ID", "r-9") + "</request>");

    // An empty ID is not replaced by a stored one. Each ToString draws a new one of 16 characters,
    // and the getter stays empty, so the ID that was sent can only be read from the text.
    C3PRequest fresh(kMe, kFocus, "");
    const std::string first = Lint(fresh.ToString()).XPath("/*/@requestId");
    const std::string second = Lint(fresh.ToString()).XPath("/*/@requestId");
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(second.size(), 16u);
    EXPECT_NE(first, second);
    EXPECT_EQ(fresh.GetRequestId(), "");
}

TEST(LyncC3PRequests, ElementsLieInTheirNamespacesAndTheEndpointKeepsItsChildOrder) {
    // The call ID holds characters that are special in a URI or in XML, so the document is also
    // parsed with text that needs escaping.
    AddUserDialOutRequest request("ep-1", kMe, kFocus, kBob, "a@b;c&d", "V", "sip:e@x", "F", "T");
    const Lint lint(request.ToString());
    // For a path that matches nothing namespace-uri() gives an empty string, so a missing element
    // fails the comparison just as one in the wrong namespace does.
    const auto ns = [&](const std::string& path) {
        return lint.XPath("namespace-uri(" + path + ")");
    };
    EXPECT_EQ(ns("/*"), kCccp);
    EXPECT_EQ(ns("/*/*[1]"), kCccp);
    EXPECT_EQ(ns("//*[local-name()='user']"), kCi);
    EXPECT_EQ(ns("//*[local-name()='refer-to-uri']"), kMsci);
    EXPECT_EQ(ns("//*[local-name()='separator']"), kSep);
    // The default namespace does not apply to attributes, so this one needs its prefix to be in
    // the extension namespace.
    EXPECT_EQ(lint.XPath("namespace-uri(/*/*[1]/@*[local-name()='mcuUri'])"), kMscp);
    // The request's own attributes must have no namespace. The xmlns declarations are not counted,
    // as XPath does not treat them as attributes.
    EXPECT_EQ(lint.XPath("count(/*/@*[namespace-uri()!=''])"), "0");

    // The separator stands between the client info and the languages. The order is part of the
    // expectation: each child is compared at its own position.
    const std::vector<std::string> expected = {
        "endpoint-uri{" + kMsci + "}", "joining-method{" + kCi + "}", "media{" + kCi + "}",
        "refer-to-uri{" + kMsci + "}", "clientInfo{" + kMsci + "}",   "separator{" + kSep + "}",
        "languages{" + kMsci + "}",
    };
    const std::string endpoint = "//*[local-name()='endpoint']";
    // Comparing the number first catches an additional child at the end, which the loop over the
    // expected names would not see.
    ASSERT_EQ(lint.XPath("count(" + endpoint + "/*)"), std::to_string(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // XPath counts positions from 1, the vector from 0.
        const std::string at = endpoint + "/*[" + std::to_string(i + 1) + "]";
        EXPECT_EQ(lint.XPath("local-name(" + at + ")") + "{" +
                      lint.XPath("namespace-uri(" + at + ")") + "}",
                  expected[i]);
    }
}

TEST(LyncC3PRequests, ReferToUriEscapesEachPartAndDecodesBackToTheReplacesValue) {
    // The Replaces value is "C;from-tag=F;to-tag=T" with ";" as %3B and "=" as %3D. The
    // conversation ID gets "+Q==" appended before it is escaped, so "V" becomes V%2BQ%3D%3D. The
    // "&" between the two headers stays plain.
    EXPECT_EQ(AddUserDialOutRequest::ReferToUri("E", "C", "F", "T", "V"),
              "E?replaces=C%3Bfrom-tag%3DF%3Bto-tag%3DT&ms-conversation-id=V%2BQ%3D%3D");

    // Each part now holds characters that would break the URI if left as they are: "a@b;c&d"
    // becomes a%40b%3Bc%26d, "f 1" becomes f%201 and "t=2" becomes t%3D2. The address in front of
    // the "?" is not escaped.
    const std::string uri =
        AddUserDialOutRequest::ReferToUri("sip:bob@example.com", "a@b;c&d", "f 1", "t=2", "Ab+/c=");
    EXPECT_EQ(uri,
              "sip:bob@example.com?replaces=a%40b%3Bc%26d%3Bfrom-tag%3Df%201%3Bto-tag%3Dt%3D2"
              "&ms-conversation-id=Ab%2B%2Fc%3D%2BQ%3D%3D");
    const std::string replaces = "a@b;c&d;from-tag=f 1;to-tag=t=2";

    // python3's reading of the header part.
    const zor::test::ToolResult python =
        zor::test::RunTool("python3 -c " +
                           zor::test::ShellQuote("import sys, urllib.parse as p\n"
                                                 "q = p.urlsplit(sys.argv[1]).query\n"
                                                 "h = dict(x.split('=', 1) for x in q.split('&'))\n"
                                                 "print(p.unquote(h['replaces']))\n"
                                                 "print(p.unquote(h['ms-conversation-id']))") +
                           " " + zor::test::ShellQuote(uri));
    ASSERT_EQ(python.status, 0) << python.output;
    // Python splits at "&" before it decodes, so the call ID's own "&" survives only because it
    // was escaped. Its unquote leaves a "+" alone, so a space written as "+" would also show up
    // here.
    EXPECT_EQ(python.output, replaces + "\nAb+/c=+Q==\n");

    // Our SIP URI parser takes the whole text as one URI, and the header
    // value unescapes to the same Replaces value.
    std::unique_ptr<zor::sip::SipURLParser> parsed;
    ASSERT_NO_THROW(parsed = std::make_unique<zor::sip::SipURLParser>(uri));
    EXPECT_EQ(parsed->GetURL().GetScheme(), std::string("sip"));
    // 9 is the length of "replaces=", so this is where the value starts. It ends at the first "&",
    // which is the one between the headers, as the call ID's own is written %26.
    const std::size_t from = uri.find("replaces=") + 9;
    EXPECT_EQ(SipUtils::Unescape(uri.substr(from, uri.find('&') - from)), replaces);
}

// The unit's URI is the focus URI with its key exchanged. A later occurrence belongs to the
// conference ID and has to stay, or the URI would name another conference.
TEST(LyncC3PRequests, McuUriReplacesOnlyTheFirstFocusKey) {
    struct Row {
        std::string to;
        const char* key;
        std::string mcu;
    };
    // The rows with "id::conf:focus:" hold the key twice, and only the one before "id" changes.
    // The last row has no key and comes back unchanged.
    const Row rows[] = {
        {"sip:a@x;opaque=app:conf:focus:id:1", AudioVideoConfKey,
         "sip:a@x;opaque=app:conf:audio-video:id:1"},
        {"sip:a@x;opaque=app:conf:focus:id:1", ChatConfKey, "sip:a@x;opaque=app:conf:chat:id:1"},
        {"sip:a@x;opaque=app:conf:focus:id::conf:focus:", AudioVideoConfKey,
         "sip:a@x;opaque=app:conf:audio-video:id::conf:focus:"},
        {"sip:a@x;opaque=app:conf:focus:id::conf:focus:", ChatConfKey,
         "sip:a@x;opaque=app:conf:chat:id::conf:focus:"},
        {"sip:a@x;gruu", AudioVideoConfKey, "sip:a@x;gruu"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AddUserDialOutRequest::McuUri(row.to, row.key), row.mcu) << row.to;
    }
}

TEST(LyncC3PRequests, ExpiryIsThreeHoursLaterInUtc) {
    // The sum is made in UTC, so the time zone of the machine does not change the result.
    EXPECT_EQ(AddConferenceRequest::ExpireTimeAt(kTenOClock), "2027-01-01T13:00:00Z");
    const zor::test::ToolResult date = zor::test::RunTool(
        "date -u -d '2027-01-01T10:00:00Z + 3 hours' +%Y-%m-%dT%H:%M:%SZ; "
        "date -u -d '2027-01-01T10:00:00Z' +%s");
    ASSERT_EQ(date.status, 0);
    // The date tool confirms two things independently: the expected expiry, and that the constant
    // used as the clock really is ten o'clock in UTC.
    EXPECT_EQ(date.output, "2027-01-01T13:00:00Z\n" + std::to_string(kTenOClock) + "\n");
    AddConferenceRequest request(kMe, kFocus, "K", false);
    // The clock is exchanged after construction and still counts, so the time is read when the
    // expiry is asked for. 3599 seconds past ten is 10:59:59, which gives 13:59:59: minutes and
    // seconds are kept, not rounded.
    request.SetClock([] { return kTenOClock + 3599; });
    EXPECT_EQ(request.GetExpireTime(), "2027-01-01T13:59:59Z");
}

TEST(LyncC3PRequests, OpenAccessComesFromTheLyncConferenceKeys) {
    const OpenAccess defaults;
    EXPECT_EQ(defaults.admissionPolicy, "openAuthenticated");
    EXPECT_FALSE(defaults.pstnLobbyBypass);
    // This is 2 to the power of 31, one more than a signed 32-bit integer holds, so the field and
    // what writes it need a wider type.
    EXPECT_EQ(defaults.autoPromote, 2147483648LL);

    // The directory is declared before the stores that use a file in it, so it is removed after
    // they are gone.
    zor::test::TempDir dir;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path() + "/settings.json");
    zor::base::SettingsIO lync = store.CreateSubkeySettingsIO("LyncConference");
    // FromSettings reads its keys directly from the store it is given, so the caller chooses the
    // subkey. Missing keys leave the defaults in place.
    const OpenAccess absent = OpenAccess::FromSettings(lync);
    EXPECT_EQ(absent.admissionPolicy, "openAuthenticated");
    EXPECT_FALSE(absent.pstnLobbyBypass);
    EXPECT_EQ(absent.autoPromote, 2147483648LL);

    long error = 0;
    ASSERT_TRUE(lync.WriteString("AdmissionPolicy", "closedAuthenticated", error));
    ASSERT_TRUE(lync.WriteBoolean("PstnLobbyBypass", true, error));
    // Zero is a value of its own here: a stored 0 must come back as 0 and not be taken for a
    // missing key, which would give the default.
    ASSERT_TRUE(lync.WriteLong("AutoPromote", 0, error));
    // Settings are read once per call, so the new values need a new call; the object read before
    // keeps what it had.
    const OpenAccess set = OpenAccess::FromSettings(lync);
    EXPECT_EQ(set.admissionPolicy, "closedAuthenticated");
    EXPECT_TRUE(set.pstnLobbyBypass);
    EXPECT_EQ(set.autoPromote, 0);
}

// ---- readers

std::string Response(const std::string& attributes, const std::string& body = "") {
    // The caller's attributes follow the fixed ones, so each row can choose the code and the
    // reason. "from" and "to" differ so that a test can tell which of them a reader reports as the
    // target. The mscp prefix is declared for rows that use names of that namespace.
    return R"(<response xmlns="urn:ietf:params:xml:ns:cccp" xmlns:ci="urn:ietf:params:xml:ns:conference-info" xmlns:mscp="http://schemas.microsoft.com/rtc/2005/08/cccpextensions" requestId="r-1" C3PVersion="1" from="sip:from@x" to="sip:to@x" )" +
           attributes + ">" + body + "</response>";
}

std::string AddUserElement(const std::string& attributes, const std::string& inside = "") {
    // The user's entity and display text are what a reader reports as the target's identity and
    // name. The additional content goes behind the user, still inside addUser.
    return "<addUser " + attributes +
           R"(><ci:user entity="sip:bob@x"><ci:display-text>Bob</ci:display-text></ci:user>)" +
           inside + "</addUser>";
}

using Info = std::map<std::string, std::string>;

// Leaves out keys whose value is empty, so a reader may either not set a key or set it to nothing,
// and both compare equal.
Info Filled(const UniErrorInfo& info) {
    Info out;
    for (const auto& [key, value] : info.GetValues()) {
        if (!value.empty()) {
            out[key] = value;
        }
    }
    return out;
}

// The identity, the operation and the name are set in each case. Code and description are added
// only when given, which matches how Filled leaves out empty values.
Info Props(const std::string& id, const std::string& operation, const std::string& name,
           const std::string& code = "", const std::string& description = "") {
    Info out = {{UniErrorInfo::TargetIdentityKey, id},
                {UniErrorInfo::OperationKey, operation},
                {UniErrorInfo::TargetNameKey, name}};
    if (!code.empty()) {
        out[UniErrorInfo::ErrorCodeKey] = code;
    }
    if (!description.empty()) {
        out[UniErrorInfo::ErrorDescriptionKey] = description;
    }
    return out;
}

// The code is held as a plain number, so one row type serves readers with different reason
// enumerations. The same number can mean different things from one reader to the next.
struct ReaderRow {
    const char* name;
    std::string response;
    int code;
    Info info;
};

void CheckReader(const std::vector<ReaderRow>& rows,
                 const std::function<int(const std::string&, UniErrorInfo&)>& reader) {
    for (const ReaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        UniErrorInfo info;
        // The info starts with an old error code. Rows that expect an empty info therefore prove
        // that the reader clears it, for unreadable text as well as for a pending answer.
        info.Set(UniErrorInfo::ErrorCodeKey, "stale");
        EXPECT_EQ(reader(row.response, info), row.code);
        EXPECT_EQ(Filled(info), row.info);
    }
}

TEST(LyncC3PReaders, AddUserAnswersGiveParticipantReasons) {
    const Info user = Props("sip:bob@x", "AddUser", "Bob");
    // The reason word of the answer goes into both the error code and the description, even when
    // the reader does not know the word.
    const auto userFailure = [&](const std::string& reason) {
        return Props("sip:bob@x", "AddUser", "Bob", reason, reason);
    };
    // A known reason on the response wins: "unauthorized" gives 5 and names the response as the
    // target, although the user element says "userBusy". An unknown one such as "x" leaves the
    // decision to the user element. Pending gives 213, but 207 as soon as diagnostics with content
    // are present. An unknown code counts as a failure and still fills the info; text that is no
    // response leaves it empty.
    CheckReader(
        {
            {"Unauthorized",
             Response(R"(code="failure" reason="unauthorized")",
                      AddUserElement(R"(reason="userBusy")")),
             5, Props("r-1", "AddUser-DeleteUser", "sip:to@x", "unauthorized", "unauthorized")},
            {"UserBusy", Response(R"(code="failure")", AddUserElement(R"(reason="userBusy")")), 203,
             userFailure("userBusy")},
            // Only the unqualified attributes are the response's.
            {"ReasonsInAnotherNamespace",
             Response(R"(code="failure" mscp:reason="unauthorized")",
                      AddUserElement(R"(reason="userBusy" mscp:reason="userDeclined")")),
             203, userFailure("userBusy")},
            {"OtherFailure",
             Response(R"(code="failure")", AddUserElement(R"(reason="otherFailure")")), 207,
             userFailure("otherFailure")},
            {"UserDeclined",
             Response(R"(code="failure" reason="x")", AddUserElement(R"(reason="userDeclined")")),
             205, userFailure("userDeclined")},
            {"UnknownUserReason",
             Response(R"(code="failure")", AddUserElement(R"(reason="sideways")")), 207,
             userFailure("sideways")},
            {"NoReasonNoElement", Response(R"(code="failure")"), 207,
             Props("r-1", "AddUser-DeleteUser", "sip:to@x")},
            {"Pending", Response(R"(code="pending")", AddUserElement("")), 213, {}},
            {"PendingWithoutElements", Response(R"(code="pending")"), 213, {}},
            {"PendingWithDiagnostics",
             Response(
                 R"(code="pending")",
                 AddUserElement("", "<mscp:diagnostics-info>busy here</mscp:diagnostics-info>")),
             207,
             {}},
            {"PendingWithDiagnosticsAttribute",
             Response(R"(code="pending")", AddUserElement(R"(mscp:diagnostics-info="busy here")")),
             207,
             {}},
            {"PendingWithEmptyDiagnostics",
             Response(R"(code="pending")",
                      AddUserElement("", "<mscp:diagnostics-info></mscp:diagnostics-info>")),
             213,
             {}},
            {"Success", Response(R"(code="success")", AddUserElement("")), 0, user},
            {"UnknownCodeIsAFailure", Response(R"(code="maybe")"), 207,
             Props("r-1", "AddUser-DeleteUser", "sip:to@x")},
            {"NotXml", "<response", 207, {}},
            {"NotAResponse",
             "<request xmlns=\"urn:ietf:params:xml:ns:cccp\" code=\"success\"/>",
             207,
             {}},
        },
        [](const std::string& text, UniErrorInfo& info) {
            return AddUserRequest::ParticipantReasonCodeFromResponse(text, info);
        });
}

// These answers name no user, so the target is taken from the response itself: its request ID and
// its "to" address.
TEST(LyncC3PReaders, ModifyEndpointMediaAnswersGiveParticipantReasons) {
    const auto failure = [](const std::string& reason) {
        return Props("r-1", "ModifyEndpointMedia", "sip:to@x", reason, reason);
    };
    const auto element = [](const char* reason) {
        // In these answers the reason stands on addEndpointMedia, although the request's element
        // is modifyEndpointMedia.
        return std::string("<addEndpointMedia reason=\"") + reason + "\"/>";
    };
    // "userBusy" has its own number for an added user but is unknown here, so it falls to the
    // general 207. Pending gives 0, not 213, and a success leaves the info empty, unlike the
    // add-user reader.
    CheckReader(
        {
            {"Unauthorized",
             Response(R"(code="failure" reason="unauthorized")", element("userDoesntExist")), 5,
             failure("unauthorized")},
            {"ConferenceDoesntExist",
             Response(R"(code="failure")", element("conferenceDoesntExist")), 200,
             failure("conferenceDoesntExist")},
            {"UserDoesntExist", Response(R"(code="failure")", element("userDoesntExist")), 202,
             failure("userDoesntExist")},
            {"EndpointDoesntExist", Response(R"(code="failure")", element("endpointDoesntExist")),
             211, failure("endpointDoesntExist")},
            {"MediaExistsAlready", Response(R"(code="failure")", element("mediaExistsAlready")),
             212, failure("mediaExistsAlready")},
            {"OtherFailure", Response(R"(code="failure")", element("otherFailure")), 207,
             failure("otherFailure")},
            {"UnknownReason", Response(R"(code="failure")", element("userBusy")), 207,
             failure("userBusy")},
            {"NoReasonNoElement", Response(R"(code="failure")"), 207,
             Props("r-1", "ModifyEndpointMedia", "sip:to@x")},
            {"Pending", Response(R"(code="pending")"), 0, {}},
            {"Success", Response(R"(code="success")"), 0, {}},
            {"NotXml", "garbage", 207, {}},
        },
        [](const std::string& text, UniErrorInfo& info) {
            return ModifyEndpointMediaRequest::ParticipantReasonCodeFromResponse(text, info);
        });
}

// The general failure is 200 here, for an unknown reason, for a missing one and for text that
// cannot be read. The last differs from the others only by its empty info.
TEST(LyncC3PReaders, LockAnswersGiveControlReasons) {
    const auto failure = [](const std::string& reason) {
        return Props("r-1", "ModifyConferenceLock", "sip:to@x", reason, reason);
    };
    const auto element = [](const char* reason) {
        return std::string("<modifyConferenceLock reason=\"") + reason + "\"/>";
    };
    // "unauthorized" on the response comes before the element's reason and gives 3. A missing
    // conference gives 201, while the media reader gives 200 for the same word.
    CheckReader(
        {
            {"ConferenceDoesntExist",
             Response(R"(code="failure")", element("conferenceDoesntExist")), 201,
             failure("conferenceDoesntExist")},
            {"OtherFailure", Response(R"(code="failure")", element("otherFailure")), 200,
             failure("otherFailure")},
            {"UnknownReason", Response(R"(code="failure")", element("nope")), 200, failure("nope")},
            {"Unauthorized",
             Response(R"(code="failure" reason="unauthorized")", element("otherFailure")), 3,
             failure("unauthorized")},
            {"NoReasonNoElement", Response(R"(code="failure")"), 200,
             Props("r-1", "ModifyConferenceLock", "sip:to@x")},
            {"Pending", Response(R"(code="pending")"), 0, {}},
            {"Success", Response(R"(code="success")"), 0, {}},
            {"NotXml", "", 200, {}},
        },
        [](const std::string& text, UniErrorInfo& info) {
            return ModifyConferenceLockRequest::ConferenceControlReasonCodeFromResponse(text, info);
        });
}

TEST(LyncC3PReaders, AddConferenceAnswersGiveConnectionReasons) {
    const auto failure = [](const std::string& reason) {
        // The target name is the "from" address here, where the other readers take "to".
        return Props("r-1", "AddConference", "sip:from@x", reason, reason);
    };
    const auto element = [](const char* reason) {
        return std::string("<addConference reason=\"") + reason + "\"/>";
    };
    // Two reasons are read from the response itself, "pstnBridgeNotEnabled" and "unauthorized".
    // The first row also carries "forbidden" in its element, which alone would give 24, and still
    // yields 220. Reasons without a number of their own give 219, as does an answer that cannot be
    // read.
    CheckReader(
        {
            {"PstnBridgeNotEnabled",
             Response(R"(code="failure" reason="pstnBridgeNotEnabled")", element("forbidden")), 220,
             failure("pstnBridgeNotEnabled")},
            {"Unauthorized", Response(R"(code="failure" reason="unauthorized")"), 10,
             failure("unauthorized")},
            {"Forbidden", Response(R"(code="failure")", element("forbidden")), 24,
             failure("forbidden")},
            {"ConferenceDoesntExist",
             Response(R"(code="failure")", element("conferenceDoesntExist")), 23,
             failure("conferenceDoesntExist")},
            {"AnonymousUsersNotAllowed",
             Response(R"(code="failure")", element("anonymousUsersNotAllowed")), 200,
             failure("anonymousUsersNotAllowed")},
            {"FederatedUsersNotAllowed",
             Response(R"(code="failure")", element("federatedUsersNotAllowed")), 203,
             failure("federatedUsersNotAllowed")},
            {"InvalidAdmissionPolicy",
             Response(R"(code="failure")", element("invalidAdmissionPolicy")), 205,
             failure("invalidAdmissionPolicy")},
            {"ActiveMediaDeletionForbidden",
             Response(R"(code="failure")", element("activeMediaDeletionForbidden")), 218,
             failure("activeMediaDeletionForbidden")},
            {"OtherFailure", Response(R"(code="failure")", element("otherFailure")), 219,
             failure("otherFailure")},
            {"UnknownReason", Response(R"(code="failure")", element("sideways")), 219,
             failure("sideways")},
            {"NoReasonNoElement", Response(R"(code="failure")"), 219,
             Props("r-1", "AddConference", "sip:from@x")},
            {"Pending", Response(R"(code="pending")"), 0, {}},
            {"Success", Response(R"(code="success")"), 0, {}},
            {"NotXml", "<<", 219, {}},
        },
        [](const std::string& text, UniErrorInfo& info) {
            return AddConferenceRequest::ConferenceConnectionReasonCodeFromResponse(text, info);
        });
}

TEST(LyncC3PReaders, FocusUriComesFromTheFirstAddConference) {
    const std::string info =
        R"(<ci:conference-info entity="sip:a@x;gruu;opaque=app:conf:focus:id:9"/>)";
    // With two addConference elements the first one's entity is taken. The conference info has to
    // lie inside addConference: placed directly in the response it is not found. Where there is
    // nothing to find, or the text is not XML, the result is empty and nothing is thrown.
    const std::pair<std::string, std::string> rows[] = {
        {Response(R"(code="success")", "<addConference>" + info +
                                           "</addConference><addConference><ci:conference-info "
                                           "entity=\"sip:other\"/></addConference>"),
         "sip:a@x;gruu;opaque=app:conf:focus:id:9"},
        {Response(R"(code="success")", info), ""},
        {Response(R"(code="success")", "<addConference/>"), ""},
        {"<response", ""},
    };
    for (const auto& [text, uri] : rows) {
        EXPECT_EQ(AddConferenceRequest::GetFocusURIFromResponse(text), uri) << text;
    }
}

// These two functions read only the response's start tag, so an empty body is enough for them.
TEST(LyncC3PReaders, CodeAndRequestIdOfAResponse) {
    EXPECT_EQ(C3PRequest::CodeOfResponse(Response(R"(code="success")")), ResponseCode::Success);
    EXPECT_EQ(C3PRequest::CodeOfResponse(Response(R"(code="pending")")), ResponseCode::Pending);
    EXPECT_EQ(C3PRequest::CodeOfResponse(Response(R"(code="failure")")), ResponseCode::Failure);
    // A response without a code counts as a failure. That is different from the next line, where
    // the root element is no response at all: this is why some readers above fill the info for the
    // one and leave it empty for the other.
    EXPECT_EQ(C3PRequest::CodeOfResponse(Response("")), ResponseCode::Failure);
    EXPECT_EQ(C3PRequest::CodeOfResponse("<x/>"), ResponseCode::Unreadable);
    EXPECT_EQ(C3PRequest::RequestIdOfResponse(Response(R"(code="success")")), "r-1");
    // Text that cannot be read has an empty ID, so a caller has to treat an empty result as no
    // match.
    EXPECT_EQ(C3PRequest::RequestIdOfResponse("text"), "");
}

}  // namespace
