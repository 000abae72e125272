#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "bfcp/BfcpMessage.h"
#include "bfcp/BfcpTokenControl.h"
#include "bfcp/BfcpTransport.h"
#include "presentation/BfcpPresentationMediaControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/RTPacketIO.h"

namespace presentation {
namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::FakePresentationCallControl;
using zor::mediaengine::test::ScriptedPresentationStream;
using zor::mediaengine::test::SessionWith;
using zor::net::inet_address;
using zor::net::test::LogCapture;

// A packet socket with fixed local ports and no dispatcher: attaching runs
// inline and nothing goes out.
class PortsIO : public zor::net::RTPacketIO {
public:
    PortsIO() : RTPacketIO("ports", nullptr) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    inet_address getLocalIPv4Address() const override {
        return inet_address(std::array<std::uint8_t, 4>{127, 0, 0, 1}, 40000);
    }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_none; }
    inet_address getLocalIPv6Address() const override {
        return inet_address(
            std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 40002);
    }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_none; }
};

inet_address V4(std::uint16_t port) {
    return inet_address(std::array<std::uint8_t, 4>{127, 0, 0, 1}, port);
}
inet_address V6(std::uint16_t port) {
    return inet_address(
        std::array<std::uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 0,
        port);
}

std::shared_ptr<bfcp::BfcpMessage> Peer(int primitive, int transactionId) {
    auto m = std::make_shared<bfcp::BfcpMessage>();
    m->SetPrimitive(primitive);
    m->SetConferenceId(1);
    m->SetUserId(2);
    m->SetTransactionId(transactionId);
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(1);
    m->AddAttribute(floor);
    return m;
}

class PresentationBfcpTest : public zor::net::test::DispatcherFixture {
protected:
    template <class F>
    auto OnLoop(F f) {
        return m_dispatcher->SyncCall(std::move(f));
    }

    // A BFCP stream with the given transport type and local role, and a
    // call whose session has a presentation stream with a remote port.
    void Make(zor::net::InetTransportType type, std::int32_t role, inet_address remote = V4(5070)) {
        auto channels = std::make_shared<endpoint::StreamTransportChannels>(
            type, nullptr, std::make_shared<PortsIO>(), nullptr);
        m_bfcp = std::make_unique<endpoint::BfcpApplicationStream>(channels, "UDP/BFCP");
        m_bfcp->SetRemoteRtpAddress(remote);
        m_bfcp->SetFloorControlRole(role);
        m_bfcp->SetFloorId(role == endpoint::BfcpApplicationStream::S_ONLY ? 1 : 0x10003);
        m_bfcp->SetConferenceId(role == endpoint::BfcpApplicationStream::S_ONLY ? 1 : 77);
        m_bfcp->SetUserId(role == endpoint::BfcpApplicationStream::S_ONLY ? 2 : 9);
        m_presentation = std::make_shared<ScriptedPresentationStream>();
        m_presentation->SetRemoteRtpAddress(V4(5072));
        m_call.session = SessionWith(m_presentation);
        OnLoop([&] {
            m_control = std::make_unique<BfcpPresentationMediaControl>(m_call, *m_bfcp,
                                                                       m_networkDispatcher);
            m_control->OutgoingPresentationStateChanged.connect(
                [this](KDPresentationState s, KDPresentationReasonCode rc) {
                    m_changes.push_back("out:" + std::to_string(s) + "/" + std::to_string(rc));
                });
            m_control->IncomingPresentationStateChanged.connect(
                [this](KDPresentationState s, KDPresentationReasonCode rc) {
                    m_changes.push_back("in:" + std::to_string(s) + "/" + std::to_string(rc));
                });
            m_control->IncomingPresentationRequest.connect([this] { m_changes.push_back("req"); });
            m_control->init();
        });
    }
    void TearDown() override {
        OnLoop([&] {
            if (m_control) {
                m_control->deinit();
            }
            m_control.reset();
        });
    }
    BfcpTokenControl* Floor() {
        return dynamic_cast<BfcpTokenControl*>(m_control->GetTokenControl().get());
    }
    void Receive(const std::shared_ptr<bfcp::BfcpMessage>& m) {
        OnLoop([&] { Floor()->OnReceived(*m); });
        Settle();
    }
    std::vector<std::string> Changes() { return std::exchange(m_changes, {}); }

    FakePresentationCallControl m_call;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_networkDispatcher;
    std::unique_ptr<endpoint::BfcpApplicationStream> m_bfcp;
    std::shared_ptr<ScriptedPresentationStream> m_presentation;
    std::unique_ptr<BfcpPresentationMediaControl> m_control;
    std::vector<std::string> m_changes;
};

TEST_F(PresentationBfcpTest, FloorControlFollowsTheStream) {
    struct Case {
        zor::net::InetTransportType type;
        std::int32_t role;
        inet_address remote;
        bool server;
        bool tcp;
        inet_address local;
        std::uint16_t floorId;
    };
    const Case cases[] = {
        {zor::net::ITT_UDP, endpoint::BfcpApplicationStream::S_ONLY, V4(5070), true, false,
         inet_address(AF_INET, 40000), 1},
        {zor::net::ITT_TCP_PASSIVE, endpoint::BfcpApplicationStream::C_ONLY, V4(5070), false, true,
         inet_address(AF_INET, 40000), 3},
        {zor::net::ITT_TCP_ACTIVE, endpoint::BfcpApplicationStream::C_S, V6(5070), false, true,
         inet_address(AF_INET6, 40002), 3},
        {zor::net::ITT_UDP, endpoint::BfcpApplicationStream::C_S, V6(5070), false, false,
         inet_address(AF_INET6, 40002), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Make(c.type, c.role, c.remote);
        OnLoop([&] {
            EXPECT_EQ(m_control->GetType(), PresentationMediaControlType::BFCP);
            EXPECT_EQ(static_cast<int>(m_control->GetType()), 1);
            auto* floor = Floor();
            ASSERT_NE(floor, nullptr);
            EXPECT_EQ(floor->IsServerRole(), c.server);
            EXPECT_EQ(floor->GetFloorId(), c.floorId);
            const auto transport = floor->GetTransport();
            EXPECT_EQ(transport->GetLocalAddress(), c.local);
            EXPECT_EQ(transport->GetRemoteAddress(), c.remote);
            EXPECT_EQ(transport->IsDatagram(), !c.tcp);
            EXPECT_TRUE(transport->IsConnected());
            m_control->deinit();
            EXPECT_FALSE(m_control->GetTokenControl());
            EXPECT_FALSE(transport->IsConnected());
        });
    }
}

TEST_F(PresentationBfcpTest, UnknownTransportTypeGivesNoFloorControl) {
    LogCapture log("presentation.BFCPPresentationMediaControl", zor::log::Priority::Warn);
    Make(zor::net::ITT_UNKNOWN, endpoint::BfcpApplicationStream::C_S);
    OnLoop([&] { EXPECT_FALSE(m_control->GetTokenControl()); });
    EXPECT_EQ(log.Count("Failed to create transport for BFCP token control"), 1u);
    // It still runs, without messages.
    OnLoop([&] { EXPECT_TRUE(m_control->StartOutgouingPresentation()); });
    EXPECT_EQ(Changes(), std::vector<std::string>{"out:2/0"});
}

TEST_F(PresentationBfcpTest, EnoughResourcesNeedsAPresentationStreamWithAPort) {
    Make(zor::net::ITT_UDP, endpoint::BfcpApplicationStream::S_ONLY);
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool enough;
    };
    const Case cases[] = {
        {"port", [] {}, true},
        {"port 0", [&] { m_presentation->SetRemoteRtpAddress(V4(0)); }, false},
        {"placeholder",
         [&] {
             auto session = std::make_shared<endpoint::Session>();
             auto placeholder = std::make_shared<endpoint::DisabledStream>(m_presentation.get());
             placeholder->SetRemoteRtpAddress(V4(5072));
             session->AddStream(placeholder);
             m_call.session = session;
         },
         false},
        {"no stream", [&] { m_call.session = std::make_shared<endpoint::Session>(); }, false},
        {"no session", [&] { m_call.session.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_call.session = SessionWith(m_presentation);
        m_presentation->SetRemoteRtpAddress(V4(5072));
        c.setup();
        OnLoop([&] { EXPECT_EQ(m_control->is_enough_resources(), c.enough); });
    }
}

// One step of a presentation and what it leaves behind.
struct Step {
    const char* name;
    std::function<void()> act;
    KDPresentationState incoming;
    KDPresentationState outgoing;
    bool receivePaused;
    bool sendPaused;
    int reallocations;
    int updates;
    std::vector<std::string> changes;
};

TEST_F(PresentationBfcpTest, ServerRoleTransitions) {
    Make(zor::net::ITT_UDP, endpoint::BfcpApplicationStream::S_ONLY);
    auto* control = m_control.get();
    const Step steps[] = {
        {"local start, granted at once",
         [&] { OnLoop([&] { control->StartOutgouingPresentation(); }); },
         KDPS_INACTIVE,
         KDPS_ACTIVE,
         true,
         false,
         1,
         1,
         {"out:2/0", "out:3/0"}},
        {"local stop",
         [&] { OnLoop([&] { control->StopOutgoingPresentation(KDPR_Success); }); },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         2,
         2,
         {"out:1/0", "out:0/0"}},
        {"far-end request",
         [&] { Receive(Peer(bfcp::BFCP_FLOOR_REQUEST, 5)); },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         2,
         2,
         {"req"}},
        {"accepted",
         [&] { OnLoop([&] { control->StartIncomingPresentation(); }); },
         KDPS_ACTIVE,
         KDPS_INACTIVE,
         false,
         true,
         2,
         3,
         {"in:2/0", "in:3/0"}},
        {"far-end release",
         [&] {
             auto release = Peer(bfcp::BFCP_FLOOR_RELEASE, 6);
             auto id = std::make_shared<bfcp::FloorRequestIdAttribute>();
             id->SetFloorRequestId(1);
             release->AddAttribute(id);
             Receive(release);
         },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         2,
         4,
         {"in:0/0"}},
        {"local start again",
         [&] { OnLoop([&] { control->StartOutgouingPresentation(); }); },
         KDPS_INACTIVE,
         KDPS_ACTIVE,
         true,
         false,
         3,
         5,
         {"out:2/0", "out:3/0"}},
        {"stop on a rejection",
         [&] { OnLoop([&] { control->StopOutgoingPresentation(KDPR_TokenRequestRejected); }); },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         4,
         6,
         {"out:1/2", "out:0/0"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        Settle();
        OnLoop([&] {
            EXPECT_EQ(control->GetIncomingPresentationState(), s.incoming);
            EXPECT_EQ(control->GetOutgoingPresentationState(), s.outgoing);
        });
        EXPECT_EQ(m_presentation->IsReceivingPaused(), s.receivePaused);
        EXPECT_EQ(m_presentation->IsSendingPaused(), s.sendPaused);
        EXPECT_EQ(m_call.reallocations, s.reallocations);
        EXPECT_EQ(m_call.mediaSessionUpdates, s.updates);
        EXPECT_EQ(Changes(), s.changes);
    }
}

TEST_F(PresentationBfcpTest, ClientRoleTransitions) {
    Make(zor::net::ITT_UDP, endpoint::BfcpApplicationStream::C_ONLY);
    auto* control = m_control.get();
    const Step steps[] = {
        {"local start waits for the grant",
         [&] { OnLoop([&] { control->StartOutgouingPresentation(); }); },
         KDPS_INACTIVE,
         KDPS_STARTING,
         true,
         true,
         0,
         0,
         {"out:2/0"}},
        {"granted",
         [&] { OnLoop([&] { control->OnReceiveTokenControlGranted(); }); },
         KDPS_INACTIVE,
         KDPS_ACTIVE,
         true,
         false,
         1,
         1,
         {"out:3/0"}},
        {"a second grant is ignored",
         [&] { OnLoop([&] { control->OnReceiveTokenControlGranted(); }); },
         KDPS_INACTIVE,
         KDPS_ACTIVE,
         true,
         false,
         1,
         1,
         {}},
        {"local stop",
         [&] { OnLoop([&] { control->StopOutgoingPresentation(KDPR_Success); }); },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         2,
         2,
         {"out:1/0", "out:0/0"}},
        // The client's grant sends nothing, the media still switch.
        {"far end presents",
         [&] { OnLoop([&] { control->StartIncomingPresentation(); }); },
         KDPS_ACTIVE,
         KDPS_INACTIVE,
         false,
         true,
         2,
         3,
         {"in:2/0", "in:3/0"}},
        {"far end stops, no STOPPING",
         [&] { OnLoop([&] { control->OnReceiveTokenControlRelease(); }); },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         2,
         4,
         {"in:0/0"}},
        {"start rejected",
         [&] {
             OnLoop([&] {
                 control->StartOutgouingPresentation();
                 control->OnReceiveTokenControlRejected();
             });
         },
         KDPS_INACTIVE,
         KDPS_INACTIVE,
         true,
         true,
         3,
         5,
         {"out:2/0", "out:1/2", "out:0/0"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        Settle();
        OnLoop([&] {
            EXPECT_EQ(control->GetIncomingPresentationState(), s.incoming);
            EXPECT_EQ(control->GetOutgoingPresentationState(), s.outgoing);
        });
        EXPECT_EQ(m_presentation->IsReceivingPaused(), s.receivePaused);
        EXPECT_EQ(m_presentation->IsSendingPaused(), s.sendPaused);
        EXPECT_EQ(m_call.reallocations, s.reallocations);
        EXPECT_EQ(m_call.mediaSessionUpdates, s.updates);
        EXPECT_EQ(Changes(), s.changes);
    }
}

TEST_F(PresentationBfcpTest, WithoutAPresentationStreamNothingSwitches) {
    LogCapture log("presentation.BFCPPresentationMediaControl", zor::log::Priority::Trace);
    Make(zor::net::ITT_UDP, endpoint::BfcpApplicationStream::C_ONLY);
    m_call.session = std::make_shared<endpoint::Session>();
    OnLoop([&] {
        EXPECT_TRUE(m_control->StartOutgouingPresentation());
        m_control->OnReceiveTokenControlGranted();
        EXPECT_EQ(m_control->GetOutgoingPresentationState(), KDPS_STARTING);
        EXPECT_FALSE(m_control->StopOutgoingPresentation(KDPR_Success));
        EXPECT_EQ(m_control->GetOutgoingPresentationState(), KDPS_STARTING);
        EXPECT_FALSE(m_control->StartIncomingPresentation());
        m_call.session.reset();
        EXPECT_FALSE(m_control->StopIncomingPresentation());
        EXPECT_EQ(m_control->GetIncomingPresentationState(), KDPS_INACTIVE);
    });
    EXPECT_EQ(m_call.reallocations, 0);
    EXPECT_EQ(m_call.mediaSessionUpdates, 0);
    EXPECT_EQ(Changes(), std::vector<std::string>{"out:2/0"});
    EXPECT_GE(log.Count("No presentation stream"), 3u);
    EXPECT_EQ(log.Count("No session"), 1u);
}

}  // namespace
}  // namespace presentation
