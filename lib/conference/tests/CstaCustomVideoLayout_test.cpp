// The custom video layout of a CSTA conference: the frame read from the
// engine's document, panes added, edited and removed by point, and the
// "SetLayout" document Apply hands to the control-operation manager, checked
// with xmllint.
#include "conference/csta/CSTACustomVideoLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "RecordingAppender.h"
#include "XmlLint.h"
#include "conference/Participant.h"
#include "conference/csta/User.h"
#include "conference/fsm/AsyncOperation.h"
#include "zor/log/Category.h"

namespace conference::test {
namespace {

using fsm::test::FsmFixture;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

// The namespace of the engine's document and of the document Apply sends. The tests compare it as
// plain text, so the reader and the writer must both use exactly this string.
const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";
// Here it is the wrong namespace for a SetLayout, which leaves the whole frame unread, and the
// right one for the error answer in the response test.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
// 18446744073709551615, the number one case writes out as its LogicalWidth: the largest width that
// must still be read, and the largest edge a pane may have.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Both IDs are pasted in unescaped, so a caller can pass character references such as "&#13;" and
// have the XML parser resolve them. The one pane in the text is there to show that a layout does
// not take over the engine's panes.
std::string EngineLayout(const std::string& conferenceId = "conf-1",
                         const std::string& callId = "call-9") {
    return "<SetLayout xmlns=\"" + k2016 + "\"><ConferenceId>" + conferenceId +
           "</ConferenceId><CallId>" + callId +
           "</CallId><LogicalWidth>1280</LogicalWidth><LogicalHeight>720</LogicalHeight>"
           "<Panes><P><RC><l>1</l><t>1</t><r>639</r><b>359</b></RC><C>call-2</C></P></Panes>"
           "</SetLayout>";
}

// Exists only to be a non-null result: Execute does nothing, so a test sees that an operation was
// made without anything being sent.
class SentOperation : public fsm::AsyncOperation {
public:
    using AsyncOperation::AsyncOperation;
    void Execute() override {}
};

// The control-operation manager as the layout sees it: records each start
// and makes an operation unless told not to.
class RecordingStarter : public SetLayoutOperationStarter {
public:
    std::shared_ptr<fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<fsm::StateContextBase>& context, const std::string& layout,
        bool beginNow) override {
        // Recorded before makes is looked at, so a start that yields no operation is counted too.
        // The test of Apply's result relies on this: it expects one start in both of its rounds.
        starts.push_back({context, layout, beginNow});
        // The null pointer is the failure Apply has to report as false.
        return makes ? std::make_shared<SentOperation>(context) : nullptr;
    }
    struct Start {
        std::shared_ptr<fsm::StateContextBase> context;
        std::string layout;
        bool beginNow;
    };
    std::vector<Start> starts;
    bool makes = true;
};

class CstaCustomVideoLayoutTest : public FsmFixture {
protected:
    // The category is looked up by name and outlives the test, so its appender and priority must
    // be put back here. The destructor also does this when a fatal assertion has left a test
    // before its own cleanup.
    ~CstaCustomVideoLayoutTest() override {
        zor::log::Category& category = zor::log::Category::GetInstance("conference.csta.setLayout");
        category.remove_all_appenders();
        category.SetPriority(Priority::NotSet);
    }
    // The reference is taken before the recorder moves into the category, which owns it from then
    // on. It is valid only until remove_all_appenders, so messages must be copied out before that.
    RecordingAppender& Capture() {
        zor::log::Category& category = zor::log::Category::GetInstance("conference.csta.setLayout");
        auto recorder = std::make_unique<RecordingAppender>();
        RecordingAppender& result = *recorder;
        category.AddAppender(std::move(recorder));
        category.SetPriority(Priority::Trace);
        return result;
    }
    // The tests here call this inside On and let the layout end there too. Each layout gets the
    // fixture's context and the shared starter, so what several layouts of one test send lands in
    // the same list.
    std::unique_ptr<CSTACustomVideoLayout> Make(const std::string& text = EngineLayout()) {
        return std::make_unique<CSTACustomVideoLayout>(context, starter, text);
    }
    // A participant of no conference whose only telling part is the call ID in its identity.
    // GetUser hands out a const reference, hence the cast to set the identity. A participant made
    // without this step stands for one with no call ID.
    static std::shared_ptr<Participant> WithCallId(const std::string& callId) {
        auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), "", "", false, false, false);
        const_cast<User&>(participant->GetUser()).identity =
            std::make_shared<csta::UserIdentity>("sip:bob@example.com", callId);
        return participant;
    }

    // Shared by the layouts of one test, so a test that counts starts per round must clear the
    // list itself.
    std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();
};

// The fields are read in a fixed order, width, height, conference ID, call ID, whatever their
// order in the document. Reading stops at the first one that fails and the rest keep zero or
// empty: with width 640 and height "tall" the result is 640, 0 and no IDs, although both IDs stand
// first in the text.
TEST_F(CstaCustomVideoLayoutTest, TheEngineDocumentGivesTheFrameUpToItsFirstUnreadableField) {
    // Put ahead of the sizes in the failing documents, so that an empty ID in the result comes
    // from the reading order and not from the ID being absent.
    const std::string frame = "<ConferenceId>conf-1</ConferenceId><CallId>call-9</CallId>";
    const struct {
        const char* name;
        std::string text;
        std::uint64_t width, height;
        std::string conferenceId, callId;
        // True where reading fails, which must give exactly one log line. The text cut at 120
        // characters ends right after the opening CallId tag: its conference ID is complete, yet
        // nothing is taken from a document that is not well formed.
        bool logged;
    } cases[] = {
        {"the engine's document", EngineLayout(), 1280, 720, "conf-1", "call-9", false},
        {"prefixed, children in another order",
         "<x:SetLayout xmlns:x=\"" + k2016 +
             "\"><x:LogicalHeight> 720 </x:LogicalHeight>"
             "<x:CallId>c</x:CallId><x:LogicalWidth>18446744073709551615</x:LogicalWidth>"
             "<x:ConferenceId>k</x:ConferenceId></x:SetLayout>",
         kMax, 720, "k", "c", false},
        {"height not a number",
         "<SetLayout xmlns=\"" + k2016 + "\">" + frame +
             "<LogicalWidth>640</LogicalWidth><LogicalHeight>tall</LogicalHeight></SetLayout>",
         640, 0, "", "", true},
        {"no width", "<SetLayout xmlns=\"" + k2016 + "\">" + frame + "</SetLayout>", 0, 0, "", "",
         true},
        {"another root", "<GetLayout xmlns=\"" + k2016 + "\">" + frame + "</GetLayout>", 0, 0, "",
         "", true},
        {"another namespace",
         "<SetLayout xmlns=\"" + kEd5 + "\">" + frame +
             "<LogicalWidth>1</LogicalWidth><LogicalHeight>1</LogicalHeight></SetLayout>",
         0, 0, "", "", true},
        // Mended fault: Apply's canonical form drops text of white space
        // alone, so a blank call ID was sent as none.
        {"blank call ID", EngineLayout("conf-1", " \t "), 1280, 720, "conf-1", "", false},
        {"cut short", EngineLayout().substr(0, 120), 0, 0, "", "", true},
        {"empty", "", 0, 0, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAppender& log = Capture();
        On([&] {
            const auto layout = Make(c.text);
            EXPECT_EQ(layout->GetLogicalWidth(), c.width);
            EXPECT_EQ(layout->GetLogicalHeight(), c.height);
            EXPECT_EQ(layout->GetConferenceId(), c.conferenceId);
            EXPECT_EQ(layout->GetCallId(), c.callId);
            // The engine's document holds one pane, but only the frame is read from it; panes come
            // from AddPane alone.
            EXPECT_TRUE(layout->GetPanes().empty());
        });
        // A copy, because the recorder behind log goes away with the appenders at the end of this
        // round.
        const std::vector<std::string> lines = log.Messages();
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            // rfind from position 0 matches only at the start of the line. The reason after the
            // prefix is left open.
            EXPECT_EQ(lines[0].rfind("CSTACustomVideoLayout: Serialization Failed. Reason: ", 0), 0u)
                << lines[0];
        }
        // Without this the recorders of earlier rounds would stay attached and pile up, since
        // Capture adds a new one each time.
        zor::log::Category::GetInstance("conference.csta.setLayout").remove_all_appenders();
    }
}

// The conference ID is the precondition of the whole object. The character references matter
// because a parser turns a literal carriage return into a line feed, while "&#13;" reaches the
// layout as a real carriage return; both must count as blank.
TEST_F(CstaCustomVideoLayoutTest, WithoutAConferenceIdEveryOperationIsRefusedAndNothingIsSent) {
    // White space alone is no ID either, also written as character references.
    for (const std::string& text :
         {std::string("<SetLayout/>"), EngineLayout("", "call-9"), EngineLayout("\r", "call-9"),
          EngineLayout(" \t\n ", "call-9"), EngineLayout("&#13;&#x20;", "call-9")}) {
        SCOPED_TRACE(text);
        On([&] {
            const auto layout = Make(text);
            EXPECT_EQ(layout->GetConferenceId(), "");
            EXPECT_FALSE(layout->AddPane(KDCVLVS_Presentation, nullptr, 10, 20, 110, 220));
            // False here means refused, not "no pane there": with a conference ID, RemovePane
            // returns true even when the point hits nothing.
            EXPECT_FALSE(layout->RemovePane(50, 50));
            EXPECT_FALSE(layout->EditPane(50, 50, 0, 0, 10, 10));
            EXPECT_FALSE(layout->Apply());
            EXPECT_TRUE(layout->GetPanes().empty());
        });
    }
    // Checked after the loop, as the starter has gathered the calls of all the texts.
    EXPECT_TRUE(starter->starts.empty());
}

// The participant's call ID is the content ID, and a presentation puts "PRESENTATION" and a
// semicolon before it. Without a call ID the presentation still has a name, "PRESENTATION" alone,
// while a participant's video has none.
TEST_F(CstaCustomVideoLayoutTest, AContentIdNamesThePresentationAndTheParticipantsCall) {
    On([&] {
        // Has no call ID, and must give the same content ID as no participant at all.
        auto other = std::make_shared<Participant>(std::shared_ptr<Conference>(), "", "", false, false, false);
        const struct {
            // An int, so that the table can also hold 7, which is neither of the two named
            // sources; it gets the bare call ID, like a participant's video.
            int source;
            std::shared_ptr<Participant> participant;
            std::string id;
        } cases[] = {
            {KDCVLVS_ParticipantVideo, WithCallId("call-4"), "call-4"},
            {KDCVLVS_Presentation, WithCallId("call-4"), "PRESENTATION;call-4"},
            {KDCVLVS_Presentation, nullptr, "PRESENTATION"},
            {KDCVLVS_Presentation, other, "PRESENTATION"},
            {KDCVLVS_ParticipantVideo, other, ""},
            {KDCVLVS_ParticipantVideo, nullptr, ""},
            {7, WithCallId("call-4"), "call-4"},
            {7, nullptr, ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.source);
            EXPECT_EQ(CSTACustomVideoLayout::GetContentId(
                          static_cast<KDCustomVideoLayoutVideoSource>(c.source), c.participant),
                      c.id);
        }
    });
}

// Edges do not belong to a pane, so right must be at least left + 2, and bottom at least top + 2:
// from 10 to 12 there is the point 11, from 10 to 11 there is none. An empty content ID alone is
// no ground for refusal, as source 7 without a participant is added; only a participant's video
// needs its participant.
TEST_F(CstaCustomVideoLayoutTest, APaneNeedsItsContentAndAPointInside) {
    const struct {
        const char* name;
        int source;
        bool participant;
        // With left at the top of the range, left + 1 wraps to 0 and would seem to lie before
        // right. That case must still be refused, so the comparison has to hold without overflow.
        std::uint64_t left, top, right, bottom;
        bool added;
    } cases[] = {
        {"video of a participant", KDCVLVS_ParticipantVideo, true, 10, 20, 110, 220, true},
        {"video without participant", KDCVLVS_ParticipantVideo, false, 10, 20, 110, 220, false},
        {"presentation without participant", KDCVLVS_Presentation, false, 10, 20, 110, 220, true},
        {"source of no type, no participant", 7, false, 10, 20, 110, 220, true},
        {"one inner point", KDCVLVS_Presentation, false, 10, 20, 12, 22, true},
        {"right at left + 1", KDCVLVS_Presentation, false, 10, 20, 11, 220, false},
        {"bottom at top + 1", KDCVLVS_Presentation, false, 10, 20, 110, 21, false},
        {"right at left", KDCVLVS_Presentation, false, 10, 20, 10, 220, false},
        {"right before left", KDCVLVS_Presentation, false, 110, 20, 10, 220, false},
        {"bottom before top", KDCVLVS_Presentation, false, 10, 220, 110, 20, false},
        {"all zero", KDCVLVS_Presentation, false, 0, 0, 0, 0, false},
        {"left at the top of the range", KDCVLVS_Presentation, false, kMax, 0, kMax, 10, false},
        {"the whole range", KDCVLVS_Presentation, false, 0, 0, kMax, kMax, true},
        {"beyond the logical size", KDCVLVS_Presentation, false, 2000, 1000, 4000, 3000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            // The frame is 1280 by 720, yet the pane from (2000, 1000) to (4000, 3000) is
            // accepted: the logical size does not limit panes.
            const auto layout = Make();
            EXPECT_EQ(layout->AddPane(static_cast<KDCustomVideoLayoutVideoSource>(c.source),
                                      c.participant ? WithCallId("call-4") : nullptr, c.left,
                                      c.top, c.right, c.bottom),
                      c.added);
            // Fatal, because the pane is read by index below.
            ASSERT_EQ(layout->GetPanes().size(), c.added ? 1u : 0u);
            if (c.added) {
                const auto& pane = layout->GetPanes()[0];
                EXPECT_EQ(std::vector<std::uint64_t>({pane.left, pane.top, pane.right, pane.bottom}),
                          std::vector<std::uint64_t>({c.left, c.top, c.right, c.bottom}));
            }
        });
    }
}

// The pane (10, 20, 110, 220): a point on an edge or outside is not in it.
TEST_F(CstaCustomVideoLayoutTest, OnlyAPointStrictlyInsideFindsAPane) {
    const struct {
        std::uint64_t x, y;
        bool inside;
    } points[] = {
        {11, 21, true},   {109, 219, true}, {60, 120, true},  {10, 120, false}, {110, 120, false},
        {60, 20, false},  {60, 220, false}, {10, 20, false},  {110, 220, false}, {9, 120, false},
        {60, 221, false}, {0, 0, false},    {kMax, kMax, false},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        On([&] {
            // Editing moves the pane, so removal is tried on a layout of its own with the pane
            // still in its first place.
            const auto edited = Make();
            ASSERT_TRUE(edited->AddPane(KDCVLVS_Presentation, nullptr, 10, 20, 110, 220));
            EXPECT_EQ(edited->EditPane(p.x, p.y, 0, 0, 50, 50), p.inside);
            // The old right edge, 110, shows that a missed edit changed nothing.
            EXPECT_EQ(edited->GetPanes()[0].right, p.inside ? 50u : 110u);

            const auto removed = Make();
            ASSERT_TRUE(removed->AddPane(KDCVLVS_Presentation, nullptr, 10, 20, 110, 220));
            // True for a miss as well; only the number of panes tells whether one was taken.
            EXPECT_TRUE(removed->RemovePane(p.x, p.y));
            EXPECT_EQ(removed->GetPanes().size(), p.inside ? 0u : 1u);
        });
    }
}

// The panes overlap in pairs: (75, 75) lies in a and c, (275, 75) in b and d. That makes the
// difference visible between acting on one match and on all of them.
TEST_F(CstaCustomVideoLayoutTest, RemoveTakesEveryPaneAtThePointAndEditOnlyTheFirst) {
    On([&] {
        const auto layout = Make();
        ASSERT_TRUE(layout->AddPane(KDCVLVS_ParticipantVideo, WithCallId("a"), 0, 0, 100, 100));
        ASSERT_TRUE(layout->AddPane(KDCVLVS_ParticipantVideo, WithCallId("b"), 200, 0, 300, 100));
        ASSERT_TRUE(layout->AddPane(KDCVLVS_ParticipantVideo, WithCallId("c"), 50, 50, 150, 150));
        ASSERT_TRUE(layout->AddPane(KDCVLVS_ParticipantVideo, WithCallId("d"), 250, 50, 350, 150));

        // Both a and c hold the point; a was added first, so only a changes.
        EXPECT_TRUE(layout->EditPane(75, 75, 1, 2, 30, 40));
        // After the edit before it, a ends at (30, 40), so the point now finds c. The new
        // rectangle has no inner point, and c must keep its old one, as the list below shows.
        EXPECT_FALSE(layout->EditPane(75, 75, 10, 10, 11, 11)) << "no inner point";
        const auto ids = [&] {
            std::vector<std::string> out;
            for (const auto& pane : layout->GetPanes()) {
                out.push_back(pane.contentId + "@" + std::to_string(pane.left) + "," +
                              std::to_string(pane.top) + "," + std::to_string(pane.right) + "," +
                              std::to_string(pane.bottom));
            }
            return out;
        };
        EXPECT_EQ(ids(), std::vector<std::string>({"a@1,2,30,40", "b@200,0,300,100",
                                                   "c@50,50,150,150", "d@250,50,350,150"}));

        // b and d both go, and the remaining panes keep their order.
        EXPECT_TRUE(layout->RemovePane(275, 75));
        EXPECT_EQ(ids(), std::vector<std::string>({"a@1,2,30,40", "c@50,50,150,150"}));
        EXPECT_TRUE(layout->RemovePane(1000, 1000));
        EXPECT_EQ(ids().size(), 2u);
    });
}

// A pane's edges lie outside it, so each side is sent one step inward: 10, 20, 110, 220 become 11,
// 21, 109, 219. AddPane's demand for an inner point keeps the sent left from passing the sent
// right; a pane from 10 to 12 goes out as 11 to 11.
TEST_F(CstaCustomVideoLayoutTest, ApplySendsThePanesByTheirInnerRectangles) {
    std::string sent;
    On([&] {
        const auto layout = Make();
        ASSERT_TRUE(layout->AddPane(KDCVLVS_ParticipantVideo, WithCallId("call-4"), 10, 20, 110, 220));
        // Checks two things at once: a pane beyond the logical size is sent without clipping, and
        // markup characters in a call ID are escaped while é stays as it is.
        ASSERT_TRUE(layout->AddPane(KDCVLVS_Presentation, WithCallId("call-<&>é"), 2000, 1000,
                                    4000, 3000));
        EXPECT_TRUE(layout->Apply());
        // Apply leaves the panes in the layout, so it can be edited further and applied again.
        EXPECT_EQ(layout->GetPanes().size(), 2u);
    });
    ASSERT_EQ(starter->starts.size(), 1u);
    EXPECT_EQ(starter->starts[0].context, context);
    // Apply asks the starter for an operation that does not begin at once.
    EXPECT_FALSE(starter->starts[0].beginNow);
    sent = starter->starts[0].layout;

    // Panes, P and RC carry no prefix and the root declares no default namespace, so these three
    // are in no namespace, while the fields around and inside them are in the 2016 one. The mix is
    // part of the expected format.
    const std::string golden =
        "<ns:SetLayout xmlns:ns=\"" + k2016 +
        "\"><ns:ConferenceId>conf-1</ns:ConferenceId><ns:CallId>call-9</ns:CallId>"
        "<ns:LogicalWidth>1280</ns:LogicalWidth><ns:LogicalHeight>720</ns:LogicalHeight><Panes>"
        "<P><RC><ns:l>11</ns:l><ns:t>21</ns:t><ns:r>109</ns:r><ns:b>219</ns:b></RC>"
        "<ns:C>call-4</ns:C></P>"
        "<P><RC><ns:l>2001</ns:l><ns:t>1001</ns:t><ns:r>3999</ns:r><ns:b>2999</ns:b></RC>"
        "<ns:C>PRESENTATION;call-&lt;&amp;&gt;é</ns:C></P></Panes></ns:SetLayout>";
    EXPECT_EQ(sent, golden);
    const XmlLint lint(sent);
    const zor::test::ToolResult canonical = lint.Run("--c14n");
    ASSERT_EQ(canonical.status, 0) << canonical.output;
    // Canonicalizing changes nothing, so the text was already in canonical form: no XML
    // declaration, no stray white space, no superfluous namespace declarations.
    EXPECT_EQ(canonical.output, golden);

    const struct {
        std::string expression;
        std::string value;
    } checks[] = {
        {"namespace-uri(/*)", k2016},
        {"local-name(/*)", "SetLayout"},
        {"count(/*/*)", "5"},
        {"local-name(/*/*[5])", "Panes"},
        {"namespace-uri(/*/*[5])", ""},
        {"count(/*/Panes/P)", "2"},
        {"count(/*/Panes/P/RC)", "2"},
        {"count(/*/Panes/P[1]/RC/*)", "4"},
        {"count(/*/Panes/P/RC/*[namespace-uri() != '" + k2016 + "'])", "0"},
        {"count(/*/Panes/P/*[local-name() = 'C' and namespace-uri() = '" + k2016 + "'])", "2"},
        {"concat(local-name(/*/Panes/P[1]/RC/*[1]), local-name(/*/Panes/P[1]/RC/*[2]),"
         " local-name(/*/Panes/P[1]/RC/*[3]), local-name(/*/Panes/P[1]/RC/*[4]))",
         "ltrb"},
        {"/*/Panes/P[1]/RC/*[1]", "11"},
        {"/*/Panes/P[1]/RC/*[2]", "21"},
        {"/*/Panes/P[1]/RC/*[3]", "109"},
        {"/*/Panes/P[1]/RC/*[4]", "219"},
        {"/*/Panes/P[2]/*[2]", "PRESENTATION;call-<&>é"},
        {"concat(/*/*[3], 'x', /*/*[4])", "1280x720"},
    };
    for (const auto& check : checks) {
        EXPECT_EQ(lint.XPath(check.expression), check.value) << check.expression;
    }
}

// A layout without panes is still valid to send: Panes stays in the document, empty. Apply's
// result tells only whether the starter returned an operation, not how the engine answered.
TEST_F(CstaCustomVideoLayoutTest, ApplyWithoutPanesSendsAnEmptyPanesAndTellsWhetherItStarted) {
    for (const bool makes : {true, false}) {
        SCOPED_TRACE(makes);
        starter->makes = makes;
        // The starter keeps the start of the round before, which would make the count 2.
        starter->starts.clear();
        On([&] { EXPECT_EQ(Make()->Apply(), makes); });
        ASSERT_EQ(starter->starts.size(), 1u);
        const XmlLint lint(starter->starts[0].layout);
        EXPECT_EQ(lint.Run("--noout").status, 0);
        EXPECT_EQ(lint.XPath("count(/*/Panes)"), "1");
        // node() counts text and comments too, so not even white space may stand between the tags.
        EXPECT_EQ(lint.XPath("count(/*/Panes/node())"), "0");
    }
}

// Only the root's local name decides: a prefix and a foreign namespace such as "urn:any" pass,
// while the name as text or as a child does not. Text that is not well formed gives the general
// error, a readable document with another root the unexpected-response one, and a CSTA error its
// own reason.
TEST_F(CstaCustomVideoLayoutTest, OnlyASetLayoutResponseRootIsSuccess) {
    const struct {
        const char* name;
        std::string text;
        int reason;
    } answers[] = {
        {"the answer", "<SetLayoutResponse xmlns=\"" + k2016 + "\"/>", 0},
        {"prefixed", "<?xml version=\"1.0\"?><x:SetLayoutResponse xmlns:x=\"urn:any\"/>", 0},
        {"an error first",
         "<CSTAErrorCode xmlns=\"" + kEd5 + "\"><operation>invalidCallID</operation></CSTAErrorCode>",
         KDCCLRC_InvalidCallId},
        {"the name inside another answer",
         "<SetLayout xmlns=\"" + k2016 + "\"><C>SetLayoutResponse</C></SetLayout>",
         KDCCLRC_Err_UnexpectedResponse},
        {"the name as a child", "<Answer><SetLayoutResponse/></Answer>",
         KDCCLRC_Err_UnexpectedResponse},
        {"cut short", "<SetLayoutResponse xmlns=\"" + k2016 + "\">", KDCCLRC_Err},
        {"no XML", "SetLayoutResponse", KDCCLRC_Err},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(CSTACustomVideoLayout::Response::ToKDCCLRC(a.text), a.reason);
        // Is must agree with ToKDCCLRC: true exactly where the reason is 0.
        EXPECT_EQ(CSTACustomVideoLayout::Response::Is(a.text), a.reason == 0);
    }
}

}  // namespace
}  // namespace conference::test
