// The conference-creation step against SIPp playing the focus factory: the
// addConference request goes out in a SERVICE request built from the
// outgoing context, and each answer of the factory ends in one report to
// the step's state, a success with the new focus URI in the context.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "LyncFocusPeerFixture.h"
#include "ReleaseCounting.h"
#include "XmlLint.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/CreateConferenceStep.h"
#include "zor/msproto/C3PServiceClient.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::CreateConferenceStep;
using fsm::lync::OutgoingConferenceStateContext;

const char kService[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus";
const char kNewFocus[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:K7Q2";

class LyncCreateConferenceStepRealPeer
    : public LyncStepPeerFixture<OutgoingConferenceStateContext,
                                 ReleaseCounting<CreateConferenceStep>> {
protected:
    void LetGo(OutgoingConferenceStateContext& context) override {
        context.SetC3PServiceClient(nullptr);
    }
    void Drop() override {
        DropStep();
        m_conference.reset();
        m_service.reset();
        LyncFocusPeerFixture::Drop();
    }
    // The step of a state over an outgoing context of conference "K7Q2" of
    // the Lync service, the factory at `factory`; on the loop.
    void Make(const std::string& factory, bool pstn) {
        m_service = std::make_shared<FakeConferenceService>(kService, KDCST_Lync, nullptr);
        m_conference = std::make_shared<FakeConference>(nullptr, m_service, "K7Q2");
        m_context = std::make_shared<OutgoingConferenceStateContext>(m_ep.get());
        m_context->SetConference(m_conference.get());
        m_context->SetLocalUserURI(Alice());
        m_context->SetFocusFactoryURI(factory);
        m_context->SetPstnConferencingEnabled(pstn);
        MakeStep();
    }
    // The body of the SERVICE request the factory received.
    std::string ReceivedService() {
        for (const auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path("focus.log"))) {
            if (entry.received && entry.startLine.rfind("SERVICE ", 0) == 0) {
                EXPECT_NE(entry.text.find("Content-Type: application/cccp+xml"), std::string::npos)
                    << entry.text;
                // From the local user: a conference without a local address
                // of its own lends the context's local user URI.
                EXPECT_NE(entry.text.find("From: <" + Alice() + ">"), std::string::npos)
                    << entry.text;
                const std::size_t at = entry.text.find("\n\n");
                return at == std::string::npos ? std::string() : entry.text.substr(at + 2);
            }
        }
        ADD_FAILURE() << "no SERVICE received";
        return {};
    }

    std::shared_ptr<FakeConferenceService> m_service;
    std::shared_ptr<FakeConference> m_conference;
};

// The factory's C3P answer: `attributes` on the response, `content` inside.
std::string Answer(const std::string& attributes, const std::string& content) {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" "
           "xmlns:ci=\"urn:ietf:params:xml:ns:conference-info\" requestId=\"1\" "
           "C3PVersion=\"1\" from=\"sip:alice@127.0.0.1\" " +
           attributes + ">" + content + "</response>";
}

const std::string kCreated = Answer(
    "code=\"success\"", std::string("<addConference><ci:conference-info entity=\"") + kNewFocus +
                            "\"/></addConference>");

TEST_F(LyncCreateConferenceStepRealPeer, EachAnswerOfTheFactoryEndsInOneReport) {
    struct Case {
        const char* name;
        bool pstn;
        std::string answer;
        std::string report;
        std::string focus;  // the context's conference URI after the report
    };
    const Case cases[] = {
        {"created, with PSTN", true, Reply("200 OK", kCreated), "update", kNewFocus},
        {"created, without PSTN", false, Reply("200 OK", kCreated), "update", kNewFocus},
        {"PSTN bridge not enabled", true,
         Reply("200 OK", Answer("code=\"failure\" reason=\"pstnBridgeNotEnabled\"",
                                "<addConference/>")),
         "conference 220 status 200", ""},
        {"unauthorized", false,
         Reply("200 OK", Answer("code=\"failure\" reason=\"unauthorized\"", "")),
         "conference 10 status 200", ""},
        {"forbidden with a reason", false,
         Reply("403 Forbidden",
               Answer("code=\"failure\"", "<addConference reason=\"forbidden\"/>")),
         "conference 24 status 403", ""},
        {"403 without body", false, Reply("403 Forbidden"), "conference 219 403", ""},
        {"408 without body", false, Reply("408 Request Timeout"), "conference 219 408", ""},
        // A success that names no conference is no conference.
        {"success without focus", false,
         Reply("200 OK", Answer("code=\"success\"", "<addConference/>")),
         "conference 219 status 200", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::log::test::RootCapture capture("create");
        auto factory = Focus("  <recv request=\"SERVICE\"/>\n" + c.answer);
        OnLoop([&] {
            Make(FocusUri(), c.pstn);
            m_step->Execute();
            EXPECT_EQ(m_context->GetCurrentStep(), m_step.get());
            ASSERT_NE(m_context->GetC3PServiceClient(), nullptr);
            EXPECT_TRUE(m_context->GetC3PServiceClient()->HasHandler(m_step->ClientHandler()));
        });
        EXPECT_EQ(factory->Wait(30s), 0) << factory->Failure();
        ASSERT_TRUE(WaitFor([&] { return !m_state->reports.empty(); }))
            << zor::test::ReadWholeFile(m_dir.Path("focus.log"));

        const XmlLint wire(ReceivedService());
        EXPECT_EQ(wire.XPath("local-name(/*)"), "request");
        EXPECT_EQ(wire.XPath("namespace-uri(/*)"), "urn:ietf:params:xml:ns:cccp");
        EXPECT_EQ(wire.XPath("/*/@from"), Alice());
        EXPECT_EQ(wire.XPath("/*/@to"), FocusUri());
        EXPECT_EQ(wire.Children(),
                  std::vector<std::string>{"addConference{urn:ietf:params:xml:ns:cccp}"});
        EXPECT_EQ(wire.XPath("//*[local-name()='conference-id']"), "K7Q2");
        EXPECT_EQ(wire.XPath("count(//*[local-name()='pstn-access'])"), c.pstn ? "1" : "0");

        OnLoop([&] {
            EXPECT_EQ(m_state->reports, std::vector<std::string>{c.report});
            EXPECT_EQ(m_context->GetConferenceURI(), c.focus);
            const bool created = c.report == "update";
            // A success keeps the step on the client until its state lets
            // it go; a failure lets go before the report.
            EXPECT_EQ(m_context->GetC3PServiceClient()->HasHandler(m_step->ClientHandler()), created);
            EXPECT_EQ(m_context->GetCurrentStep(), created ? m_step.get() : nullptr);
            EXPECT_EQ(m_step->releases, created ? 0 : 1);
            m_step->Release();
            EXPECT_FALSE(m_context->GetC3PServiceClient()->HasHandler(m_step->ClientHandler()));
        });
        std::vector<std::string> expected = {
            "CreateConferenceStep. CreateConferenceStep constructed",
            "Execute. Sending add conference request to the focus factory"};
        if (!c.focus.empty()) {
            expected.push_back(std::string("OnResponse. Set focus URI in conference state "
                                           "context. URI = ") +
                               kNewFocus);
        }
        EXPECT_EQ(CategoryLines(capture, "conference.provisionStep"), expected);
        OnLoop([&] { Drop(); });
    }
}

// A factory that never answers: the SERVICE transaction times out (64*T1,
// real seconds) and the step reports that once.
TEST_F(LyncCreateConferenceStepRealPeer, AFactoryThatNeverAnswersEndsInOneReport) {
    auto factory = Focus("  <recv request=\"SERVICE\"/>\n  <pause milliseconds=\"36000\"/>\n");
    OnLoop([&] {
        Make(FocusUri(), false);
        m_step->Execute();
    });
    ASSERT_TRUE(WaitFor([&] { return !m_state->reports.empty(); }, 45s));
    OnLoop([&] {
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"conference 219 -1"});
        EXPECT_FALSE(m_context->GetC3PServiceClient()->HasHandler(m_step->ClientHandler()));
    });
}

// A factory URI the context refuses (not the service's host) gets no
// request: the step fails at once instead of waiting for ever.
TEST_F(LyncCreateConferenceStepRealPeer, AFactoryOnAnotherHostIsNeverAsked) {
    OnLoop([&] {
        Make("sip:focus@127.0.0.2:5060", true);
        m_step->Execute();
        EXPECT_EQ(m_context->GetC3PServiceClient(), nullptr);
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"conference 219 -1"});
        EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
        EXPECT_EQ(m_step->releases, 1);
    });
}

// Errors of the client: 0 is none, any other number or status a failure
// reported once.
TEST_F(LyncCreateConferenceStepRealPeer, ClientErrorsEndInOneReport) {
    auto factory = Focus("  <recv request=\"SERVICE\"/>\n" + Reply("200 OK", kCreated));
    OnLoop([&] {
        Make(FocusUri(), false);
        m_step->Execute();
        m_step->OnError(0L);
        EXPECT_TRUE(m_state->reports.empty());
        m_step->OnError(SipStatusCode(503));
        m_step->OnError(7L);
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"conference 219 status 503"});
        EXPECT_FALSE(m_context->GetC3PServiceClient()->HasHandler(m_step->ClientHandler()));
        EXPECT_EQ(m_step->releases, 1);
    });
    EXPECT_EQ(factory->Wait(30s), 0) << factory->Failure();
    // The factory's later answer reaches the step no more.
    OnLoop([&] { EXPECT_EQ(m_state->reports.size(), 1u); });
}

}  // namespace
}  // namespace conference::test
