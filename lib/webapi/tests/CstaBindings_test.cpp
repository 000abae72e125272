// The generated bindings of the private CSTA vocabularies: what they write,
// what they read back, and their failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "XmlTreeText.h"
#include "zor/webapi/csta/CstaExt2014.h"
#include "zor/webapi/csta/CstaExt2015.h"
#include "zor/webapi/csta/CstaExt2016.h"
#include "zor/webapi/csta/CstaPrivateData.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace {

namespace ed5 = org::ecmaInternational::standards::ecma323::csta::ed5;
namespace x2014 = com::zelvane::conference::cstaExt::x2014::NS;
namespace x2015 = com::zelvane::conference::cstaExt::x2015::NS;
namespace x2016 = com::zelvane::conference::cstaExt::x2016::NS;

// Holds a two-byte and a three-byte UTF-8 sequence as well as markup characters, so a property
// that returns it unchanged has passed through encoding, escaping and unescaping. The spaces after
// \xab and \xac also end those escapes, which would otherwise swallow any hex digits that
// followed.
const std::string kText = "Zo\xc3\xab \xe2\x82\xac <&>";  // "Zoë € <&>"
// With a 64-bit unsigned long this is 18446744073709551615, the number the click and layout tests
// expect to find digit for digit in the text.
constexpr unsigned long kMaxInteger = std::numeric_limits<std::uint64_t>::max();

std::string Serialize(const xmlbeansxx::XmlObject& object) {
    std::string out;
    object.serialize(out);
    return out;
}

// Writes doc, parses it, writes the parsed document and parses that again;
// xmllint must accept both texts, and the second writing must give back the
// same bytes. Returns the document of the last parse.
template <class Document>
Document RoundTrip(const Document& doc) {
    // The first text is not compared with the second, so a value lost in the first parse does not
    // show here. Callers therefore check the getters of the returned document themselves.
    const std::string text = Serialize(doc);
    // The verdict has to equal this string exactly, so anything reported after the colon and space
    // fails too. EXPECT is used because ASSERT macros return without a value and cannot stand in a
    // function that returns a document.
    EXPECT_EQ(zor::test::XmllintVerdict(text), "status 0: ") << text;
    const std::string again = Serialize(Document::Factory::parse(text));
    EXPECT_EQ(zor::test::XmllintVerdict(again), "status 0: ") << again;
    Document parsed = Document::Factory::parse(again);
    EXPECT_EQ(Serialize(parsed), again);
    return parsed;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The needle must not be empty,
// since the search moves on by its length. Needles such as "<callId" count start tags and empty
// elements, but not end tags, which begin with "</".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size())) {
        ++n;
    }
    return n;
}

// Where each needle first appears in the text, in the order given; fails
// when one is missing or out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& needles) {
    std::size_t last = 0;
    for (const std::string& needle : needles) {
        // The search resumes behind the previous match, so one stretch of text cannot satisfy two
        // needles.
        const std::size_t pos = text.find(needle, last);
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's
        // later checks still run.
        ASSERT_NE(pos, std::string::npos) << needle << " missing or out of order in " << text;
        last = pos + needle.size();
    }
}

TEST(CstaBindingsTest, ClassesLiveInTheNamespacesOfTheirVocabularies) {
    // STREQ compares the characters. EQ on two C strings would compare their addresses.
    EXPECT_STREQ(ed5::kNamespace, "http://www.ecma-international.org/standards/ecma-323/csta/ed5");
    EXPECT_STREQ(x2014::kNamespace, "http://www.zelvane.com/conference/csta-ext/2014/namespace");
    EXPECT_STREQ(x2015::kNamespace, "http://www.zelvane.com/conference/csta-ext/2015/namespace");
    EXPECT_STREQ(x2016::kNamespace, "http://www.zelvane.com/conference/csta-ext/2016/namespace");
    // A qualified name prints as the namespace in braces followed by the local name, the same form
    // in which the enumeration errors further down name their type.
    EXPECT_EQ(x2014::HideSelfRequestDocument::Names::HideSelfRequest.toString(),
              std::string("{") + x2014::kNamespace + "}HideSelfRequest");
    // The accessor's spelling does not tell the element's: T stands for "t", while RC stays "RC".
    // SetLayout writes "ConferenceId" with a capital, where the 2014 and 2015 requests write
    // "conferenceId".
    EXPECT_EQ(x2016::RectType::Names::T.getLocalPart(), "t");
    EXPECT_EQ(x2016::PaneType::Names::RC.getLocalPart(), "RC");
    EXPECT_EQ(x2016::SetLayoutDocument_SetLayout::Names::ConferenceId.getLocalPart(),
              "ConferenceId");
}

TEST(CstaBindingsTest, HideSelfRequestListsChildrenInTheOrderOfTheSetters) {
    x2014::HideSelfRequestDocument doc;
    x2014::HideSelfRequestDocument_HideSelfRequest request;
    request.setConferenceId(kText).setCallId("call-1").setHideSelf(true);
    doc.setHideSelfRequest(request);

    const std::string text = Serialize(doc);
    // The needles for start tags stop at a blank because the children carry an xmlns attribute of
    // their own. Values are matched with their end tag, which ties "call-1" to callId and "true"
    // to hideSelf.
    ExpectInOrder(text,
                  {"<HideSelfRequest xmlns=\"" + std::string(x2014::kNamespace) + "\">",
                   "<conferenceId ", ">call-1</callId>", ">true</hideSelf>", "</HideSelfRequest>"});

    const auto parsed = RoundTrip(doc).getHideSelfRequest();
    // A missing element would also read as empty strings and false, so presence is asserted before
    // the values are looked at.
    ASSERT_TRUE(parsed.hasContents());
    EXPECT_EQ(parsed.getConferenceId(), kText);
    EXPECT_EQ(parsed.getCallId(), "call-1");
    EXPECT_TRUE(parsed.getHideSelf());
}

TEST(CstaBindingsTest, SettingAPropertyAgainReplacesItsText) {
    x2014::StartVideoBroadcastRequestDocument_StartVideoBroadcastRequest request;
    // The conference id is set a second time after the call id, to see whether the repeated call
    // appends another element or moves the first one.
    request.setConferenceId("first").setCallId("c").setConferenceId("second");
    x2014::StartVideoBroadcastRequestDocument doc;
    doc.setStartVideoBroadcastRequest(request);

    const std::string text = Serialize(doc);
    EXPECT_EQ(Count(text, "<conferenceId"), 1u) << text;
    // The replaced text keeps its old place: "second" stands before the call id although it was
    // set last.
    ExpectInOrder(text, {">second</conferenceId>", ">c</callId>"});
    EXPECT_EQ(RoundTrip(doc).getStartVideoBroadcastRequest().getConferenceId(), "second");
}

TEST(CstaBindingsTest, EmptyAndAbsentProperties) {
    x2014::StopVideoBroadcastRequestDocument_StopVideoBroadcastRequest request;
    // An empty string is still a value. It writes an empty conferenceId element, while the call
    // id, which is never set, writes no element at all.
    request.setConferenceId("");
    x2014::StopVideoBroadcastRequestDocument doc;
    doc.setStopVideoBroadcastRequest(request);
    const std::string text = Serialize(doc);
    EXPECT_NE(text.find("<conferenceId xmlns=\"" + std::string(x2014::kNamespace) + "\"/>"),
              std::string::npos)
        << text;
    EXPECT_EQ(Count(text, "<callId"), 0u);
    // Reading gives "" for the empty element here and also for the absent one below, so the
    // getter's result alone cannot tell the two apart.
    EXPECT_EQ(RoundTrip(doc).getStopVideoBroadcastRequest().getConferenceId(), "");

    // Absent elements: strings read empty, booleans false, integers and
    // enumerations throw.
    const auto click = x2015::ClickRequestDocument::Factory::parse(
                           "<ClickRequest xmlns=\"" + std::string(x2015::kNamespace) +
                           "\"><callId>c</callId></ClickRequest>")
                           .getClickRequest();
    // Makes sure that the root was recognised. Without this the empty conference id below could
    // just as well come from a document that was not read.
    ASSERT_TRUE(click.hasContents());
    EXPECT_EQ(click.getConferenceId(), "");
    EXPECT_EQ(click.getCallId(), "c");
    EXPECT_THROW(click.getX(), xmlbeansxx::XmlIllegalValueException);
    // These two objects have never been placed or parsed, so the getters have to follow the rules
    // for absent elements even on a freshly constructed type.
    const auto tagging = x2015::ParticipantTaggingRequestDocument_ParticipantTaggingRequest();
    EXPECT_FALSE(tagging.getEnable());
    const auto data = ed5::CorrelatorDataPrivateDocument_CorrelatorDataPrivate();
    EXPECT_THROW(data.getAction(), xmlbeansxx::XmlIllegalValueException);
}

TEST(CstaBindingsTest, MuteNotificationCarriesOnlyTheMediaItIsAbout) {
    // The first pass sets only audioMute to true, the second only videoMute to false. The second
    // is the telling one, because a written false must not be dropped as if it were a default.
    for (const bool audio : {true, false}) {
        x2015::MuteNotificationDocument_MuteNotification notice;
        notice.setConferenceId(kText).setCallId("call");
        if (audio) {
            notice.setAudioMute(true);
        } else {
            notice.setVideoMute(false);
        }
        x2015::MuteNotificationDocument doc;
        doc.setMuteNotification(notice);
        const std::string text = Serialize(doc);
        EXPECT_EQ(Count(text, "<audioMute"), audio ? 1u : 0u) << text;
        EXPECT_EQ(Count(text, "<videoMute"), audio ? 0u : 1u) << text;
        const auto parsed = RoundTrip(doc).getMuteNotification();
        EXPECT_EQ(parsed.getConferenceId(), kText);
        // In the second pass audioMute is absent and reads false, which equals the loop variable.
        // In the first pass videoMute is absent and in the second it is written as false, and both
        // read the same, so only the counts above prove which element was sent.
        EXPECT_EQ(parsed.getAudioMute(), audio);
        EXPECT_FALSE(parsed.getVideoMute());
    }
}

TEST(CstaBindingsTest, ClickRequestWritesDecimalIntegers) {
    x2015::ClickRequestDocument_ClickRequest click;
    // The height takes the largest value, so a setter or getter that went through a signed or
    // 32-bit type would change the number and fail below.
    click.setConferenceId(kText)
        .setCallId("call")
        .setX(640)
        .setY(360)
        .setWindowWidth(1280)
        .setWindowHeight(kMaxInteger);
    x2015::ClickRequestDocument doc;
    doc.setClickRequest(click);
    ExpectInOrder(Serialize(doc), {">640</x>", ">360</y>", ">1280</windowWidth>",
                                   ">18446744073709551615</windowHeight>"});
    const auto parsed = RoundTrip(doc).getClickRequest();
    EXPECT_EQ(parsed.getConferenceId(), kText);
    EXPECT_EQ(parsed.getX(), 640u);
    EXPECT_EQ(parsed.getY(), 360u);
    EXPECT_EQ(parsed.getWindowWidth(), 1280u);
    EXPECT_EQ(parsed.getWindowHeight(), kMaxInteger);
}

TEST(CstaBindingsTest, RequestsRoundTripWithTextAndBooleans) {
    x2015::ParticipantTaggingRequestDocument tagging;
    // The setters are chained on a temporary that ends with this statement, while the document is
    // written afterwards, so the document has to keep the content alive by itself.
    tagging.setParticipantTaggingRequest(
        x2015::ParticipantTaggingRequestDocument_ParticipantTaggingRequest()
            .setConferenceId(kText)
            .setCallId(kText)
            .setEnable(true));
    const auto t = RoundTrip(tagging).getParticipantTaggingRequest();
    EXPECT_EQ(t.getConferenceId(), kText);
    EXPECT_TRUE(t.getEnable());

    x2016::LocalRecordingNotificationDocument recording;
    recording.setLocalRecordingNotification(
        x2016::LocalRecordingNotificationDocument_LocalRecordingNotification()
            .setConferenceId(kText)
            .setCallId("call")
            .setActive(true));
    EXPECT_TRUE(RoundTrip(recording).getLocalRecordingNotification().getActive());

    x2016::ActiveSpeakerHighlightRequestDocument highlight;
    highlight.setActiveSpeakerHighlightRequest(
        x2016::ActiveSpeakerHighlightRequestDocument_ActiveSpeakerHighlightRequest()
            .setConferenceId(kText)
            .setCallId("call")
            .setEnable(true));
    EXPECT_EQ(RoundTrip(highlight).getActiveSpeakerHighlightRequest().getConferenceId(), kText);

    x2016::StartVideoRecordingRequestDocument start;
    // Only the conference id is set for starting and stopping a recording. The round trip then
    // also shows that a request with a single child is written and read.
    start.setStartVideoRecordingRequest(
        x2016::StartVideoRecordingRequestDocument_StartVideoRecordingRequest().setConferenceId(
            kText));
    EXPECT_EQ(RoundTrip(start).getStartVideoRecordingRequest().getConferenceId(), kText);

    x2016::StopVideoRecordingRequestDocument stop;
    stop.setStopVideoRecordingRequest(
        x2016::StopVideoRecordingRequestDocument_StopVideoRecordingRequest().setConferenceId(
            kText));
    EXPECT_EQ(RoundTrip(stop).getStopVideoRecordingRequest().getConferenceId(), kText);

    x2016::GetLayoutDocument layout;
    // Accessor names put "set" or "get" in front of the element name, hence setGetLayout and
    // getGetLayout for GetLayout, and setSetLanguageResponse below for SetLanguageResponse.
    layout.setGetLayout(x2016::GetLayoutDocument_GetLayout()
                            .setConferenceId(kText)
                            .setCallId("call")
                            .setDisableAutoLayout(true));
    EXPECT_TRUE(RoundTrip(layout).getGetLayout().getDisableAutoLayout());

    x2016::SetLanguageResponseDocument answer;
    answer.setSetLanguageResponse(x2016::SetLanguageResponseDocument_SetLanguageResponse()
                                      .setConferenceId(kText)
                                      .setCallId("c")
                                      .setSpeaking("de")
                                      .setTranslate("en")
                                      .setTranscription("fr"));
    // Transcription is the last of five children and has a value different from its two sibling
    // languages, so a mix-up between speaking, translate and transcription would show.
    EXPECT_EQ(RoundTrip(answer).getSetLanguageResponse().getTranscription(), "fr");
}

TEST(CstaBindingsTest, SetLanguageLeavesOutLanguagesNotGiven) {
    x2016::SetLanguageDocument doc;
    doc.setSetLanguage(x2016::SetLanguageDocument_SetLanguage()
                           .setConferenceId("conf")
                           .setCallId("call")
                           .setSpeaking(kText));
    const std::string text = Serialize(doc);
    ExpectInOrder(text, {">conf</conferenceId>", ">call</callId>", "<speaking "});
    // A language that was not set leaves no trace in the text, and the parsed request reads it as
    // "". An explicit empty string would have written an element instead.
    EXPECT_EQ(Count(text, "<translate"), 0u);
    EXPECT_EQ(Count(text, "<transcription"), 0u);
    const auto parsed = RoundTrip(doc).getSetLanguage();
    EXPECT_EQ(parsed.getSpeaking(), kText);
    EXPECT_EQ(parsed.getTranslate(), "");
}

// Every response of the extension vocabularies: its root alone says yes,
// children it may carry are not read.
template <class Document, class Element>
void ExpectResponseAccepted(const char* ns, const char* root,
                            Document& (Document::*set)(const Element&),
                            Element (Document::*get)() const) {
    // Many responses share this helper, so the root name is added to failure messages to show
    // which call they belong to.
    SCOPED_TRACE(root);
    Document doc;
    (doc.*set)(Element());
    // Placing a default-constructed element is enough to create the root, which is then written as
    // an empty tag with its namespace.
    const std::string text = Serialize(doc);
    EXPECT_EQ(text.find("<" + std::string(root) + " xmlns=\"" + ns + "\"/>") != std::string::npos,
              true)
        << text;
    // hasContents is true for an element that is present but empty, and this is how an accepted
    // response differs from a missing one. The parentheses around the member pointer expression
    // are needed because a call binds tighter than ".*".
    EXPECT_TRUE((RoundTrip(doc).*get)().hasContents());

    // The unexpected child inherits the root's default namespace, so it is an unknown name inside
    // the right vocabulary. It must neither make the parse fail nor hide the root.
    const std::string withChildren =
        "<" + std::string(root) + " xmlns=\"" + ns + "\"><unexpected>1</unexpected></" + root + ">";
    EXPECT_TRUE((Document::Factory::parse(withChildren).*get)().hasContents());
}

TEST(CstaBindingsTest, ResponsesAreAcceptedByTheirRootAlone) {
    using namespace x2014;
    // The using directive above makes the plain kNamespace and class names those of the 2014
    // vocabulary. The member pointers let the compiler deduce both the document and the element
    // type.
    ExpectResponseAccepted(kNamespace, "HideSelfResponse",
                           &HideSelfResponseDocument::setHideSelfResponse,
                           &HideSelfResponseDocument::getHideSelfResponse);
    ExpectResponseAccepted(kNamespace, "StartVideoBroadcastResponse",
                           &StartVideoBroadcastResponseDocument::setStartVideoBroadcastResponse,
                           &StartVideoBroadcastResponseDocument::getStartVideoBroadcastResponse);
    ExpectResponseAccepted(kNamespace, "StopVideoBroadcastResponse",
                           &StopVideoBroadcastResponseDocument::setStopVideoBroadcastResponse,
                           &StopVideoBroadcastResponseDocument::getStopVideoBroadcastResponse);
    // From here on the constant and the classes are qualified. A plain kNamespace would still
    // compile, but would look for the response in the 2014 namespace and fail.
    ExpectResponseAccepted(x2015::kNamespace, "MuteNotificationResponse",
                           &x2015::MuteNotificationResponseDocument::setMuteNotificationResponse,
                           &x2015::MuteNotificationResponseDocument::getMuteNotificationResponse);
    ExpectResponseAccepted(x2015::kNamespace, "ClickResponse",
                           &x2015::ClickResponseDocument::setClickResponse,
                           &x2015::ClickResponseDocument::getClickResponse);
    ExpectResponseAccepted(
        x2015::kNamespace, "ParticipantTaggingResponse",
        &x2015::ParticipantTaggingResponseDocument::setParticipantTaggingResponse,
        &x2015::ParticipantTaggingResponseDocument::getParticipantTaggingResponse);
    ExpectResponseAccepted(
        x2016::kNamespace, "LocalRecordingNotificationResponse",
        &x2016::LocalRecordingNotificationResponseDocument::setLocalRecordingNotificationResponse,
        &x2016::LocalRecordingNotificationResponseDocument::getLocalRecordingNotificationResponse);
    ExpectResponseAccepted(
        x2016::kNamespace, "ActiveSpeakerHighlightResponse",
        &x2016::ActiveSpeakerHighlightResponseDocument::setActiveSpeakerHighlightResponse,
        &x2016::ActiveSpeakerHighlightResponseDocument::getActiveSpeakerHighlightResponse);
    ExpectResponseAccepted(
        x2016::kNamespace, "StartVideoRecordingResponse",
        &x2016::StartVideoRecordingResponseDocument::setStartVideoRecordingResponse,
        &x2016::StartVideoRecordingResponseDocument::getStartVideoRecordingResponse);
    ExpectResponseAccepted(
        x2016::kNamespace, "StopVideoRecordingResponse",
        &x2016::StopVideoRecordingResponseDocument::setStopVideoRecordingResponse,
        &x2016::StopVideoRecordingResponseDocument::getStopVideoRecordingResponse);
    ExpectResponseAccepted(x2016::kNamespace, "SetLayoutResponse",
                           &x2016::SetLayoutResponseDocument::setSetLayoutResponse,
                           &x2016::SetLayoutResponseDocument::getSetLayoutResponse);
}

TEST(CstaBindingsTest, RepliesOfOtherKindsOrNoDocumentAreNotAccepted) {
    // Kept as a std::string because two C strings cannot be joined with "+".
    const std::string ns = x2016::kNamespace;
    // A "SetLayoutResponse" is no answer to "GetLayout".
    EXPECT_FALSE(
        x2016::SetLayoutDocument::Factory::parse("<SetLayoutResponse xmlns=\"" + ns + "\"/>")
            .getSetLayout()
            .hasContents());
    // The right local name in another vocabulary's namespace.
    EXPECT_FALSE(x2014::HideSelfResponseDocument::Factory::parse(
                     "<HideSelfResponse xmlns=\"" + std::string(x2015::kNamespace) + "\"/>")
                     .getHideSelfResponse()
                     .hasContents());
    // Covers no text, blanks only, a tag that is cut off and text without markup. None of them
    // throws, so a caller learns of a bad reply from hasContents and not from an exception.
    for (const std::string text : {"", "   ", "<HideSelfResponse", "not xml at all"}) {
        SCOPED_TRACE(text);
        // Declared outside the macro so that the parse result can still be examined after the
        // check for exceptions.
        x2014::HideSelfResponseDocument doc;
        EXPECT_NO_THROW(doc = x2014::HideSelfResponseDocument::Factory::parse(text));
        EXPECT_FALSE(doc.getHideSelfResponse().hasContents());
    }
}

// Builds a SetLayout text by hand, independent of the setters. The name of the id element is a
// parameter so that a test can pass a spelling the getter does not look for; zero panes give an
// empty Panes element.
std::string LayoutText(const std::string& idElement, int panes) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SetLayout xmlns=\"" +
                       std::string(x2016::kNamespace) + "\"><" + idElement + ">conf-7</" +
                       idElement +
                       "><CallId>call-3</CallId><LogicalWidth>1920</LogicalWidth>"
                       "<LogicalHeight>1080</LogicalHeight><Tagging>true</Tagging>"
                       "<AutoLayout>false</AutoLayout><Panes>";
    for (int i = 0; i < panes; ++i) {
        const std::string n = std::to_string(i);
        // The values depend on the index: pane 2 gets t 2, r 102, b 202, l 2, C "c2" and CC "cc2".
        // The different offsets reveal panes out of order and r or b read from the wrong element.
        text += "<P><RC><t>" + n + "</t><r>" + std::to_string(100 + i) + "</r><b>" +
                std::to_string(200 + i) + "</b><l>" + n + "</l></RC><C>c" + n + "</C><CC>cc" + n +
                "</CC></P>";
    }
    return text + "</Panes></SetLayout>";
}

TEST(CstaBindingsTest, LayoutIsReadThroughItsCapitalisedElements) {
    const auto layout =
        x2016::SetLayoutDocument::Factory::parse(LayoutText("ConferenceId", 3)).getSetLayout();
    ASSERT_TRUE(layout.hasContents());
    EXPECT_EQ(layout.getConferenceId(), "conf-7");
    EXPECT_EQ(layout.getCallId(), "call-3");
    EXPECT_EQ(layout.getLogicalWidth(), 1920u);
    EXPECT_EQ(layout.getLogicalHeight(), 1080u);
    EXPECT_TRUE(layout.getTagging());
    EXPECT_FALSE(layout.getAutoLayout());
    // The vector must keep document order, since the loop below derives the expected values of a
    // pane from its index.
    const std::vector<x2016::PaneType> panes = layout.getPanes().getPArray();
    // An assertion that stops the test, because the loop checks nothing at all when the list comes
    // back empty.
    ASSERT_EQ(panes.size(), 3u);
    for (unsigned i = 0; i < panes.size(); ++i) {
        const x2016::RectType rect = panes[i].getRC();
        EXPECT_EQ(rect.getT(), i);
        EXPECT_EQ(rect.getR(), 100 + i);
        EXPECT_EQ(rect.getB(), 200 + i);
        EXPECT_EQ(rect.getL(), i);
        EXPECT_EQ(panes[i].getC(), "c" + std::to_string(i));
        EXPECT_EQ(panes[i].getCC(), "cc" + std::to_string(i));
    }

    // The same text with a small "c" in the id element. Names are matched by case, so the id
    // silently reads as "", while the neighbouring call id is unaffected.
    const auto lower =
        x2016::SetLayoutDocument::Factory::parse(LayoutText("conferenceId", 0)).getSetLayout();
    EXPECT_EQ(lower.getConferenceId(), "");
    EXPECT_EQ(lower.getCallId(), "call-3");

    // Without "LogicalWidth" the layout cannot be read past that getter;
    // without "Panes" the pane list has no node to walk.
    const auto bare = x2016::SetLayoutDocument::Factory::parse(
                          "<SetLayout xmlns=\"" + std::string(x2016::kNamespace) + "\"/>")
                          .getSetLayout();
    // An empty SetLayout is still accepted as present; the missing parts show up only when they
    // are asked for.
    ASSERT_TRUE(bare.hasContents());
    EXPECT_THROW(bare.getLogicalWidth(), xmlbeansxx::XmlIllegalValueException);
    // Asking for an absent nested type does not throw but gives an object without contents. The
    // exception comes one step later, when its list is requested, so test hasContents before
    // calling getPArray.
    EXPECT_FALSE(bare.getPanes().hasContents());
    EXPECT_THROW(bare.getPanes().getPArray(), xmlbeansxx::BeansException);
}

TEST(CstaBindingsTest, LayoutIsBuiltWithNestedTypes) {
    x2016::PanesType panes;
    for (unsigned long i = 0; i < 2; ++i) {
        x2016::RectType rect;
        // B is the index plus 10, so the second pane has 11, which the read-back below uses to
        // tell it from the first. L is set to zero to show that zero is a value like any other.
        rect.setT(i).setR(kMaxInteger).setB(i + 10).setL(0);
        // addP appends, so the two passes give two P elements in the order of the calls. Rect and
        // pane are made anew in each pass, and nothing here depends on whether placing them
        // copies.
        panes.addP(x2016::PaneType().setRC(rect).setC(kText).setCC("cc"));
    }
    x2016::SetLayoutDocument doc;
    doc.setSetLayout(x2016::SetLayoutDocument_SetLayout()
                         .setConferenceId(kText)
                         .setCallId("call")
                         .setLogicalWidth(kMaxInteger)
                         .setLogicalHeight(720)
                         .setTagging(false)
                         .setAutoLayout(true)
                         .setPanes(panes));
    const std::string text = Serialize(doc);
    // The blank after "P" matters: without it the needle would also match the start tag of Panes
    // and the count would be 3.
    EXPECT_EQ(Count(text, "<P "), 2u) << text;
    // For nested elements this order means that a parent's start tag comes before its child's:
    // Panes, then P, then RC. The final needle is t of the first pane, whose index is 0.
    ExpectInOrder(text, {"<ConferenceId ", "<CallId ", ">18446744073709551615</LogicalWidth>",
                         "<Panes ", "<P ", "<RC ", ">0</t>"});

    const auto layout = RoundTrip(doc).getSetLayout();
    EXPECT_EQ(layout.getLogicalWidth(), kMaxInteger);
    const auto readBack = layout.getPanes().getPArray();
    ASSERT_EQ(readBack.size(), 2u);
    // Index 1 was built with B = 1 + 10.
    EXPECT_EQ(readBack[1].getRC().getB(), 11u);
    EXPECT_EQ(readBack[1].getRC().getR(), kMaxInteger);
    EXPECT_EQ(readBack[0].getC(), kText);
}

TEST(CstaBindingsTest, AFreshTypeTakesItsNameAndNamespaceWhenPlaced) {
    x2016::RectType rect;
    rect.setT(1);
    // Before it is placed, the object is written under its type name and without a namespace
    // declaration on that tag. Such text is not an element of the vocabulary yet.
    const std::string alone = Serialize(rect);
    EXPECT_NE(alone.find("<RectType>"), std::string::npos) << alone;
    EXPECT_EQ(alone.find("RectType xmlns"), std::string::npos) << alone;

    x2016::PaneType pane;
    pane.setRC(rect);
    const std::string placed = Serialize(pane);
    // The same object appears as RC in the 2016 namespace once setRC has placed it, although the
    // surrounding pane has not been placed in a document itself.
    EXPECT_NE(placed.find("<RC xmlns=\"" + std::string(x2016::kNamespace) + "\">"),
              std::string::npos)
        << placed;
    // The type name must be gone altogether, from the end tag as well as the start tag.
    EXPECT_EQ(placed.find("RectType"), std::string::npos) << placed;
}

TEST(CstaBindingsTest, EventDataTypes) {
    x2016::MutedExcept except;
    // For a repeated element the "add" methods append, unlike the setters, where a second call
    // replaces the first value.
    except.addCallId("first").addCallId(kText);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces for a
    // separator between macro arguments.
    EXPECT_EQ(except.getCallIdArray(), (std::vector<std::string>{"first", kText}));
    EXPECT_EQ(Count(Serialize(except), "<callId"), 2u);

    x2016::AudioMuteType mute;
    mute.setMutedViaFocus(true).setSelfMute(false).setRemoteMute(true);
    EXPECT_TRUE(mute.getMutedViaFocus());
    EXPECT_FALSE(mute.getSelfMute());
    EXPECT_TRUE(mute.getRemoteMute());
    EXPECT_EQ(zor::test::XmllintVerdict(Serialize(mute)), "status 0: ");

    x2016::MediaStreamsEx streams;
    streams.setHasVoice(true)
        .setHasPrimaryVideo(false)
        .setHasSecondaryVideo(true)
        .setOwnerOfSecondaryVideo(false);
    // A type without a document class can still be parsed from its own written text. No vocabulary
    // root is involved, so the text carries the name the type has when it stands alone.
    const auto parsed = x2016::MediaStreamsEx::Factory::parse(Serialize(streams));
    EXPECT_TRUE(parsed.getHasVoice());
    EXPECT_TRUE(parsed.getHasSecondaryVideo());
    EXPECT_FALSE(parsed.getOwnerOfSecondaryVideo());
}

TEST(CstaBindingsTest, PrivateDataRoundTrips) {
    ed5::CorrelatorDataPrivateDocument_CorrelatorDataPrivate data;
    // An element of a foreign namespace, parsed as a plain XmlObject, to be carried through the
    // open part of the private data.
    xmlbeansxx::XmlObject extra =
        xmlbeansxx::XmlObject::Factory::parse("<Extra xmlns=\"urn:example\"><v>1</v></Extra>");
    data.addAny(extra)
        .setActionInitiatorURI("sip:" + kText + "@example.com")
        .setAction(ed5::ConferenceEngineAction::Enum::EV_HANGUP_PARTICIPANT);
    ed5::CorrelatorDataPrivateDocument doc;
    doc.setCorrelatorDataPrivate(data);
    const std::string text = Serialize(doc);
    // The action travels as its schema text and comes back as its number, here 5 for
    // HangupParticipant.
    EXPECT_NE(text.find(">HangupParticipant</action>"), std::string::npos) << text;

    const auto parsed = RoundTrip(doc).getCorrelatorDataPrivate();
    EXPECT_EQ(parsed.getActionInitiatorURI(), "sip:" + kText + "@example.com");
    EXPECT_EQ(parsed.getAction(), 5);
    // The written data also holds an action element, but the array returns just the foreign one,
    // so elements with getters of their own are not counted among the open content.
    ASSERT_EQ(parsed.getAnyArray().size(), 1u);
    EXPECT_TRUE(parsed.getAnyArray()[0].hasContents());

    // An action outside the table is refused on reading and on writing.
    const auto odd = ed5::CorrelatorDataPrivateDocument::Factory::parse(
                         "<CorrelatorDataPrivate xmlns=\"" + std::string(ed5::kNamespace) +
                         "\"><action>Invite</action></CorrelatorDataPrivate>")
                         .getCorrelatorDataPrivate();
    // Parsing accepts the unknown text without complaint. It is refused when the getter converts
    // it, so callers have to expect the exception there.
    EXPECT_THROW(odd.getAction(), xmlbeansxx::XmlIllegalValueException);
    // The table runs from 0 to 8, which makes 9 the first number above it.
    EXPECT_THROW(data.setAction(9), xmlbeansxx::XmlIllegalValueException);
}

TEST(CstaBindingsTest, EnumerationValuesAndFailures) {
    using Action = ed5::ConferenceEngineAction;
    const std::string type = std::string("{") + ed5::kNamespace + "}ConferenceEngineAction";
    // Turns the expected exception into its message so that the whole text can be compared. A call
    // that does not throw gives "no exception", and an exception of another type passes through
    // and fails the test.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const xmlbeansxx::XmlIllegalValueException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([] { Action::Enum::forInt(9); }),
              "Xml:Setting invalid value '9' into object of type '" + type + "'");
    EXPECT_EQ(message([] { Action::Enum::forInt(-1); }),
              "Xml:Setting invalid value '-1' into object of type '" + type + "'");
    // Matching is by case: "None" is a valid action with the number 8, but "none" is not.
    EXPECT_EQ(message([] { Action::Enum::forString("none"); }),
              "Xml:Setting invalid value 'none' into object of type '" + type + "'");
    // An Enum cannot be left without a value. Default construction throws, and the message shows
    // 'NONE', which is not the valid text "None".
    EXPECT_EQ(message([] { Action::Enum value; }),
              "Xml:Setting invalid value 'NONE' into object of type '" + type + "'");
    // The leading blank is not trimmed, so the text is refused. The 28 characters compared end
    // with that blank, directly after the opening quote.
    EXPECT_EQ(message([] { Action::Enum::forString(" None"); }).substr(0, 28),
              "Xml:Setting invalid value ' ");

    EXPECT_EQ(Action::Enum::forInt(8).toString(), "None");
    EXPECT_EQ(static_cast<int>(Action::Enum::forString("None")), 8);
    EXPECT_EQ(static_cast<int>(Action::Enum::forString("InviteParticipant")), 4);
    EXPECT_EQ(Action::Enum::forInt(5).toString(), "HangupParticipant");
    // forInt hands out the one shared object of a value, not a copy, so addresses can be compared.
    // The table holds pointers to the same objects, indexed by their number.
    EXPECT_EQ(&Action::Enum::forInt(0), &Action::Enum::EV_CREATE_CONFERENCE);
    EXPECT_EQ(Action::Enum::table[8], &Action::Enum::EV_NONE);

    Action action;
    // Setting a number stores the matching schema text, so the string, the number and the cast to
    // Enum below are three views of one value.
    action.setEnumValue(2);
    EXPECT_EQ(action.getStringValue(), "MergeIntoConference");
    EXPECT_EQ(action.getEnumValue(), 2);
    EXPECT_EQ(static_cast<Action::Enum>(action).toString(), "MergeIntoConference");
    EXPECT_EQ(Action(std::string("HoldCall")).getEnumValue(), 6);
    // The text differs from the valid "HoldCall" in case alone, and that is enough for it to be
    // refused.
    EXPECT_THROW(Action(std::string("holdcall")).getEnumValue(),
                 xmlbeansxx::XmlIllegalValueException);
}

}  // namespace
