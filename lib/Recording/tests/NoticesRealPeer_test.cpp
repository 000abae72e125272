// Recording notices against SIPp as the far end of a point call, through
// lib/sip's real core on loopback in real time: the CSTA RecordEvent INFOs
// the far end receives when we record, pause, or answer a call while
// recording, and which of its own RecordEvents reach the application.

// libstdc++'s regex trips a false -Wmaybe-uninitialized in its std::function
// members when optimised with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "NoticeServiceEvents.h"
#include "NoticeSipPeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "recording/Session.h"

namespace recording::notice_test {
namespace {

using namespace std::chrono_literals;
using zor::sip::test::Answer;
using zor::sip::test::InDialog;
using zor::sip::test::InviteMessage;
using zor::sip::test::Scenario;

std::string RecordEventBody(const std::string& callId, const std::string& cause) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<RecordEvent xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed5\">"
           "<connection><callID>" +
           callId + "</callID></connection><cause>" + cause + "</cause></RecordEvent>\n";
}

// The peer calls us; our 200 is acknowledged.
std::string CallSetUp() {
    return InviteMessage() +
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"180\" optional=\"true\"/>\n"
           "  <recv response=\"200\" rrs=\"true\"/>\n" +
           InDialog("ACK", 1);
}

// An INFO of ours with a csta+xml RecordEvent of `cause`, answered 200.
std::string ReceiveRecordEvent(const std::string& cause, const std::string& variable) {
    return "  <recv request=\"INFO\" timeout=\"10000\">\n    <action>\n"
           "      <ereg regexp=\"application/csta\\+xml\" search_in=\"hdr\" "
           "header=\"Content-Type:\""
           " check_it=\"true\" assign_to=\"" +
           variable + "t\"/>\n      <ereg regexp=\"cause>" + cause +
           "\" search_in=\"body\" check_it=\"true\" assign_to=\"" + variable +
           "c\"/>\n    </action>\n  </recv>\n  <Reference variables=\"" + variable + "t," +
           variable + "c\"/>\n" + Answer("200 OK");
}

// An INFO of the peer with a RecordEvent, answered by us.
std::string SendRecordEvent(int cseq, const std::string& callId, const std::string& cause) {
    return InDialog("INFO", cseq, "Content-Type: application/csta+xml\n",
                    RecordEventBody(callId, cause)) +
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"200\"/>\n";
}

std::string Hangup(int cseq) {
    return InDialog("BYE", cseq) + "  <recv response=\"200\"/>\n";
}

// The header value of `name` in a traced message.
std::string Header(const std::string& text, const std::string& name) {
    std::smatch match;
    const std::regex pattern("(^|\n)" + name + ": *([^\r\n]*)", std::regex::icase);
    return std::regex_search(text, match, pattern) ? match[2].str() : std::string();
}

class NoticesRealPeer : public NoticeSipFixture {
protected:
    void SetUp() override {
        NoticeSipFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OnLoop([&] {
            m_notices = std::make_unique<NotificationService>(m_endpoint);
            m_notices->AddHandler(&m_handler);
            ASSERT_TRUE(m_notices->Start());
        });
    }
    void TearDown() override {
        OnLoop([&] {
            if (m_notices) {
                m_notices->RemoveHandler(&m_handler);
            }
            m_session.reset();
        });
        NoticeSipFixture::TearDown();
    }

    void StartRecording() {
        OnLoop([&] {
            m_session = m_endpoint->manager->CreateSession(KDRST_LocalFiles);
            ASSERT_TRUE(m_session->Start());
        });
    }
    bool WaitForChannel() {
        return WaitFor([&] { return Call() != nullptr && m_endpoint->SessionOf(Call()); });
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_events; });
    }

    // Every body we sent is well-formed XML by xmllint's judgement.
    void ExpectSentBodiesWellFormed() {
        const auto bodies = OnLoop([&] { return m_endpoint->sentBodies; });
        ASSERT_FALSE(bodies.empty());
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const std::string path = m_dir.Path() + "/sent" + std::to_string(i) + ".xml";
            zor::test::WriteWholeFile(path, bodies[i]);
            const auto result =
                zor::test::RunTool("xmllint --noout " + zor::test::ShellQuote(path) + " 2>&1");
            EXPECT_EQ(result.status, 0) << bodies[i] << result.output;
        }
    }

    // The INFOs the peer received and the answers it got, from its trace.
    std::vector<zor::sip::test::SippTraceEntry> Trace(bool received, const std::string& start) {
        std::vector<zor::sip::test::SippTraceEntry> out;
        for (auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path() + "/peer.log")) {
            if (entry.received == received && entry.startLine.rfind(start, 0) == 0) {
                out.push_back(std::move(entry));
            }
        }
        return out;
    }

    // Each received INFO carries a RecordEvent for its own Call-ID with the
    // cause given, in order.
    void ExpectInfos(const std::vector<std::string>& causes) {
        const auto infos = Trace(true, "INFO ");
        ASSERT_EQ(infos.size(), causes.size()) << PeerLog();
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const std::string callId = Header(infos[i].text, "Call-ID");
            ASSERT_FALSE(callId.empty());
            EXPECT_NE(Header(infos[i].text, "Content-Type").find("csta+xml"), std::string::npos);
            auto event = m_endpoint->codec.new_instance(
                infos[i].text.substr(infos[i].text.find("\n\n") + 2));
            ASSERT_TRUE(event) << infos[i].text;
            EXPECT_EQ(event->call_id, callId);
            EXPECT_EQ(event->cause, causes[i] == "activation" ? RecordEventCodec::kCauseActivation
                                                              : RecordEventCodec::kCauseEarlyStop);
        }
    }

    std::vector<std::string> m_events;
    NoticeServiceEvents m_handler{m_events};
    std::shared_ptr<Session> m_session;
};

TEST_F(NoticesRealPeer, FarEndLearnsOurRecordingAndTellsUsItsOwn) {
    auto peer = StartPeer(
        Scenario("notices", CallSetUp() + ReceiveRecordEvent("activation", "a") +
                                ReceiveRecordEvent("earlyStop", "b") +
                                SendRecordEvent(2, "[call_id]", "activation") +
                                // About another call: acknowledged, not reported.
                                SendRecordEvent(3, "elsewhere-1@192.0.2.9", "activation") +
                                "  <pause milliseconds=\"200\"/>\n" + Hangup(4)));
    ASSERT_TRUE(WaitForChannel()) << PeerLog();
    StartRecording();
    OnLoop([&] { ASSERT_TRUE(m_session->Pause()); });
    EXPECT_EQ(peer->Wait(20s), 0) << PeerLog();
    ASSERT_TRUE(WaitFor([&] { return Call()->state == zor::sip::FINISHED; }));
    ExpectInfos({"activation", "earlyStop"});
    // Our answers to its RecordEvents carry no body.
    const auto answers = Trace(true, "SIP/2.0 200");
    ASSERT_GE(answers.size(), 3u) << PeerLog();  // INVITE, two INFOs, BYE
    for (const auto& answer : answers) {
        if (Header(answer.text, "CSeq").find("INFO") != std::string::npos) {
            EXPECT_EQ(Header(answer.text, "Content-Length"), "0") << answer.text;
        }
    }
    OnLoop([&] {
        // Only the event about this call is reported, after our own two.
        EXPECT_EQ(m_events, (std::vector<std::string>{"local 1 0", "local 2 0", "remote 1 0"}));
        ASSERT_EQ(m_handler.subjects.size(), 3u);
        EXPECT_EQ(m_handler.subjects[2], Call()->view.get());
        // The call ended: its channel is gone.
        EXPECT_TRUE(m_endpoint->sessions.empty());
    });
    ExpectSentBodiesWellFormed();
}

TEST_F(NoticesRealPeer, CallEstablishedDuringARecordingIsToldAtOnce) {
    StartRecording();
    auto peer =
        StartPeer(Scenario("told at once", CallSetUp() + ReceiveRecordEvent("activation", "a") +
                                               "  <pause milliseconds=\"300\"/>\n" + Hangup(2)));
    EXPECT_EQ(peer->Wait(20s), 0) << PeerLog();
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == zor::sip::FINISHED; }));
    ExpectInfos({"activation"});
    EXPECT_EQ(Events(), std::vector<std::string>{"local 1 0"});
    ExpectSentBodiesWellFormed();
}

}  // namespace
}  // namespace recording::notice_test
