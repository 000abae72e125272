#pragma once

// Tone calls between the whole endpoint and baresip through kamailio, inside
// the test's network namespace with the veth pair. kamailio on 127.0.0.2 is
// registrar (www digest, usrloc in memory) and record-routing proxy (proxy
// digest for new requests, lookup("location"), t_relay; requests inside a
// dialog follow their Route). It logs one line per request it sees, naming
// the method, the From user, the CSeq, whether credentials came along and
// whether the request was routed by its Route header.
//
// Our side registers alice with the endpoint's own registration over the
// real networking, SIP core and calls, with the desktop handler over a
// private PulseAudio daemon as in the direct tone calls. baresip registers
// bob as a second user agent made at run time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "RegistrationTestSupport.h"
#include "RootCapture.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/HostUtils.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"

namespace endpoint::test {

// A tone call that keeps the dialog's context in its record.
class KamailioToneCall : public ToneCall {
public:
    using ToneCall::ToneCall;
    void onUpdatedContext() override { EndpointCall::onUpdatedContext(); }
};

// The endpoint whose calls are tone calls, with plain RTP and its media on
// the veth address.
class KamailioToneEndpoint : public TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;

    std::uint32_t GetMediaEncryptionPolicy() const override { return 0; }
    zor::net::inet_address GetIPv4Address() const override {
        return zor::net::inet_address::from_string(zor::net::test::IsolatedVeth::kAddress);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<KamailioToneCall>(*this, id, subType);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return std::make_shared<KamailioToneCall>(*this, service, subType);
    }
};

// Each registration report as "state/reason/status ".
class RegistrationReports : public EndpointEventHandlerDefaultImpl {
public:
    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
                                const std::shared_ptr<zor::net::CertificateWrapper>&,
                                const std::string&) override {
        described += std::to_string(state) + "/" + std::to_string(reason) + "/" +
                     std::to_string(sipCode) + " ";
    }
    std::string described;
};

class EndpointCallKamailioFixture : public ::testing::Test {
protected:
    static constexpr int kOurHz = 1000;

    void SetUp() override {
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
            GTEST_SKIP() << zor::sip::test::kBaresipMissing << " or pacat missing";
        }
    }
    void TearDown() override {
        m_peer.reset();
        if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
            OnDispatcher([this] {
                if (m_endpoint != nullptr) {
                    if (auto calls = m_endpoint->GetCalls()) {
                        for (std::size_t i = 0; i < calls->GetCount(); ++i) {
                            calls->GetCall(i)->Terminate();
                        }
                    }
                    static_cast<EndpointBase::EndpointEvents&>(*m_endpoint)
                        .RemoveHandler(&m_reports);
                    m_endpoint->SetHardwareHandler(nullptr);
                }
                m_handler.reset();
                if (m_endpoint != nullptr) {
                    m_endpoint->Destroy();
                }
                m_endpoint.reset();
                endpoint::NetworkingImpl::Release();
                delete SipCore::g_pCore;
                SipCore::g_pCore = nullptr;
            });
        }
        if (m_units != nullptr) {
            zor::medialib::AudioDeviceFactory::SetInstance(nullptr);
            m_units.reset();
            CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
        }
        m_pulse.reset();
        m_kamailio.reset();
    }

    // kamailio on 127.0.0.2, once its control socket answers (its
    // listeners are up by then).
    void StartKamailio() {
        m_control = m_dir.Path("kamailio_ctl");
        m_kamailioPort = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_kamailioPort, 0);
        m_kamailio.emplace(
            m_dir.Write("kamailio.cfg", KamailioCallConfig(m_kamailioPort, m_control)),
            m_dir.Path(), 240);
        ASSERT_TRUE(m_kamailio->Started());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Control("core.uptime").find("uptime") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << KamailioLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::string KamailioLog() const {
        return m_kamailio ? m_kamailio->Log() : std::string("no kamailio");
    }
    // "sip:<user>@127.0.0.2:<port>"
    std::string Aor(const std::string& user) const {
        return "sip:" + user + "@" + kProxyAddress + ":" + std::to_string(m_kamailioPort);
    }
    // What kamcmd prints for `command`.
    std::string Control(const std::string& command) {
        return zor::sip::test::KamailioControl(m_control, command);
    }
    // kamailio's bindings for `user`.
    std::string Location(const std::string& user) { return Control("ul.lookup location " + user); }
    // kamailio's own request lines ("seen ...", "routed ...", "authenticated
    // ..."), from the first text on.
    std::vector<std::string> ProxyLines() const {
        std::vector<std::string> lines;
        const std::string log = KamailioLog();
        for (std::size_t at = 0; at < log.size();) {
            std::size_t end = log.find('\n', at);
            if (end == std::string::npos) {
                end = log.size();
            }
            const std::string line = log.substr(at, end - at);
            for (const char* mark : {"seen ", "routed ", "authenticated "}) {
                const auto found = line.find(mark);
                if (found != std::string::npos) {
                    lines.push_back(line.substr(found));
                    break;
                }
            }
            at = end + 1;
        }
        return lines;
    }

    // The daemon and its tone, the call socket pool and the audio units,
    // then the endpoint with its handler, registering alice with
    // `password` through kamailio as its registrar and proxy.
    void StartEndpoint(const std::string& password) {
        ASSERT_NO_FATAL_FAILURE(StartTonePulse(kOurHz, m_pulse));

        CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
        CallNetworkIO::ResetPortStateForTest();
        m_units = std::make_unique<zor::medialib::AudioUnitController>(
            zor::medialib::AudioUnitPlatform::MakePulseAudio());
        m_units->set_voice_processing_sync(false, false);
        zor::medialib::AudioDeviceFactory::SetInstance(
            std::make_shared<zor::medialib::AudioUnitDeviceFactory>(m_units.get()));

        // UDP named: without a transport the endpoint, listening on TCP
        // too, would try TCP first.
        const std::string registrar = std::string("sip:") + kProxyAddress + ":" +
                                      std::to_string(m_kamailioPort) + ";transport=udp";
        Store(NW_SIP_PROXY_MODE, 2L);
        Store(NW_SIP_PROXY, std::string());
        Store(NW_SIP_PROXY_DOMAIN_CALLS_ONLY, 0L);
        bool ready = false;
        OnDispatcher([&] {
            m_endpoint = std::make_unique<KamailioToneEndpoint>("ep", m_store,
                                                                std::make_shared<KamailioParts>());
            m_endpoint->Create();
            endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
            SetRelays({zor::net::test::IsolatedVeth::kAddress});
            m_handler = std::make_unique<DesktopSWEPHandler>(
                DesktopSWEPHandler::kName, zor::base::SettingsIO::CreateDummySettingsIO("hw"));
            m_handler->set_media_device(
                KDDeviceType_AudioCapture,
                std::make_shared<ZvMediaDevice>("tone.monitor", "microphone"));
            m_handler->set_media_device(
                KDDeviceType_AudioRender,
                std::make_shared<ZvMediaDevice>(zor::platform::test::PulseAudioServer::kSink,
                                                "speaker"));
            ASSERT_TRUE(m_endpoint->SetHardwareHandler(m_handler.get()));
            static_cast<EndpointBase::EndpointEvents&>(*m_endpoint).AddHandler(&m_reports);
            ASSERT_TRUE(m_endpoint->GetRegistration()->SetSIPRegistration(
                std::string("sip:alice@") + kProxyAddress, registrar, std::string("alice"),
                password, 3600L, 30L, 60L, false, true, std::nullopt, std::nullopt));
            ASSERT_TRUE(m_endpoint->GetRegistration()->Enable());
            ready = m_handler->GetState() == HardwareHandler::State::HardwareReady;
        });
        ASSERT_TRUE(ready);
        ASSERT_TRUE(WaitFor([] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        }));
    }

    // Media relays at these addresses give the media's address families.
    void SetRelays(const std::vector<std::string>& addresses) {
        SetTestMediaRelays(*m_endpoint->GetIceFirewallTraversal(), addresses);
    }

    bool Registered() {
        bool registered = false;
        OnDispatcher([&] {
            registered =
                m_endpoint->GetRegistration()->IsRegistered() &&
                m_endpoint->GetRegistration()->GetContext().m_nState == zor::sip::KD_Registered;
        });
        return registered;
    }
    std::string Describe() {
        std::string text;
        OnDispatcher([&] {
            const auto& registration = m_endpoint->GetRegistration();
            text = "state " + std::to_string(registration->GetContext().m_nState) + " reason " +
                   std::to_string(registration->GetContext().m_nReasonCode) + " reports " +
                   m_reports.described;
        });
        return text;
    }

    // baresip with only `codec`, sending 440 Hz from a file at `rate`, its
    // media on the veth address, bob registered with kamailio as its
    // second user agent, which it makes its current one.
    void StartPeer(const char* codec, unsigned rate, unsigned channels, int hz) {
        m_peerDir = m_dir.Path() + "/baresip";
        zor::sip::test::BaresipOptions options;
        ASSERT_NO_FATAL_FAILURE(TonePeerOptions(
            {.dir = m_peerDir, .hz = hz, .rate = rate, .channels = channels}, &options));
        options.user = "direct";
        options.seconds = 200;
        m_peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(m_peer->Ready()) << m_peer->Log();
        ASSERT_NO_FATAL_FAILURE(AddBaresipAccount(*m_peer, Aor("bob"), kBobPassword, codec,
                                                  [this] { return KamailioLog(); }));
    }

    // What baresip decoded, once its dump file is complete.
    Recording PeerHeard() { return NewestPeerDump(m_peerDir + "/dumps"); }

    // `seconds` of what our speaker played.
    Recording Heard(double seconds) {
        return {48000, zor::platform::test::RecordMonitor(m_dir, seconds)};
    }

    std::shared_ptr<EndpointCall> OnlyCall() {
        std::shared_ptr<EndpointCall> call;
        OnDispatcher([&] {
            auto calls = m_endpoint->GetCalls();
            call = calls && calls->GetCount() > 0 ? calls->GetCall(std::size_t{0}) : nullptr;
        });
        return call;
    }
    zor::sip::KDCallState CallState() {
        zor::sip::KDCallState state = zor::sip::INVALID;
        OnDispatcher([&] {
            auto calls = m_endpoint->GetCalls();
            if (calls && calls->GetCount() > 0) {
                state = calls->GetCall(std::size_t{0})->GetState();
            }
        });
        return state;
    }

    void Store(const char* key, long value) {
        long error = 0;
        ASSERT_TRUE(m_store.CreateSubkeySettingsIO(NW_SUBKEY).WriteLong(key, value, error));
    }
    void Store(const char* key, const std::string& value) {
        long error = 0;
        ASSERT_TRUE(m_store.CreateSubkeySettingsIO(NW_SUBKEY).WriteString(key, value, error));
    }

    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            bool result = false;
            OnDispatcher([&] { result = done(); });
            if (result) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::optional<zor::sip::test::KamailioProcess> m_kamailio;
    std::string m_control;
    std::uint16_t m_kamailioPort = 0;
    std::unique_ptr<zor::platform::test::PulseAudioServer> m_pulse;
    std::unique_ptr<zor::medialib::AudioUnitController> m_units;
    std::unique_ptr<DesktopSWEPHandler> m_handler;
    RegistrationReports m_reports;
    std::unique_ptr<KamailioToneEndpoint> m_endpoint;
    std::string m_peerDir;
    std::unique_ptr<zor::sip::test::BaresipPeer> m_peer;
};

}  // namespace endpoint::test
