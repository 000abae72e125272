#pragma once

// The whole endpoint in the Lync compatibility mode against kamailio and a
// scripted focus (lync_focus_peer.py), inside the test's network namespace
// with the veth pair. kamailio on 127.0.0.2 is registrar (www digest, usrloc
// in memory) and outbound proxy (proxy digest for our new requests): the
// provisioning SUBSCRIBE and every request for a focus or the focus factory
// ("opaque=app:conf") and for users "invitee..." go on to the focus peer on 127.0.0.1; the peer's
// own requests are never
// challenged and find us by lookup("location"). With an MCU port, requests for user "mcu" go to
// 127.0.0.1 on that port (SIPp as the audio-video MCU). kamailio logs one line per request: method,
// From user, whether credentials came along.
//
// Used from the test's thread; the endpoint runs on its own dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConferenceTestEndpoint.h"
#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"

#ifndef LYNC_FOCUS_PEER_SCRIPT
#error "LYNC_FOCUS_PEER_SCRIPT names the focus peer script"
#endif

namespace conference::test {

inline constexpr char kLyncProxyAddress[] = "127.0.0.2";
inline constexpr char kLyncPassword[] = "Circle Of Life";

// The registrar and outbound proxy on UDP `port`, the focus peer on
// 127.0.0.1:`peer`; `control` is its kamcmd socket; the MCU on 127.0.0.1:`mcu`
// when not 0.
inline std::string LyncKamailioConfig(std::uint16_t port, std::uint16_t peer,
                                      const std::string& control, std::uint16_t mcu = 0) {
    const std::string peerUri = "sip:127.0.0.1:" + std::to_string(peer);
    const std::string toMcu =
        mcu == 0
            ? std::string()
            : "    if ($rU == \"mcu\") {\n        $du = \"sip:127.0.0.1:" + std::to_string(mcu) +
                  "\";\n        t_relay();\n        exit;\n    }\n";
    return zor::sip::test::KamailioConfig(
        {"udp:" + std::string(kLyncProxyAddress) + ":" + std::to_string(port)},
        "disable_tcp=yes\n"
        "loadmodule \"tm.so\"\nloadmodule \"rr.so\"\nloadmodule \"usrloc.so\"\n"
        "loadmodule \"registrar.so\"\nloadmodule \"siputils.so\"\nloadmodule \"xlog.so\"\n"
        "loadmodule \"ctl.so\"\nloadmodule \"kex.so\"\n",
        "    if (is_present_hf(\"Proxy-Authorization\")) { $var(cred) = \"proxy\"; }\n"
        "    else if (is_present_hf(\"Authorization\")) { $var(cred) = \"www\"; }\n"
        "    else { $var(cred) = \"none\"; }\n"
        "    xlog(\"L_NOTICE\", \"seen $rm from $fU credentials $var(cred)\\n\");\n"
        "    if (has_totag()) {\n"
        "        if (loose_route()) { t_relay(); exit; }\n"
        "        if (is_method(\"ACK\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
        "        t_relay();\n"
        "        exit;\n"
        "    }\n"
        "    if (is_method(\"ACK|CANCEL\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
        "    if ($si == \"127.0.0.1\" && $sp == " +
            std::to_string(peer) +
            ") {\n"
            "        if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Here\"); exit; }\n"
            "        xlog(\"L_NOTICE\", \"found $rm for $rU\\n\");\n"
            "        t_relay();\n"
            "        exit;\n"
            "    }\n"
            "    if ($au == \"alice\") { $var(pw) = \"" +
            kLyncPassword +
            "\"; } else { $var(pw) = \"-\"; }\n"
            "    if (is_method(\"REGISTER\")) {\n"
            "        if (!pv_www_authenticate(\"$fd\", \"$var(pw)\", \"0\")) {\n"
            "            www_challenge(\"$fd\", \"1\");\n"
            "            exit;\n"
            "        }\n"
            "        if (!save(\"location\")) { sl_reply_error(); }\n"
            "        exit;\n"
            "    }\n"
            // The registration's credentials come as Authorization, answers
            // to the proxy's challenge as Proxy-Authorization.
            "    if (is_present_hf(\"Authorization\")) {\n"
            "        if (!pv_www_authenticate(\"$fd\", \"$var(pw)\", \"0\")) {\n"
            "            www_challenge(\"$fd\", \"0\");\n"
            "            exit;\n"
            "        }\n"
            "    } else if (!pv_proxy_authenticate(\"$fd\", \"$var(pw)\", \"0\")) {\n"
            "        proxy_challenge(\"$fd\", \"0\");\n"
            "        exit;\n"
            "    }\n"
            "    xlog(\"L_NOTICE\", \"authenticated $rm from $fU\\n\");\n"
            "    consume_credentials();\n"
            "    if (is_method(\"INVITE|SUBSCRIBE\")) { record_route(); }\n" +
            toMcu +
            "    if ($rU == \"focus\" || $rU =~ \"^invitee\" || $ru =~ \"opaque=app:conf\" ||\n"
            "        $hdr(Event) =~ \"provisioning\") {\n"
            "        $du = \"" +
            peerUri +
            "\";\n"
            "        t_relay();\n"
            "        exit;\n"
            "    }\n"
            "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Here\"); exit; }\n"
            "    t_relay();\n",
        "modparam(\"usrloc\", \"db_mode\", 0)\nmodparam(\"ctl\", \"binrpc\", \"unix:" + control +
            "\")\n");
}

// The conference endpoint whose own calls also offer and take the fake PCMU
// session at once.
class LyncCallingEndpoint : public ConferenceTestEndpoint {
public:
    using ConferenceTestEndpoint::ConferenceTestEndpoint;
    using ConferenceTestEndpoint::CreateCallObject;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   zor::sip::SIPSubType subType) override {
        auto call = std::make_shared<ReceivedCall>(*this, id, subType);
        callObjects.push_back(call);
        return call;
    }
};

class LyncFocusKamailioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        if (!zor::sip::test::HaveProgram("python3")) {
            GTEST_SKIP() << "python3 is not installed";
        }
    }
    void TearDown() override {
        if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
            OnDispatcher([this] {
                m_conferences.reset();
                if (m_services) {
                    m_services->Terminate();
                }
                if (m_endpoint != nullptr) {
                    m_endpoint->conferences.reset();
                    m_endpoint->services.reset();
                    m_endpoint->Destroy();
                }
                m_services.reset();
                m_endpoint.reset();
                endpoint::test::ReleaseEndpointNetworking();
            });
        }
        m_peer.reset();
        m_kamailio.reset();
    }

    // kamailio, once its control socket answers (its listeners are up by
    // then), relaying to the focus peer's port (and with `mcu`, to the MCU's
    // port m_mcuPort).
    void StartKamailio(bool mcu = false) {
        m_control = m_dir.Path("kamailio_ctl");
        m_kamailioPort = zor::sip::test::FreeSipPort();
        m_peerPort = zor::sip::test::FreeSipPort();
        m_mcuPort = mcu ? zor::sip::test::FreeSipPort() : 0;
        ASSERT_NE(m_kamailioPort, 0);
        ASSERT_NE(m_peerPort, 0);
        ASSERT_TRUE(!mcu || m_mcuPort != 0);
        m_kamailio.emplace(
            m_dir.Write("kamailio.cfg",
                        LyncKamailioConfig(m_kamailioPort, m_peerPort, m_control, m_mcuPort)),
            m_dir.Path(), 120);
        ASSERT_TRUE(m_kamailio->Started());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Control("core.uptime").find("uptime") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << KamailioLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The focus peer running `rules` (a JSON array, see the script) for at
    // most `seconds`, once it listens.
    void StartPeer(const std::string& rules, int seconds = 40) {
        const std::string scenario =
            "{\"port\": " + std::to_string(m_peerPort) + ", \"proxy\": \"" + kLyncProxyAddress +
            ":" + std::to_string(m_kamailioPort) + "\", \"log\": \"" + m_dir.Path("peer.jsonl") +
            "\", \"lifetime\": " + std::to_string(seconds) + ", \"rules\": " + rules + "}";
        const std::string path = m_dir.Write("peer.json", scenario);
        m_peer = std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"python3", LYNC_FOCUS_PEER_SCRIPT, path}, seconds + 5,
            m_dir.Path("peer.out"), m_dir.Path("peer.err"));
        ASSERT_TRUE(m_peer->Started());
        ASSERT_TRUE(m_peer->WaitListening(SOCK_DGRAM, m_peerPort))
            << zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    }
    // The peer's log lines (JSON objects) that contain every one of `parts`.
    std::vector<std::string> PeerLines(const std::vector<std::string>& parts) const {
        std::vector<std::string> out;
        for (const std::string& line : Lines(zor::test::ReadWholeFile(m_dir.Path("peer.jsonl")))) {
            bool all = true;
            for (const std::string& part : parts) {
                all = all && line.find(part) != std::string::npos;
            }
            if (all) {
                out.push_back(line);
            }
        }
        return out;
    }
    std::string PeerLog() const {
        return zor::test::ReadWholeFile(m_dir.Path("peer.jsonl")) +
               zor::test::ReadWholeFile(m_dir.Path("peer.err"));
    }

    std::string KamailioLog() const {
        return m_kamailio ? m_kamailio->Log() : std::string("no kamailio");
    }
    // kamailio's own request lines ("seen ...", "authenticated ...",
    // "found ...").
    std::vector<std::string> ProxyLines() const {
        std::vector<std::string> out;
        for (const std::string& line : Lines(KamailioLog())) {
            for (const char* mark : {"seen ", "authenticated ", "found "}) {
                const auto at = line.find(mark);
                if (at != std::string::npos) {
                    out.push_back(line.substr(at));
                    break;
                }
            }
        }
        return out;
    }
    std::string Control(const std::string& command) const {
        return zor::sip::test::KamailioControl(m_control, command);
    }

    // The endpoint in the Lync mode with its conference services, alice
    // registering with `password` through kamailio; once its networking is
    // up.
    void StartEndpoint(const std::string& password = kLyncPassword) {
        endpoint::test::StoreNetworking(m_store, NW_SIP_COMPATIBILITY_MODE,
                                        static_cast<long>(KDCM_LyncServer));
        endpoint::test::StoreNetworking(m_store, NW_SIP_PROXY_MODE, 2L);
        endpoint::test::StoreNetworking(m_store, NW_SIP_PROXY, std::string());
        endpoint::test::StoreNetworking(m_store, NW_SIP_PROXY_DOMAIN_CALLS_ONLY, 0L);
        const std::string registrar = std::string("sip:") + kLyncProxyAddress + ":" +
                                      std::to_string(m_kamailioPort) + ";transport=udp";
        OnDispatcher([&] {
            m_endpoint = std::make_shared<LyncCallingEndpoint>(
                "ep", m_store, std::make_shared<endpoint::test::KamailioParts>());
            m_endpoint->Create();
            endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
            ASSERT_TRUE(m_endpoint->SetCSTASettings(true));
            m_services = std::make_shared<ConferenceServices>(
                m_store.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), m_endpoint.get());
            m_endpoint->services = m_services;
            m_conferences = std::make_shared<Conferences>(m_endpoint.get());
            m_endpoint->conferences = m_conferences;
            ASSERT_TRUE(m_endpoint->GetRegistration()->SetSIPRegistration(
                std::string("sip:alice@") + kLyncProxyAddress, registrar, std::string("alice"),
                password, 3600L, 30L, 60L, false, true, std::nullopt, std::nullopt));
            ASSERT_TRUE(m_endpoint->GetRegistration()->Enable());
        });
        ASSERT_TRUE(WaitFor([] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        }));
    }
    bool Registered() {
        return WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); });
    }

    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return endpoint::test::WaitOnDispatcher(*m_dispatcher, std::forward<F>(done), limit);
    }
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::optional<zor::sip::test::KamailioProcess> m_kamailio;
    std::unique_ptr<zor::sip::test::PeerProcess> m_peer;
    std::string m_control;
    std::uint16_t m_kamailioPort = 0;
    std::uint16_t m_peerPort = 0;
    std::uint16_t m_mcuPort = 0;
    std::shared_ptr<ConferenceTestEndpoint> m_endpoint;
    std::shared_ptr<ConferenceServices> m_services;
    std::shared_ptr<Conferences> m_conferences;
};

}  // namespace conference::test
