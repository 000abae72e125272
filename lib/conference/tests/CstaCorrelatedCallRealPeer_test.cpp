// The correlated call against real peers, inside the test's namespace: a
// baresip call of the same conversation as a conference that the SIPp
// conference engine calls us into. Accepting the conference holds that
// call: a ringing one is answered on hold, an established one is held by a
// re-INVITE. baresip's SIP trace shows the direction it was given; the
// conference goes on to Active.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "CstaTestEndpointParts.h"
#include "EndpointCallBaresipFixture.h"
#include "RecordingAppender.h"
#include "SippConferenceEngine.h"
#include "SippEngineInfoAnswer.h"
#include "SippPeer.h"
#include "conference/Conference.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;

// The tone endpoint as the conference model sees it.
class ToneConferencing : public IConferenceEndpoint {
public:
    explicit ToneConferencing(EndpointBase& base) : m_base(base) {}

    EndpointBase& GetEndpointBase() override { return m_base; }
    const EndpointBase& GetEndpointBase() const override { return m_base; }
    std::shared_ptr<Conferences> GetConferenceCollection() const override { return conferences; }
    std::shared_ptr<ConferenceServices> GetConferenceServices() const override {
        return services;
    }
    bool HasActiveConf(const Conference* conference) const override {
        return conferences != nullptr && conferences->HasActiveConf(conference);
    }

    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<ConferenceServices> services;

private:
    EndpointBase& m_base;
};

// The engine calls alice with a Contact that announces the conference API
// and names the conference; it answers the requests of the accepted
// conference's start in the call's dialog and takes our BYE.
std::string EngineCallsUs() {
    const std::string dialog =
        "From: <sip:focus@[local_ip]:[local_port]>;tag=[pid]focus[call_number]\n"
        "To: <sip:alice@[remote_ip]:[remote_port]>";
    return zor::sip::test::SippScenario(
        "  <send retrans=\"500\"><![CDATA[\n"
        "INVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n" +
            dialog +
            "\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
            "Contact: <sip:focus@[local_ip]:[local_port];confid=7>;+com.zelvane.confapi.v1\n"
            "Max-Forwards: 70\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
            "v=0\no=focus 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
            "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n]]></send>\n"
            "  <recv response=\"100\" optional=\"true\"/>\n"
            "  <recv response=\"180\" optional=\"true\"/>\n"
            "  <recv response=\"200\" rrs=\"true\" timeout=\"60000\"/>\n"
            "  <send><![CDATA[\nACK [next_url] SIP/2.0\n"
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n" +
            dialog + "[peer_tag_param]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n" +
            "Content-Length: 0\n\n]]></send>\n" + EngineInfoAnswer("RequestSystemStatus") +
            EngineInfoAnswer("GetCSTAFeatures") + EngineInfoAnswer("MonitorStart") +
            "  <recv request=\"BYE\" timeout=\"20000\"/>\n"
            "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
            "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n",
        "engine");
}

struct CorrelatedCase {
    const char* name;
    // baresip's call still rings when the conference is accepted; else it
    // is established first.
    bool ringing;
    // Whether each 200 baresip got to its INVITEs, and each INVITE it got
    // from us, holds the media towards it.
    std::vector<bool> answersHold;
    std::vector<bool> offersHold;
};

const CorrelatedCase kCases[] = {
    {"Ringing", true, {true}, {}},
    {"Established", false, {false}, {true}},
};

class CstaCorrelatedCallRealPeer : public endpoint::test::EndpointCallBaresipFixture,
                                   public ::testing::WithParamInterface<CorrelatedCase> {
protected:
    void TearDown() override {
        if (m_ep) {
            OnLoop([&] {
                m_conference.reset();
                if (m_conferencing != nullptr) {
                    m_conferencing->conferences->Terminate();
                    m_conferencing->services->Terminate();
                    m_conferencing.reset();
                }
                m_ep->EndpointEvents::RemoveHandler(&m_global);
            });
        }
        zor::log::Category& category = zor::log::Category::GetInstance("conference.Conference");
        category.remove_all_appenders();
        category.SetPriority(zor::log::Priority::NotSet);
        EndpointCallBaresipFixture::TearDown();
    }

    // The endpoint with its conference collections and CSTA sessions on,
    // whose incoming calls ring; baresip.
    void Start() {
        m_parts = m_csta;
        ASSERT_NO_FATAL_FAILURE(StartBoth());
        zor::log::Category& category = zor::log::Category::GetInstance("conference.Conference");
        auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
        m_log = recorder.get();
        category.AddAppender(std::move(recorder));
        category.SetPriority(zor::log::Priority::Trace);
        OnLoop([&] {
            m_ep->answerIncoming = false;
            m_ep->EndpointEvents::AddHandler(&m_global);
            m_conferencing = std::make_unique<ToneConferencing>(*m_ep);
            m_conferencing->services = std::make_shared<ConferenceServices>(
                m_settings.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY),
                m_conferencing.get());
            m_conferencing->conferences = std::make_shared<Conferences>(m_conferencing.get());
            ASSERT_TRUE(m_csta->cstaSessions->SetCSTASettings(true));
        });
    }

    std::shared_ptr<EndpointCall> Call(std::size_t index) {
        return OnLoop([&] { return m_ep->GetCall(index); });
    }

    // The SIP messages baresip received, of those it logged, each once: a
    // retransmission (the same start line, Call-ID and CSeq) is not another.
    std::vector<zor::sip::test::BaresipSipMessage> PeerReceived() const {
        std::vector<zor::sip::test::BaresipSipMessage> received;
        std::set<std::string> seen;
        for (const auto& message : m_peer->Messages()) {
            if (message.destination != "127.0.0.1:" + std::to_string(m_peer->SipPort())) {
                continue;
            }
            const std::string key =
                message.StartLine() + '\n' + message.Header("Call-ID") + '\n' + message.Header("CSeq");
            if (seen.insert(key).second) {
                received.push_back(message);
            }
        }
        return received;
    }

    std::shared_ptr<endpoint::test::CstaTestEndpointParts> m_csta =
        std::make_shared<endpoint::test::CstaTestEndpointParts>();
    zor::base::SettingsIO m_settings = zor::base::SettingsIO::CreateDummySettingsIO("conferences");
    std::unique_ptr<ToneConferencing> m_conferencing;
    GlobalRecorder m_global;
    zor::log::test::RecordingAppender* m_log = nullptr;
    std::shared_ptr<Conference> m_conference;
};

// Whether an SDP body holds the media towards its receiver.
bool Holding(const std::string& body) {
    return body.find("a=sendonly") != std::string::npos ||
           body.find("a=inactive") != std::string::npos;
}

TEST_P(CstaCorrelatedCallRealPeer, AcceptingTheConferenceHoldsTheCallOfItsConversation) {
    const CorrelatedCase& c = GetParam();
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or " << zor::sip::test::kSippMissing;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(m_peer->Dial("sip:alice@" + Me()).ok) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::RECV_RINGING; }, 30s)) << m_peer->Log();
    const std::shared_ptr<EndpointCall> peerCall = Call(0);
    if (!c.ringing) {
        OnLoop([&] { EXPECT_TRUE(peerCall->Answer()); });
        ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << m_peer->Log();
        ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_Active, 30s)) << m_peer->Log();
    }

    zor::sip::test::SippOptions options;
    options.directory = m_dir.Path();
    options.name = "engine";
    options.scenario = EngineCallsUs();
    options.target = Me();
    options.seconds = 90;
    zor::sip::test::SippPeer engine(options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();

    // The engine's call makes a conference waiting to be accepted; baresip's
    // call is of its conversation.
    ASSERT_TRUE(WaitFor(
        [&] { return OnLoop([&] { return m_conferencing->conferences->GetCount() == 1; }); },
        30s))
        << engine.Failure();
    std::string conversation;
    OnLoop([&] {
        m_conference = m_conferencing->conferences->Snapshot().front();
        ASSERT_NE(m_conference->GetCall(), nullptr);
        EXPECT_NE(m_conference->GetCall(), peerCall);
        EXPECT_EQ(m_conference->GetConnectionState(), KDCCS_AcceptPending);
        // baresip's call came in as an ordinary one, the engine's with its
        // conference.
        EXPECT_EQ(m_global.Take(),
                  (std::vector<std::string>{
                      "incoming " + peerCall->GetCallId() + " -",
                      "incoming " + m_conference->GetCall()->GetCallId() + " " +
                          m_conference->GetID()}));
        conversation = m_conference->GetConversationID();
        ASSERT_FALSE(conversation.empty());
        peerCall->conversationId = conversation;
        m_conference->Accept();
    });

    ASSERT_TRUE(WaitFor(
        [&] { return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Active; }); },
        30s))
        << engine.Failure() << m_peer->Log();
    EXPECT_TRUE(WaitMode(zor::sip::KDCallMode_LocalHold, 30s)) << m_peer->Log();
    OnLoop([&] {
        EXPECT_EQ(m_conference->GetCall()->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(peerCall->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(peerCall->GetMode(), zor::sip::KDCallMode_LocalHold);
    });
    const std::string found =
        "Correlated call found. Conversation Id = " + conversation + ". Hold result = 1";
    const auto lines = m_log->Messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), found), 1) << testing::PrintToString(lines);

    // What baresip was answered and offered, in order.
    if (c.ringing) {
        ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << m_peer->Log();
    }
    std::vector<bool> answersHold;
    std::vector<bool> offersHold;
    EXPECT_TRUE(WaitFor(
        [&] {
            answersHold.clear();
            offersHold.clear();
            for (const auto& message : PeerReceived()) {
                if (message.StartsWith("SIP/2.0 200") &&
                    message.Header("CSeq").find("INVITE") != std::string::npos) {
                    answersHold.push_back(Holding(message.Body()));
                } else if (message.StartsWith("INVITE ")) {
                    offersHold.push_back(Holding(message.Body()));
                }
            }
            return answersHold.size() >= c.answersHold.size() &&
                   offersHold.size() >= c.offersHold.size();
        },
        20s))
        << m_peer->Log();
    EXPECT_EQ(answersHold, c.answersHold) << m_peer->Log();
    EXPECT_EQ(offersHold, c.offersHold) << m_peer->Log();

    OnLoop([&] { EXPECT_TRUE(m_conference->Leave()); });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
    ASSERT_NO_FATAL_FAILURE(PeerHangsUp());
}

INSTANTIATE_TEST_SUITE_P(Calls, CstaCorrelatedCallRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace conference::test
