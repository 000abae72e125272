// The Lync state contexts over our endpoint on the real SIP core: the
// address the conference call dials, the clients they make only toward the
// provisioned focus factory's host, and the hang-up of each kind with an
// established user session at SIPp playing the focus.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "LyncFocusPeerFixture.h"
#include "conference/ConferenceInfo.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/msproto/C3PServiceClient.h"
#include "zor/msproto/ConfInfoSubscribeClient.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::ConferenceStateContext;
using fsm::lync::IncomingConferenceStateContext;
using fsm::lync::OutgoingConferenceStateContext;

const char kFactory[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus";
const char kFocus[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:K7Q2";

class LyncStateContextsRealPeer : public LyncFocusPeerFixture {
protected:
    void Drop() override {
        m_context.reset();
        m_conference.reset();
        m_service.reset();
        LyncFocusPeerFixture::Drop();
    }
    // A context of `kind` for a conference of the Lync service at
    // `factory` (none when empty).
    template <class Context>
    std::shared_ptr<Context> Make(const std::string& factory = kFactory) {
        auto context = std::make_shared<Context>(m_ep.get());
        if (!factory.empty()) {
            m_service = std::make_shared<FakeConferenceService>(factory, KDCST_Lync, nullptr);
            m_conference = std::make_shared<FakeConference>(nullptr, m_service, "c1");
            context->SetConference(m_conference.get());
        }
        context->SetLocalUserURI(Alice());
        m_context = context;
        return context;
    }

    std::shared_ptr<FakeConferenceService> m_service;
    std::shared_ptr<FakeConference> m_conference;
    std::shared_ptr<ConferenceStateContext> m_context;
};

TEST_F(LyncStateContextsRealPeer, TheConferenceCallDialsTheAudioVideoMcuOnceItIsKnown) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> uris;  // none: no information
        bool info;
        std::string expected;
    };
    const Case cases[] = {
        {"before the first document", {}, false, ""},
        {"no audio-video entry", {{"chat", "sip:alice@127.0.0.1;gruu;opaque=app:conf:chat:id:K"}},
         true, ""},
        {"audio-video entry",
         {{"chat", "sip:alice@127.0.0.1;gruu;opaque=app:conf:chat:id:K"},
          {"audio-video", "sip:alice@127.0.0.1;gruu;opaque=app:conf:audio-video:id:K"}},
         true, "sip:alice@127.0.0.1;gruu;opaque=app:conf:audio-video:id:K"},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto context = Make<ConferenceStateContext>();
            if (c.info) {
                auto info = std::make_shared<ConferenceInfo>();
                info->conferenceURIs = c.uris;
                context->SetConfInfoUsers(info);
            }
            EXPECT_EQ(context->GetConferenceURIForCall(), c.expected);
            m_context.reset();
        }
    });
}

// The conference-info subscriber and the C3P client are made only for a
// target on the host of the service's focus factory URI; for any other,
// or without a service, none is made and nothing goes out with the
// registration's proxy or credentials.
TEST_F(LyncStateContextsRealPeer, ClientsAreMadeOnlyTowardTheFocusFactorysHost) {
    struct Case {
        const char* name;
        std::string factory;  // the service's URI; none when empty
        std::string target;   // the conference URI, or the outgoing context's factory URI
        bool made;
    };
    const Case cases[] = {
        {"the factory's host", kFactory, kFocus, true},
        {"the factory's host, another case", "sip:alice@EXAMPLE.com;gruu;opaque=app:conf:focus",
         "sip:alice@example.COM;gruu;opaque=app:conf:focus:id:K", true},
        {"another host", kFactory, "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:K", false},
        {"a subdomain", "sip:alice@example.com;gruu;opaque=app:conf:focus",
         "sip:alice@evil.example.com;gruu;opaque=app:conf:focus:id:K", false},
        {"no service", "", kFocus, false},
        {"no target", kFactory, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::log::test::RootCapture capture("contexts");
        OnLoop([&] {
            auto plain = Make<ConferenceStateContext>(c.factory);
            plain->SetConferenceURI(c.target);
            EXPECT_EQ(plain->CreateConfInfoSubscriber() != nullptr, c.made);
            auto outgoing = Make<OutgoingConferenceStateContext>(c.factory);
            outgoing->SetFocusFactoryURI(c.target);
            EXPECT_EQ(outgoing->CreateC3PServiceClient() != nullptr, c.made);
            m_context.reset();
        });
        const std::vector<std::string> lines = CategoryLines(capture, "conference.statecontext");
        if (!c.target.empty()) {
            SipURL to;
            ASSERT_TRUE(to.FromString(c.target));
            EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                 "CreateConfInfoSubscriber. Trying to create conference info "
                                 "subscriber. Address from = " +
                                     Alice() + ", Address to = " + to.ToString()),
                      1);
        }
        const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("is not on the focus factory's host") != std::string::npos;
        });
        EXPECT_EQ(refusals, c.made || c.target.empty() ? 0 : 2);
    }
}

// Every kind hangs the user session up with "Action initiated by user" (the
// focus gets its BYE) and lets it, the subscriber and the information go;
// the outgoing kind without a C3P client and the incoming kind without an
// invitation act as the plain one.
TEST_F(LyncStateContextsRealPeer, HangupEndsTheUserSessionAndLetsTheSessionsGo) {
    const std::vector<std::pair<std::string, std::function<std::shared_ptr<ConferenceStateContext>()>>>
        kinds = {
            {"plain", [&] { return Make<ConferenceStateContext>(); }},
            {"outgoing", [&] { return Make<OutgoingConferenceStateContext>(); }},
            {"incoming", [&] { return Make<IncomingConferenceStateContext>(); }},
        };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        zor::log::test::RootCapture capture("hangup");
        MakeSession();
        auto focus = Focus("  <recv request=\"INVITE\"/>\n" +
                           Reply("200 OK", "<response requestId=\"1\" code=\"success\"/>") +
                           "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n" +
                           Reply("200 OK", "", true));
        OnLoop([&] {
            m_handler.events.clear();
            auto context = make();
            context->SetConferenceURI(FocusUri());
            context->SetUserSession(m_session);
            context->AddUserSessionEventHandler(&m_handler);
            conference::lync::requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(),
                                                                    Alice());
            m_session->SendRequest(addUser, SipMethod::INVITE);
            auto info = std::make_shared<ConferenceInfo>();
            info->conferenceURIs["audio-video"] = "sip:mcu@127.0.0.1";
            context->SetConfInfoUsers(info);
        });
        ASSERT_TRUE(Saw("state Established"));
        OnLoop([&] {
            // The context's hold is the only one but the test's.
            m_context->Hangup();
            EXPECT_EQ(m_context->GetUserSession(), nullptr);
            EXPECT_EQ(m_context->GetConfInfoSubscriber(), nullptr);
            EXPECT_EQ(m_context->GetConfInfo(), nullptr);
            EXPECT_EQ(m_context->GetConferenceURIForCall(), "");
            // Registrations without a session do nothing.
            m_context->AddUserSessionEventHandler(&m_handler);
            m_context->RemoveAddUserSessionEventHandler(&m_handler);
        });
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        EXPECT_TRUE(Saw("state Finished"));
        EXPECT_EQ(std::count(m_handler.events.begin(), m_handler.events.end(), "state Finished"), 1);
        const std::vector<std::string> context = CategoryLines(capture, "conference.statecontext");
        EXPECT_EQ(std::count(context.begin(), context.end(), "Hangup. Hangup AddUserSession"), 1);
        const std::vector<std::string> session = CategoryLines(capture, "conference.UserSession");
        EXPECT_EQ(std::count(session.begin(), session.end(),
                             "Hangup. Hang up the user session. Message = Action initiated by user"),
                  1);
        OnLoop([&] { Drop(); });
    }
}

}  // namespace
}  // namespace conference::test
