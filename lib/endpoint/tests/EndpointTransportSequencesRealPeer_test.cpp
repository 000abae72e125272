// The endpoint's own SIP services (its INVITE service and incoming policy)
// on one standalone server that the core reaches over UDP, TCP and TLS,
// against baresip: a call over one transport leaves the server reachable on
// every transport it listens on.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_include) && __has_include(<sanitizer/allocator_interface.h>) && \
    (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#include <sanitizer/allocator_interface.h>
#define VELMORA_ALLOCATED_BYTES() __sanitizer_get_current_allocated_bytes()
#endif

#include "BaresipPeer.h"
#include "IncomingPolicyTestHost.h"
#include "IsolatedNetwork.h"
#include "SippCallFixture.h"
#include "TlsPeers.h"
#include "endpoint/CertificateAcceptorImpl.h"
#include "endpoint/CertificateProviderImpl.h"
#include "endpoint/EndpointSipServices.h"
#include "zor/net/Certificate.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipTLSChannel.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

// The endpoint's incoming calls made as media calls, kept in the
// endpoint's call list.
class MediaIncomingCalls : public IncomingCalls {
public:
    MediaIncomingCalls(MediaEndpoint& endpoint, TestCalls& calls)
        : m_endpoint(endpoint), m_calls(calls) {}
    std::size_t CountRingingCalls() const override {
        std::size_t ringing = 0;
        for (const auto& call : m_calls.calls) {
            ringing += call->GetState() == zor::sip::RECV_RINGING ? 1 : 0;
        }
        return ringing;
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCall(
        const zor::sip::SipInviteService& service, zor::sip::SIPSubType kind) override {
        auto call = std::static_pointer_cast<MediaCall>(m_endpoint.CreateCallObject(service, kind));
        m_calls.calls.push_back(call);
        return call->getInviteRequestAcceptorPtr();
    }

private:
    MediaEndpoint& m_endpoint;
    TestCalls& m_calls;
};

// The services' host with the fixture's hardware handler.
class Host : public TestServicesHost {
public:
    HardwareHandler* handler = nullptr;
    HardwareHandler* GetHardwareHandler() const override { return handler; }
};

enum class Transport { Udp, Tcp, Tls };

const char* Name(Transport t) {
    return t == Transport::Udp ? "UDP" : t == Transport::Tcp ? "TCP" : "TLS";
}

class EndpointTransportSequencesRealPeer : public SippCallFixture<MediaEndpoint> {
protected:
    EndpointTransportSequencesRealPeer() : SippCallFixture(m_recorder) {}

    void SetUp() override {
        SippCallFixture::SetUp();
        if (!zor::sip::test::HaveBaresip()) {
            GTEST_SKIP() << zor::sip::test::kBaresipMissing;
        }
    }
    void TearDown() override {
        m_peer.reset();
        if (m_ep != nullptr) {
            OnLoop([&] {
                for (const auto& call : m_parts->calls->calls) {
                    call->Terminate();
                }
                m_server.reset();
            });
        }
        SippCallFixture::TearDown();
        SipTLSChannel::SetTrustedCAFile(std::string());
    }

    // The core on UDP and TCP, a TLS listener of its own port, and one
    // server with the endpoint's services for alice on all three.
    void StartAll() {
        ASSERT_NO_FATAL_FAILURE(Begin([] {}, 3));
        m_pki = std::make_unique<zor::net::test::TestPki>();
        const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        const std::string ours = m_pki->Issue("us", "/CN=127.0.0.1", names);
        const std::string theirs = m_pki->Issue("baresip", "/CN=127.0.0.1", names);
        auto keyOf = [](const std::string& pem) { return pem.substr(0, pem.size() - 4) + ".key"; };
        m_peerPem = m_dir.Path() + "/baresip-tls.pem";
        zor::test::WriteWholeFile(
            m_peerPem, zor::net::test::Slurp(theirs) + zor::net::test::Slurp(keyOf(theirs)));
        SipTLSChannel::SetTrustedCAFile(m_pki->RootCert());
        m_tlsPort = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_tlsPort, 0);
        const auto certificate = std::make_shared<zor::net::Certificate>(
            zor::net::test::Slurp(ours), zor::net::test::Slurp(keyOf(ours)));
        ASSERT_TRUE(certificate->IsInitialized());
        const bool added = OnLoop([&] {
            auto networking = zor::base::SettingsIO::CreateDummySettingsIO("Networking");
            long error = 0;
            networking.WriteBoolean(CertificateAcceptorImpl::kEnableTlsByIpKey, true, error);
            SipCore& core = *SipCore::g_pCore;
            core.m_certificateAcceptor = std::make_shared<CertificateAcceptorImpl>(networking);
            core.m_certificateProvider = std::make_shared<CertificateProviderImpl>(certificate);
            core.m_nSecureTransport = 1;
            const int plain = core.m_nTransports;
            core.m_nTransports = 0;
            const auto local =
                zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_tlsPort));
            const bool ok =
                core.addChannels(SipHost(), SipPort(), SipPort(m_tlsPort), local, local, true);
            core.m_nTransports = plain;
            return ok;
        });
        ASSERT_TRUE(added);
        OnLoop([&] {
            m_host.handler = m_handler.get();
            m_host.contactUser = "alice";
            m_host.contactUrl = "sip:127.0.0.1:" + std::to_string(m_port);
            m_host.secureContactUrl = "sip:127.0.0.1:" + std::to_string(m_tlsPort) +
                                      ";transport=tls";
            m_incoming = std::make_unique<MediaIncomingCalls>(*m_ep, *m_parts->calls);
            m_host.collection = m_incoming.get();
            // As the endpoint makes it: its plain contact answers UDP; the
            // addresses of its TCP and TLS listeners are identities of its.
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
            m_server->RemoveAllIdentities();
            m_server->AddIdentity(zor::sip::test::MakeAddress(Target(Transport::Tcp)));
            m_server->AddIdentity(zor::sip::test::MakeAddress(Target(Transport::Tls)));
            InstallEndpointSipServices(*m_server, m_host);
        });
        zor::sip::test::BaresipOptions options;
        options.directory = m_dir.Path() + "/baresip";
        std::filesystem::create_directories(options.directory);
        options.seconds = 240;
        options.extraConfig = "sip_certificate\t" + m_peerPem + "\nsip_cafile\t" +
                              m_pki->RootCert() + "\n";
        options.accountParams = ";audio_codecs=PCMU";
        m_peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(m_peer->Ready()) << m_peer->Log();
    }

    std::string Target(Transport t) const {
        switch (t) {
            case Transport::Udp:
                return "sip:alice@" + Me();
            case Transport::Tcp:
                return "sip:alice@" + Me() + ";transport=tcp";
            case Transport::Tls:
                return "sip:alice@127.0.0.1:" + std::to_string(m_tlsPort) + ";transport=tls";
        }
        return {};
    }

    // baresip calls us over `t`; we answer, and baresip hangs up once both
    // sides have the call established.
    void Call(Transport t) {
        SCOPED_TRACE(Name(t));
        const std::size_t before = OnLoop([&] { return m_parts->calls->calls.size(); });
        ASSERT_TRUE(m_peer->Dial(Target(t)).ok) << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return m_parts->calls->calls.size() > before; }, 20s))
            << Answers() << m_peer->Log();
        std::shared_ptr<EndpointCall> call;
        ASSERT_TRUE(WaitFor(
            [&] {
                call = m_parts->calls->calls.back();
                return call->GetState() == zor::sip::RECV_RINGING;
            },
            20s))
            << m_peer->Log();
        OnLoop([&] {
            m_handler->SetState(HardwareHandler::State::HardwareInitializing);
            EXPECT_TRUE(call->Answer());
            m_handler->SetState(HardwareHandler::State::MediaActive);
        });
        ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 20s).type.empty())
            << Answers() << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return call->GetState() == zor::sip::ESTABLISHED; }, 20s))
            << m_peer->Log();
        ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
        ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 20s).type.empty()) << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return call->GetState() == zor::sip::FINISHED; }, 20s))
            << m_peer->Log();
    }

    // The final answers baresip received to its INVITEs, for failure messages.
    std::string Answers() const {
        std::string text = "answers to baresip's INVITEs:";
        for (const auto& message : m_peer->Messages()) {
            if (message.StartsWith("SIP/2.0 ") &&
                message.Header("CSeq").find("INVITE") != std::string::npos) {
                text += " " + message.StartLine();
            }
        }
        return text + "\n";
    }

    StateRecorder m_recorder;
    Host m_host;
    std::unique_ptr<MediaIncomingCalls> m_incoming;
    std::unique_ptr<zor::net::test::TestPki> m_pki;
    std::string m_peerPem;
    std::uint16_t m_tlsPort = 0;
    std::unique_ptr<zor::sip::test::BaresipPeer> m_peer;
};

struct Sequence {
    Transport first;
    Transport second;
};

class TransportSequencesRealPeer : public EndpointTransportSequencesRealPeer,
                          public ::testing::WithParamInterface<Sequence> {};

// A transport then another one, then a call over UDP as a softphone places
// it by default: each row on an endpoint of its own.
TEST_P(TransportSequencesRealPeer, CallOverOneTransportLeavesEveryTransportReachable) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(Call(GetParam().first));
    ASSERT_NO_FATAL_FAILURE(Call(GetParam().second));
    ASSERT_NO_FATAL_FAILURE(Call(Transport::Udp));
}

// One INVITE over TCP to 127.0.0.1:`port` with an offer of `lines` audio
// descriptions; the first final response's start line and Warning, then
// the ACK of it. Empty on a time-out.
struct FinalAnswer {
    std::string status;
    std::string warning;
};

FinalAnswer InviteOverTcp(std::uint16_t port, std::size_t lines) {
    FinalAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return answer;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return answer;
    }
    sockaddr_in me{};
    socklen_t length = sizeof me;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &length);
    const std::string from = "127.0.0.1:" + std::to_string(ntohs(me.sin_port));
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    for (std::size_t i = 0; i < lines; ++i) {
        sdp += "m=audio " + std::to_string(20000 + 2 * (i % 20000)) + " RTP/AVP 0\r\n";
    }
    const std::string target = "sip:alice@127.0.0.1:" + std::to_string(port) + ";transport=tcp";
    auto request = [&](const std::string& method, const std::string& body) {
        return method + " " + target + " SIP/2.0\r\nVia: SIP/2.0/TCP " + from +
               ";branch=z9hG4bKmany1\r\nMax-Forwards: 70\r\nFrom: <sip:mallory@127.0.0.1>;tag=m1"
               "\r\nTo: <" + target + ">" + (method == "ACK" ? ";tag=[to]" : "") +
               "\r\nCall-ID: many@127.0.0.1\r\nCSeq: 1 " + method +
               "\r\nContact: <sip:mallory@" + from + ";transport=tcp>\r\n" +
               (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string invite = request("INVITE", sdp);
    for (std::size_t sent = 0; sent < invite.size();) {
        const ssize_t n = ::send(fd, invite.data() + sent, invite.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return answer;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answer.status.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        // Every response here is without a body.
        for (std::size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
            const std::string message = received.substr(0, end + 2);
            received.erase(0, end + 4);
            if (message.rfind("SIP/2.0 1", 0) == 0) {
                continue;
            }
            answer.status = message.substr(0, message.find("\r\n"));
            if (const auto at = message.find("\r\nWarning: "); at != std::string::npos) {
                answer.warning = message.substr(at + 11, message.find("\r\n", at + 2) - at - 11);
            }
            std::string toTag;
            if (const auto at = message.find(";tag=", message.find("\r\nTo: "));
                at != std::string::npos) {
                toTag = message.substr(at + 5, message.find_first_of(";\r", at + 5) - at - 5);
            }
            std::string ack = request("ACK", "");
            ack.replace(ack.find("[to]"), 4, toTag);
            ::send(fd, ack.data(), ack.size(), MSG_NOSIGNAL);
            break;
        }
    }
    ::close(fd);
    return answer;
}

// An offer of ten thousand media descriptions over TCP is refused at once
// and costs nothing lasting; calls over TCP and UDP are taken after it.
TEST_F(EndpointTransportSequencesRealPeer, OfferOfTenThousandLinesIsRefusedAndCallsGoOn) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(Call(Transport::Tcp));
#ifdef VELMORA_ALLOCATED_BYTES
    const std::size_t before = VELMORA_ALLOCATED_BYTES();
#endif
    const auto start = std::chrono::steady_clock::now();
    const FinalAnswer answer = InviteOverTcp(m_port, 10000);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.status, "SIP/2.0 488 Not acceptable here");
    EXPECT_NE(answer.warning.find("399 "), std::string::npos) << answer.warning;
    EXPECT_NE(answer.warning.find("\"Too many media descriptions\""), std::string::npos)
        << answer.warning;
    RecordProperty("refusal_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    OnLoop([&] { EXPECT_TRUE(m_parts->calls->calls.size() == 1U); });
#ifdef VELMORA_ALLOCATED_BYTES
    // The refused request and its transaction are gone once the ACK is in.
    ASSERT_TRUE(WaitFor([&] { return VELMORA_ALLOCATED_BYTES() < before + 2 * 1024 * 1024; }, 10s))
        << "allocated before " << before << ", now " << VELMORA_ALLOCATED_BYTES();
#endif
    ASSERT_NO_FATAL_FAILURE(Call(Transport::Tcp));
    ASSERT_NO_FATAL_FAILURE(Call(Transport::Udp));
}

INSTANTIATE_TEST_SUITE_P(Rows, TransportSequencesRealPeer,
                         ::testing::Values(Sequence{Transport::Udp, Transport::Tcp},
                                           Sequence{Transport::Udp, Transport::Tls},
                                           Sequence{Transport::Tcp, Transport::Udp},
                                           Sequence{Transport::Tcp, Transport::Tls},
                                           Sequence{Transport::Tls, Transport::Udp},
                                           Sequence{Transport::Tls, Transport::Tcp}),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                             return std::string(Name(info.param.first)) + "Then" +
                                    Name(info.param.second);
                         });

}  // namespace
}  // namespace endpoint::test
