// The desktop endpoint in real calls with baresip inside an isolated
// network with a veth pair: the call objects it makes, the codecs it offers
// and answers with, presentation with only "H264UC" offered, the call log
// it writes (read back with the sqlite3 command), the encryption policy of
// WebRTC calls over TLS and plain SIP; SIPp as the far end shows the
// provisioned line identity in "P-Preferred-Identity".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "DesktopCallFixture.h"
#include "IsolatedNetwork.h"
#include "MediaEngine/DesktopEndpointCall.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "calllog/CallLog.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/msproto/ProvisioningMngr.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// One m= section of an SDP body: its media, the encodings of its rtpmap
// lines (upper case) and its other attribute lines.
struct MediaSection {
    std::string media;
    std::string line;
    std::set<std::string> encodings;
    std::vector<std::string> attributes;
};

std::vector<MediaSection> Sections(const std::string& sdp) {
    std::vector<MediaSection> sections;
    std::istringstream lines(sdp);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("m=", 0) == 0) {
            MediaSection section;
            section.line = line;
            section.media = line.substr(2, line.find(' ') - 2);
            sections.push_back(section);
        } else if (!sections.empty() && line.rfind("a=rtpmap:", 0) == 0) {
            const std::size_t name = line.find(' ') + 1;
            sections.back().encodings.insert(Upper(line.substr(name, line.find('/', name) - name)));
        } else if (!sections.empty() && line.rfind("a=", 0) == 0) {
            sections.back().attributes.push_back(line.substr(2));
        }
    }
    return sections;
}

// The sections of `media`, in order.
std::vector<MediaSection> Of(const std::vector<MediaSection>& all, const std::string& media) {
    std::vector<MediaSection> found;
    std::copy_if(all.begin(), all.end(), std::back_inserter(found),
                 [&](const MediaSection& s) { return s.media == media; });
    return found;
}

// What a call told the sqlite3 command reads.
std::string Sqlite(const std::string& database, const std::string& query) {
    const auto result = zor::test::RunTool("sqlite3 -batch -noheader -separator '|' " +
                                               zor::test::ShellQuote(database) + " " +
                                               zor::test::ShellQuote(query) + " 2>&1",
                                           20);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// SIPp answering one call over TCP (our INVITEs outgrow UDP): 200 with a
// PCMU answer, then the BYE.
std::string AnsweringScenario() {
    return zor::sip::test::SippScenario(
        "  <recv request=\"INVITE\"/>\n"
        "  <send><![CDATA[\n"
        "SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]uas[call_number]\n"
        "[last_Call-ID:]\n[last_CSeq:]\n"
        "Contact: <sip:carol@[local_ip]:[local_port];transport=[transport]>\n"
        "Content-Type: application/sdp\nContent-Length: [len]\n\n"
        "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
        "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"
        "]]></send>\n"
        "  <recv request=\"ACK\"/>\n"
        "  <recv request=\"BYE\"/>\n"
        "  <send><![CDATA[\n"
        "SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
        "Content-Length: 0\n\n"
        "]]></send>\n",
        "answerer");
}

class EndpointBaresipRealPeer : public DesktopCallFixture {
protected:
    void SetUp() override {
        if (!HaveBaresip()) {
            GTEST_SKIP() << zor::sip::test::kBaresipMissing;
        }
    }

    // The last INVITE baresip received, or the last final answer to its own
    // INVITE: the SDP we offered or answered.
    std::string OurSdp(bool weCall) {
        std::string body;
        for (const auto& message : m_peer->Messages()) {
            const bool invite = message.StartsWith("INVITE ");
            const bool answer = message.StartsWith("SIP/2.0 200") &&
                                message.Header("CSeq").find("INVITE") != std::string::npos;
            if ((weCall ? invite : answer) && !message.Body().empty()) {
                body = message.Body();
            }
        }
        return body;
    }

    // The offered codec names of the endpoint's settings, upper case.
    std::set<std::string> OfferedInSettings(bool audio) {
        return OnDispatcher([&] {
            std::vector<endpoint::Codec> codecs;
            const auto& settings = m_endpoint->GetCodecSettings();
            if (audio) {
                settings->GetAudioCodecs(codecs);
            } else {
                settings->GetVideoCodecs(codecs);
            }
            std::set<std::string> names;
            for (const auto& codec : codecs) {
                if (codec.offered) {
                    names.insert(Upper(codec.name));
                }
            }
            return names;
        });
    }

    // The call-log events of the record of `callId`, in order.
    std::vector<std::string> RecordEvents(const std::string& callId) const {
        std::vector<std::string> found;
        for (const std::string& e : m_journal.CallLogEntries()) {
            if (e.size() > callId.size() &&
                e.compare(e.size() - callId.size() - 1, std::string::npos, " " + callId) == 0) {
                found.push_back(e);
            }
        }
        return found;
    }

    void SetOffered(const std::string& audio, const std::string& video) {
        OnDispatcher(
            [&] { ASSERT_TRUE(m_endpoint->GetCodecSettings()->SetOfferedCodecs(audio, video)); });
    }
};

// What the endpoint gave a call when it made it.
struct Equipment {
    bool desktopCall = false;
    bool textManager = false;
    bool presentationManager = false;
    bool videoWindowHolder = false;
    bool callLog = false;
};

// Both directions: each call is a desktop call with its text manager,
// presentation manager, video window holder and the endpoint's call log;
// after hang-up it has let its text manager go.
TEST_F(EndpointBaresipRealPeer, EachCallIsADesktopCallWithItsExtensions) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    for (const bool weCall : {true, false}) {
        SCOPED_TRACE(weCall ? "outgoing" : "incoming");
        const auto call = weCall ? EstablishOutgoing() : EstablishIncoming();
        ASSERT_NE(call, nullptr);
        const Equipment equipment = OnDispatcher([&] {
            Equipment e;
            const auto* desktop = dynamic_cast<endpoint::desktop_endpoint_call*>(call.get());
            e.desktopCall = desktop != nullptr && desktop->GetEndpoint() == m_endpoint.get();
            e.textManager = call->GetTextManager() != nullptr;
            e.presentationManager = call->GetPresentationManager() != nullptr;
            e.videoWindowHolder = call->GetVideoWindowHolder() != nullptr;
            e.callLog = call->GetCallLog() != nullptr &&
                        call->GetCallLog() == m_endpoint->GetCallLog().get();
            return e;
        });
        EXPECT_TRUE(equipment.desktopCall);
        EXPECT_TRUE(equipment.textManager);
        EXPECT_TRUE(equipment.presentationManager);
        EXPECT_TRUE(equipment.videoWindowHolder);
        EXPECT_TRUE(equipment.callLog);
        ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
        EXPECT_TRUE(WaitOnDispatcher([&] { return call->GetTextManager() == nullptr; }, 5s));
    }
}

// The audio codecs of our offer are those the codec settings offer; our
// answer to baresip's offer (PCMU, PCMA, G722, opus) keeps only those.
TEST_F(EndpointBaresipRealPeer, OffersAndAnswersTheCodecsTheSettingsOffer) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    auto options = PeerOptions();
    options.extraConfig = "module\topus.so\nmodule\tg722.so\n";
    ASSERT_NO_FATAL_FAILURE(StartPeer(options));
    struct Row {
        const char* audio;
        bool weCall;
    };
    const Row rows[] = {
        {"PCMU", true},
        {"opus,G722,PCMA", true},
        {"PCMA", false},
        {"opus,PCMU", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.audio) + (row.weCall ? " outgoing" : " incoming"));
        SetOffered(row.audio, "H264");
        const std::set<std::string> offered = OfferedInSettings(true);
        ASSERT_FALSE(offered.empty());
        const auto call = row.weCall ? EstablishOutgoing() : EstablishIncoming();
        ASSERT_NE(call, nullptr);
        const auto audio = Of(Sections(OurSdp(row.weCall)), "audio");
        ASSERT_EQ(audio.size(), 1U) << OurSdp(row.weCall);
        std::set<std::string> seen = audio[0].encodings;
        // Events and comfort noise come with the codecs, named or not.
        seen.erase("TELEPHONE-EVENT");
        seen.erase("CN");
        std::set<std::string> expected = offered;
        expected.erase("TELEPHONE-EVENT");
        if (!row.weCall) {
            // Of baresip's offer only ours stay; it offered all four.
            std::erase_if(expected, [](const std::string& name) {
                return name != "PCMU" && name != "PCMA" && name != "G722" && name != "OPUS";
            });
        }
        EXPECT_EQ(seen, expected) << OurSdp(row.weCall);
        ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
    }
}

// With "H264UC" the only video codec offered, a call offers no
// presentation: BFCP and dual video off and no BFCP line in its INVITE;
// with "H264" offered as well the call keeps BFCP as the networking set it
// (on here) and its INVITE carries the BFCP line.
TEST_F(EndpointBaresipRealPeer, OnlyH264UCOffersNoPresentation) {
    VELMORA_NET_ISOLATED(.veth = true);
    StoreNetworking(NW_ENABLE_BFCP, 1L);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    struct Row {
        const char* video;
        bool presentation;
    };
    const Row rows[] = {{"H264UC", false}, {"H264UC,H264", true}, {"H264", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.video);
        SetOffered("PCMU", row.video);
        const auto call = PlaceCall(m_peer->Uri());
        ASSERT_NE(call, nullptr);
        ASSERT_FALSE(m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) << PeerLog();
        const bool bfcp = OnDispatcher([&] { return call->IsBfcpEnabled(); });
        const bool dualVideo = OnDispatcher([&] { return call->IsTollanDualVideo(); });
        const std::string sdp = OurSdp(true);
        const auto sections = Sections(sdp);
        const auto application = Of(sections, "application");
        const bool bfcpLine =
            std::any_of(application.begin(), application.end(),
                        [](const auto& s) { return s.line.find("BFCP") != std::string::npos; });
        EXPECT_EQ(bfcp, row.presentation);
        EXPECT_EQ(bfcpLine, row.presentation) << sdp;
        if (!row.presentation) {
            EXPECT_FALSE(dualVideo);
        }
        // The main video line offers what the settings offer.
        const auto video = Of(sections, "video");
        ASSERT_EQ(video.size(), 1U) << sdp;
        EXPECT_EQ(video[0].encodings.count("H264"), row.presentation ? 1U : 0U) << sdp;
        EXPECT_EQ(video[0].encodings.count("X-H264UC"),
                  std::string(row.video).find("H264UC") != std::string::npos ? 1U : 0U)
            << sdp;
        ASSERT_TRUE(m_peer->Hangup().ok) << PeerLog();
        ASSERT_TRUE(WaitState(call, zor::sip::FINISHED)) << State(call);
    }
}

// After hang-up, the sqlite3 command reads each call's row in the profile's
// CallLog.db: its identifier the one the record events carried, its
// Call-ID, direction and far end, and baresip's user agent.
TEST_F(EndpointBaresipRealPeer, CallLogRowsMatchTheRecordEvents) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    for (const bool weCall : {true, false}) {
        SCOPED_TRACE(weCall ? "outgoing" : "incoming");
        const auto call = weCall ? EstablishOutgoing() : EstablishIncoming();
        ASSERT_NE(call, nullptr);
        const std::string callId = OnDispatcher([&] { return call->GetCallInfo().callId; });
        const std::size_t before = RecordEvents(callId).size();
        ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
        // The hang-up's save is reported once the queue has written it.
        ASSERT_TRUE(m_journal.WaitFor(
            [&](const std::vector<std::string>&) { return RecordEvents(callId).size() > before; },
            10s))
            << ::testing::PrintToString(m_journal.Entries());
        // One record, created once: every event names its identifier.
        const std::vector<std::string> events = RecordEvents(callId);
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events[0].rfind("created ", 0), 0U) << ::testing::PrintToString(events);
        const std::string id = events[0].substr(8, events[0].find(' ', 8) - 8);
        for (std::size_t i = 1; i < events.size(); ++i) {
            EXPECT_EQ(events[i], "updated " + id + " " + callId);
        }
        // The row as the hang-up left it: stored times in order (seconds
        // since 1900 read as signed 32-bit, so negative today), and the
        // far end's products (from its Server header when it answered us, its
        // User-Agent when it called).
        const std::string row =
            Sqlite(ProfilePath("CallLog.db"),
                   "SELECT c.id, c.outbound, c.callID, c.finish <> 0 AND c.finish >= c.accept AND "
                   "c.accept >= c.start AND c.start <> 0, substr(s.remoteSIPServer || "
                   "s.remoteSIPUserAgent, 1, 7) "
                   "FROM CallInfo c LEFT JOIN SignalingInfo s ON s.call_id = c.id "
                   "WHERE c.callID = '" +
                       callId + "';");
        EXPECT_EQ(row, id + "|" + (weCall ? "1" : "0") + "|" + callId + "|1|baresip\n") << Sqlite(
            ProfilePath("CallLog.db"), "SELECT * FROM CallInfo; SELECT * FROM SignalingInfo;");
    }
}

// In the Lync mode, a provisioned line URI becomes the second address of
// the INVITE's "P-Preferred-Identity" unless the telephony mode is "Rcc";
// SIPp, as the far end, shows what it received.
TEST_F(EndpointBaresipRealPeer, LineUriIsAPreferredIdentityUnlessRcc) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    StoreNetworking(NW_SIP_COMPATIBILITY_MODE, static_cast<long>(KDCM_LyncServer));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    // The process's provisioning manager, as the self subscription fills it.
    const auto provisioning = OnDispatcher([] { return zor::msproto::ProvisioningMngr::Obtain(); });
    constexpr const char* kLine = "<sip:+15551234567@example.com;user=phone>";
    struct Row {
        const char* mode;
        bool identity;
    };
    const Row rows[] = {{"Uc", true}, {"Rcc", false}, {"", true}};
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("mode \"") + row.mode + "\"");
        OnDispatcher([&] { provisioning->SetUserProperties(row.mode, kLine); });
        zor::sip::test::SippOptions options;
        options.directory = m_dir.Path();
        options.name = "answerer" + std::to_string(++run);
        options.scenario = AnsweringScenario();
        options.transport = "t1";
        options.seconds = 60;
        zor::sip::test::SippPeer sipp(std::move(options));
        ASSERT_TRUE(sipp.Started());
        const auto call = PlaceCall("sip:carol@127.0.0.1:" + std::to_string(sipp.Port()));
        ASSERT_NE(call, nullptr);
        ASSERT_TRUE(WaitState(call, zor::sip::ESTABLISHED)) << sipp.Failure();
        ASSERT_TRUE(HangUp(call));
        ASSERT_EQ(sipp.Wait(30s), 0) << sipp.Failure();
        std::string invite;
        for (const auto& entry : zor::sip::test::ReadSippTrace(sipp.TracePath())) {
            if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
                invite = entry.text;
            }
        }
        ASSERT_FALSE(invite.empty()) << sipp.Failure();
        // Its addresses in order, over all its header lines.
        std::vector<std::string> addresses;
        std::istringstream lines(invite);
        for (std::string line; std::getline(lines, line);) {
            constexpr std::string_view kName = "P-Preferred-Identity:";
            if (line.rfind(kName, 0) != 0) {
                continue;
            }
            std::istringstream values(line.substr(kName.size()));
            for (std::string value; std::getline(values, value, ',');) {
                value.erase(0, value.find_first_not_of(' '));
                value.erase(value.find_last_not_of(" \r") + 1);
                addresses.push_back(value);
            }
        }
        // Our own identity first, then the line.
        ASSERT_EQ(addresses.size(), row.identity ? 2U : 1U) << invite;
        EXPECT_NE(addresses[0], kLine);
        if (row.identity) {
            EXPECT_EQ(addresses[1], kLine);
        }
        ASSERT_TRUE(WaitState(call, zor::sip::FINISHED));
    }
}

// The encryption policy of outgoing WebRTC calls, with the SIP core on TLS
// (secure transport mode 1) or on plain transports only: a call is made only
// with SRTP offered, and over plain SIP only when SRTP without TLS is
// allowed. A refused call throws and adds nothing to the collection; a made
// one sends its INVITE, which baresip receives (over TLS with TLS on).
class WebRtcPolicyRealPeer : public EndpointBaresipRealPeer,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(WebRtcPolicyRealPeer, OutgoingWebRtcCallsFollowTheEncryptionPolicy) {
    const bool tls = GetParam();
    VELMORA_NET_ISOLATED(.veth = true);
    if (tls) {
        ASSERT_NO_FATAL_FAILURE(UseTls());
    }
    StoreNetworking(NW_SECURE_SIP_TRANSPORT, tls ? 1L : 0L);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    constexpr long kOffers = 1, kAnswers = 2, kWithoutTls = 16;
    struct Row {
        long policy;
        bool made;
    };
    const Row rows[] = {
        {0, false},
        {kAnswers, false},
        {kAnswers | kWithoutTls, false},
        {kOffers, tls},
        {kOffers | kWithoutTls, true},
    };
    const std::string uri = tls ? PeerTlsUri() : m_peer->Uri();
    for (const Row& row : rows) {
        SCOPED_TRACE("policy " + std::to_string(row.policy));
        std::string refusal;
        const auto [call, before, after] = OnDispatcher([&] {
            endpoint::NetworkingImpl::getInstancePtr()->SetMediaEncryptionPolicy(
                static_cast<KDMediaEncryptionPolicy>(row.policy));
            const std::size_t count = m_endpoint->GetCalls()->GetCount();
            std::shared_ptr<EndpointCall> made;
            try {
                made = m_endpoint->CreateCall(std::string(), zor::sip::SIP_WEBRTC);
                if (made != nullptr) {
                    EXPECT_TRUE(made->setRemoteAddress(uri, std::string()));
                    EXPECT_TRUE(made->InviteNoActiveCall());
                }
            } catch (const std::logic_error& e) {
                refusal = e.what();
            }
            return std::make_tuple(made, count, m_endpoint->GetCalls()->GetCount());
        });
        if (!row.made) {
            EXPECT_EQ(call, nullptr);
            EXPECT_EQ(refusal, "Create a new webrtc call failed due to encryption policy");
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_NE(call, nullptr) << refusal;
        EXPECT_EQ(after, before + 1);
        // baresip receives the INVITE, whatever it then makes of its media.
        const std::string callId = OnDispatcher([&] { return call->GetCallInfo().callId; });
        std::string via;
        for (const auto end = std::chrono::steady_clock::now() + 30s;
             via.empty() && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms)) {
            for (const auto& message : m_peer->Messages()) {
                if (message.StartsWith("INVITE ") && message.Header("Call-ID") == callId) {
                    via = message.Header("Via");
                }
            }
        }
        ASSERT_FALSE(via.empty()) << PeerLog();
        EXPECT_EQ(via.rfind(tls ? "SIP/2.0/TLS " : "SIP/2.0/", 0), 0U) << via;
        OnDispatcher([&] { call->Hangup(); });
        ASSERT_TRUE(WaitState(call, zor::sip::FINISHED)) << State(call);
    }
}

// Incoming WebRTC calls (baresip offering ICE and DTLS-SRTP) are judged by
// the SRTP answering switch, not the offering one: a refused call never
// reaches the collection and baresip's call closes; a taken one rings here.
TEST_P(WebRtcPolicyRealPeer, IncomingWebRtcCallsFollowTheAnsweringSwitch) {
    const bool tls = GetParam();
    VELMORA_NET_ISOLATED(.veth = true);
    if (tls) {
        ASSERT_NO_FATAL_FAILURE(UseTls());
    }
    StoreNetworking(NW_SECURE_SIP_TRANSPORT, tls ? 1L : 0L);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    auto options = PeerOptions();
    options.extraConfig += "module\tice.so\nmodule\tdtls_srtp.so\n";
    options.accountParams = ";medianat=ice;mediaenc=dtls_srtp";
    ASSERT_NO_FATAL_FAILURE(StartPeer(options));
    constexpr long kOffers = 1, kAnswers = 2, kWithoutTls = 16;
    struct Row {
        long policy;
        bool taken;
    };
    const Row rows[] = {
        {kOffers | kWithoutTls, false},
        {kAnswers, tls},
        {kAnswers | kWithoutTls, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("policy " + std::to_string(row.policy));
        const std::size_t before = OnDispatcher([&] {
            endpoint::NetworkingImpl::getInstancePtr()->SetMediaEncryptionPolicy(
                static_cast<KDMediaEncryptionPolicy>(row.policy));
            return m_endpoint->GetCalls()->GetCount();
        });
        if (!row.taken) {
            ASSERT_TRUE(m_peer->Dial(OurUri(tls ? "tls" : "")).ok) << PeerLog();
            ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << PeerLog();
            EXPECT_EQ(OnDispatcher([&] { return m_endpoint->GetCalls()->GetCount(); }), before);
            // We refused it: the INVITE service answers 406 when no call was
            // made for the request.
            std::string answer;
            for (const auto& message : m_peer->Messages()) {
                if (message.StartsWith("SIP/2.0 ") &&
                    message.Header("CSeq").find("INVITE") != std::string::npos) {
                    answer = message.StartLine();
                }
            }
            EXPECT_EQ(answer, "SIP/2.0 406 Not acceptable") << PeerLog();
            continue;
        }
        const auto call = ReceiveCall(OurUri(tls ? "tls" : ""));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(OnDispatcher([&] { return call->subType; }), zor::sip::SIP_WEBRTC);
        ASSERT_TRUE(HangUp(call));
        ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << PeerLog();
        ASSERT_TRUE(WaitState(call, zor::sip::FINISHED)) << State(call);
    }
}

INSTANTIATE_TEST_SUITE_P(SipTransport, WebRtcPolicyRealPeer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace mediaengine::test
