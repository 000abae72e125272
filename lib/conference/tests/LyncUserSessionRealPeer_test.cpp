// The local user's session with a Lync focus, SIPp playing the focus on
// loopback: the addUser request as the INVITE's body, a later request in an
// INFO, the focus's own C3P request answered through the session, and the
// hang-up; declined and unanswered INVITEs; and what the session raises, or
// does not send, without the focus's help. Everything the test does with
// the session runs on the SIP dispatcher, posted from the test's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "SimulatedClock.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/sip/SipURL.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
namespace requests = conference::lync::requests;

using LyncUserSessionRealPeer = LyncFocusPeerFixture;

TEST_F(LyncUserSessionRealPeer, AddUserOpensTheDialogAndLaterRequestsAndAnswersTravelInIt) {
    zor::log::test::RootCapture capture("usersession");
    MakeSession();
    // The focus is on a port of its own; the requests name it.
    m_focusPort = zor::sip::test::FreeSipPort();
    auto addUser =
        std::make_unique<requests::AddPresenterRequest>("ep-1", Alice(), FocusUri(), Alice());
    auto lock = std::make_unique<requests::ModifyConferenceLockRequest>(Alice(), FocusUri(), true);
    const std::string addId = addUser->GetRequestId();
    const std::string lockId = lock->GetRequestId();
    const std::string addAnswer = "<response requestId=\"" + addId + "\" code=\"success\"/>";
    const std::string lockAnswer = "<response requestId=\"" + lockId + "\" code=\"success\"/>";
    auto focus = Focus(
        "  <recv request=\"INVITE\">\n    <action>\n"
        "      <ereg regexp=\"application/cccp\\+xml\" search_in=\"hdr\" header=\"Content-Type:\" check_it=\"true\" assign_to=\"type\"/>\n"
        "      <ereg regexp=\"&lt;sip:focus@127\\.0\\.0\\.1:" + std::to_string(m_focusPort) + "&gt;\" search_in=\"hdr\" header=\"To:\" check_it=\"true\" assign_to=\"to\"/>\n"
        "      <ereg regexp=\"&lt;addUser&gt;.*requestId|requestId=&quot;" + addId + "&quot;.*&lt;addUser&gt;\" search_in=\"body\" check_it=\"true\" assign_to=\"body\"/>\n"
        "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>\n"
        "      <ereg regexp=\"sip:alice@[^&gt;]*\" search_in=\"hdr\" header=\"Contact:\" check_it=\"true\" assign_to=\"contact\"/>\n"
        "    </action>\n  </recv>\n" +
        Reply("200 OK", addAnswer) + "  <recv request=\"ACK\"/>\n" +
        "  <recv request=\"INFO\">\n    <action>\n"
        "      <ereg regexp=\"requestId=&quot;" + lockId + "&quot;.*&lt;modifyConferenceLock&gt;\" search_in=\"body\" check_it=\"true\" assign_to=\"info\"/>\n"
        "    </action>\n  </recv>\n" +
        Reply("200 OK", lockAnswer, true) +
        "  <send><![CDATA[\nINFO [$contact] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:focus@127.0.0.1>;tag=focus1\nTo:[$from]\nCall-ID: [call_id]\nCSeq: 1 INFO\n"
        "Contact: <sip:focus@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
        "Content-Type: application/cccp+xml\nContent-Length: [len]\n\n"
        "<request C3PVersion=\"1\" requestId=\"100\"/>]]></send>\n"
        "  <recv response=\"100\" optional=\"true\"/>\n"
        "  <recv response=\"200\">\n    <action>\n"
        "      <ereg regexp=\"^&lt;response requestId=&quot;100&quot;/&gt;\" search_in=\"body\" "
        "check_it=\"true\" assign_to=\"answer\"/>\n    </action>\n  </recv>\n"
        "  <recv request=\"BYE\"/>\n" + Reply("200 OK", "", true) +
        "  <Reference variables=\"type,to,body,info,answer\"/>\n",
        m_focusPort);
    OnLoop([&] {
        m_session->SendRequest(*addUser, SipMethod::INVITE);
        m_session->SendRequest(*lock, SipMethod::INFO);
        const auto& setUp = m_parts->identityNetworking->setUp;
        EXPECT_EQ(std::count(setUp.begin(), setUp.end(), m_session->GetC3PSession().get()), 2);
    });
    ASSERT_TRUE(Saw("request <request C3PVersion=\"1\" requestId=\"100\"/>"));
    OnLoop([&] {
        ASSERT_EQ(m_handler.requests.size(), 1u);
        m_session->SendC3PResponse(m_handler.requests[0], "<response requestId=\"100\"/>");
        // The answer leaves first, then the BYE.
        m_session->Hangup("Action initiated by user");
    });
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "state Connecting", "state Established", "response 200 " + addAnswer,
                            "response 200 " + lockAnswer,
                            "request <request C3PVersion=\"1\" requestId=\"100\"/>",
                            "state Finished"}));
    OnLoop([&] { Drop(); });
    const std::vector<std::string> lines = CategoryLines(capture, "conference.UserSession");
    const std::string sent = "SendRequest. Send request. From = " + Alice() + ". To = " + FocusUri();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "UserSession. UserSession constructed",
                         "SendRequest. Trying to send request. ID = " + addId, sent,
                         "SendRequest. Trying to send request. ID = " + lockId, sent,
                         "Hangup. Hang up the user session. Message = Action initiated by user",
                         "~UserSession. UserSession destroyed"}));
}

// The INVITE's body is the addUser request; how its failure reaches the
// handlers: one SIP error whether or not the focus opened an early dialog
// first, and the user session ends.
TEST_F(LyncUserSessionRealPeer, ADeclinedAddUserReachesTheHandlersAsOneSipError) {
    struct Case {
        const char* name;
        std::string answers;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"busy", Reply("486 Busy Here"), {"state Connecting", "state Finished", "failed 486"}},
        {"early then busy", Reply("183 Session Progress") + Reply("486 Busy Here"),
         {"state Connecting", "state Established", "state Finished", "failed 486"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSession();
        auto focus = Focus("  <recv request=\"INVITE\"/>\n" + c.answers + "  <recv request=\"ACK\"/>\n");
        OnLoop([&] {
            m_handler.events.clear();
            requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(), Alice());
            m_session->SendRequest(addUser, SipMethod::INVITE);
        });
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(Saw("failed 486"));
        EXPECT_EQ(Events(), c.events);
        OnLoop([&] { Drop(); });
    }
}

// A focus that never answers the INVITE: when its transaction gives up on
// the test clock, the handlers hear the engine's connect failure.
TEST_F(LyncUserSessionRealPeer, AnUnansweredAddUserReachesTheHandlersAsAnError) {
    zor::base::test::SimulatedClock clock;
    MakeSession();
    auto focus = Focus("  <recv request=\"INVITE\"/>\n  <pause milliseconds=\"3000\"/>\n");
    OnLoop([&] {
        requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(), Alice());
        m_session->SendRequest(addUser, SipMethod::INVITE);
        m_handler.events.clear();
    });
    ASSERT_TRUE(WaitFor([&] {
        return zor::test::ReadWholeFile(m_dir.Path("focus.log")).find("INVITE sip:") !=
               std::string::npos;
    }));
    const auto run = [&](std::chrono::milliseconds total) {
        for (std::chrono::milliseconds done{0}; done < total; done += 500ms) {
            clock.Advance(500ms);
            OnLoop([] {});
        }
    };
    run(31s);
    EXPECT_EQ(Events(), std::vector<std::string>{});
    run(1500ms);
    EXPECT_EQ(Events(), (std::vector<std::string>{"error 20000", "state Finished"}));
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
}

// What the session does on its own: a bodiless request is an error -1, a
// response without handlers goes nowhere, a method other than INVITE or
// INFO points the session at the focus but sends nothing.
TEST_F(LyncUserSessionRealPeer, WhatTheSessionRaisesOrSendsWithoutAFocus) {
    zor::log::test::RootCapture capture("alone");
    MakeSession();
    OnLoop([&] {
        m_handler.events.clear();
        SipURL focusUrl;
        ASSERT_TRUE(focusUrl.FromString("sip:focus@127.0.0.1:9"));
        const auto bodiless = std::make_shared<SipRequest>(SipMethod(SipMethod::INFO), &focusUrl);
        m_session->onRequest(bodiless);
        EXPECT_EQ(m_handler.events, std::vector<std::string>{"error -1"});

        m_session->RemoveHandler(&m_handler);
        m_session->onResponse(bodiless,
                              std::make_shared<SipResponse>(SipStatusCode(200), bodiless, SipToken("t")));
        m_session->onError(KDTError::FailNoResponse);
        m_session->AddHandler(&m_handler);
        EXPECT_EQ(m_handler.events, std::vector<std::string>{"error -1"});

        // The early dialog's failure arrives as the failed request too.
        m_session->onInviteFailed(SipStatusCode(486));
        EXPECT_EQ(m_handler.events, std::vector<std::string>{"error -1"});

        for (const SipMethod::Method method : {SipMethod::OPTIONS, SipMethod::BYE}) {
            requests::ModifyConferenceLockRequest lock(Alice(), "sip:focus@127.0.0.1:9", true);
            m_session->SendRequest(lock, method);
            const zor::sip::Call& call = *m_session->GetC3PSession();
            ASSERT_NE(call.remoteAddress.GetURL(), nullptr);
            EXPECT_EQ(call.remoteAddress.GetURL()->ToString(), "sip:focus@127.0.0.1:9");
            EXPECT_EQ(m_session->GetC3PSession()->GetState(), C3PConfSession::Idle);
        }
    });
    std::vector<std::string> sends;
    for (const std::string& line : CategoryLines(capture, "conference.UserSession")) {
        if (line.rfind("SendRequest.", 0) == 0) {
            sends.push_back(line.substr(0, line.find(" ID = ")));
        }
    }
    EXPECT_EQ(sends, (std::vector<std::string>{"SendRequest. Trying to send request.",
                                               "SendRequest. Trying to send request."}));
}

// A caller thread of its own drives the session: it posts the requests to
// the SIP dispatcher, which alone touches the session and its handlers.
TEST_F(LyncUserSessionRealPeer, ACallerThreadDrivesTheSessionThroughTheDispatcher) {
    MakeSession();
    m_focusPort = zor::sip::test::FreeSipPort();
    std::string infos;
    for (int i = 0; i < 3; ++i) {
        infos += "  <recv request=\"INFO\"/>\n" +
                 Reply("200 OK", "<response requestId=\"" + std::to_string(i) + "\"/>", true);
    }
    auto focus = Focus("  <recv request=\"INVITE\"/>\n" + Reply("200 OK", "<response/>") +
                           "  <recv request=\"ACK\"/>\n" + infos + "  <recv request=\"BYE\"/>\n" +
                           Reply("200 OK", "", true),
                       m_focusPort);
    const std::shared_ptr<UserSession> session = m_session;
    const std::string alice = Alice();
    const std::string focusUri = FocusUri();
    std::thread caller([&, session] {
        m_dispatcher->Post([session, alice, focusUri] {
            requests::AddPresenterRequest addUser("ep-1", alice, focusUri, alice);
            session->SendRequest(addUser, SipMethod::INVITE);
        });
        for (int i = 0; i < 3; ++i) {
            m_dispatcher->Post([session, alice, focusUri] {
                requests::ModifyConferenceLockRequest lock(alice, focusUri, true);
                session->SendRequest(lock, SipMethod::INFO);
            });
        }
    });
    caller.join();
    ASSERT_TRUE(Saw("response 200 <response requestId=\"2\"/>"));
    std::thread hangup([&, session] {
        m_dispatcher->Post([session] { session->Hangup("Action initiated by user"); });
    });
    hangup.join();
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    EXPECT_TRUE(Saw("state Finished"));
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "state Connecting", "state Established", "response 200 <response/>",
                            "response 200 <response requestId=\"0\"/>",
                            "response 200 <response requestId=\"1\"/>",
                            "response 200 <response requestId=\"2\"/>", "state Finished"}));
}

}  // namespace
}  // namespace conference::test
